// The shared pieces every screen gets for free: Tab in layout order, rebuilds that carry keyboard
// focus over and never show two parts, the focus ring, the spinner, the themed dialog's look and
// the application style's palette and scroll bars.
#include <algorithm>
#include <functional>
#include <vector>

#include <QApplication>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "ScreenTestHelpers.h"
#include "UiTestSupport.h"
#include "ui/components/AppStyle.h"
#include "ui/components/Buttons.h"
#include "ui/components/Card.h"
#include "ui/components/ContentSwap.h"
#include "ui/components/FocusChain.h"
#include "ui/components/Labels.h"
#include "ui/components/ScreenColumn.h"
#include "ui/components/Spinner.h"
#include "ui/components/SwitchButton.h"
#include "ui/components/ThemedDialog.h"
#include "ui/components/WrappedText.h"
#include "ui/theme/Hex.h"
#include "ui/theme/ThemeLibrary.h"
#include "ui/theme/ThemeRuntime.h"
#include "ui/theme/UiFont.h"

using namespace ostrilan::ui;

namespace {

// A window whose Tab goes through the focus chain, as the main window's does.
using uitest::Window;

HButton* textButton(const QString& text) {
    return new HButton(text, HButton::Kind::secondary, true);
}

} // namespace

TEST(FocusChain, LayoutOrderWhateverTheOrderOfCreation) {
    Window window;
    auto* column = new QVBoxLayout(&window);
    auto* top = new QHBoxLayout;
    auto* below = textButton("below"); // created first, laid out last
    auto* right = textButton("right");
    auto* left = textButton("left");
    top->addWidget(left);
    top->addWidget(right);
    column->addLayout(top);
    column->addWidget(below);
    auto* hidden = textButton("hidden");
    column->addWidget(hidden);
    hidden->hide();
    auto* off = textButton("off");
    column->addWidget(off);
    off->setEnabled(false);
    auto* icon = new IconButton("xmark", "Take it out", false, {});
    column->addWidget(icon);
    std::vector<QString> names;
    for (QWidget* w : FocusChain::ordered(&window))
        names.push_back(FocusChain::name(w));
    EXPECT_EQ(names, (std::vector<QString>{"left", "right", "below", "Take it out"}));
    // From a control being hidden, Tab goes on from where it sits.
    EXPECT_EQ(FocusChain::next(&window, hidden, true), icon);
    EXPECT_EQ(FocusChain::next(&window, hidden, false), below);
    EXPECT_EQ(FocusChain::next(&window, icon, true), left);
    EXPECT_EQ(FocusChain::next(&window, nullptr, false), icon);

    ASSERT_TRUE(uitest::activate(window));
    left->setFocus();
    for (QWidget* expected : std::vector<QWidget*>{right, below, icon, left}) {
        uitest::pressKey(window, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected);
    }
    uitest::pressKey(window, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), icon);
}

TEST(ContentSwap, TheNewPartTakesThePlaceAndTheFocusBeforeTheOldOneHides) {
    Window window;
    auto* column = new QVBoxLayout(&window);
    column->addWidget(textButton("before"));
    auto part = [](std::vector<QString> names) {
        auto* w = new QWidget;
        auto* row = new QHBoxLayout(w);
        for (const auto& name : names)
            row->addWidget(textButton(name));
        return w;
    };
    QWidget* old = part({"Remove", "Remove", "Keep"});
    column->addWidget(old);
    column->addWidget(textButton("after"));
    ASSERT_TRUE(uitest::activate(window));

    struct Case {
        int focused; // in the old part
        std::vector<QString> fresh;
        QString expected;
        int position;
    };
    // By name at the same occurrence; else by position (the last one when there are fewer).
    for (const Case& c :
         {Case{1, {"Remove", "Remove", "Keep"}, "Remove", 1}, Case{2, {"Keep", "Remove"}, "Keep", 0},
          Case{1, {"Other", "Another"}, "Another", 1}}) {
        std::vector<HButton*> inOld;
        QWidget* current = column->itemAt(1)->widget();
        for (auto* b : current->findChildren<HButton*>())
            inOld.push_back(b);
        inOld[size_t(c.focused)]->setFocus(Qt::TabFocusReason);
        QWidget* fresh = part(c.fresh);
        ContentSwap::replace(column, current, fresh);
        EXPECT_EQ(column->itemAt(1)->widget(), fresh);
        EXPECT_FALSE(current->isVisible()) << "hidden at once, deleted later";
        EXPECT_TRUE(fresh->isVisible());
        ASSERT_TRUE(fresh->isAncestorOf(QApplication::focusWidget()));
        EXPECT_EQ(FocusChain::name(QApplication::focusWidget()), c.expected);
        EXPECT_EQ(fresh->findChildren<HButton*>().indexOf(static_cast<HButton*>(QApplication::focusWidget())),
                  c.position);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A card's new content takes the focus of the old one's matching control.
    auto* card = new Card(part({"Open", "Done"}));
    column->addWidget(card);
    card->show();
    card->content()->findChildren<HButton*>()[1]->setFocus();
    card->setContent(part({"Open", "Done"}));
    EXPECT_EQ(FocusChain::name(QApplication::focusWidget()), "Done");
    EXPECT_TRUE(card->isAncestorOf(QApplication::focusWidget()));
}

// Both ways a screen puts a new part in the place of the old one free the old part's layout item,
// which the layout hands back (one leaked on every change of a screen otherwise), and a part that
// is not in the layout puts the new one at the end.
TEST(ContentSwap, TheOldPartsLayoutItemIsFreedWithEveryWayOfSwapping) {
    // The item the layout holds a part in, counting its own deletion.
    struct CountedItem : QWidgetItem {
        explicit CountedItem(QWidget* widget, int& freed) : QWidgetItem(widget), freed_(freed) {}
        ~CountedItem() override { ++freed_; }
        int& freed_;
    };
    using Swap = std::function<void(QVBoxLayout*, QWidget*, QWidget*)>;
    const std::vector<std::pair<const char*, Swap>> swaps = {
        {"a part of a card or list",
         [](QVBoxLayout* l, QWidget* o, QWidget* f) { ContentSwap::replace(l, o, f); }},
        {"a screen's face", [](QVBoxLayout* l, QWidget* o, QWidget* f) { ScreenColumn::swapFace(l, o, f); }},
    };
    for (const auto& [what, swap] : swaps) {
        SCOPED_TRACE(what);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        column->addWidget(textButton("before"));
        int freed = 0;
        QWidget* old = new QWidget(&window);
        column->addItem(new CountedItem(old, freed));
        window.show();
        QWidget* fresh = new QWidget;
        swap(column, old, fresh);
        EXPECT_EQ(freed, 1);
        ASSERT_EQ(column->count(), 2);
        EXPECT_EQ(column->itemAt(1)->widget(), fresh);
        EXPECT_TRUE(fresh->isVisible());
        EXPECT_FALSE(old->isVisible()) << "hidden at once, deleted later";

        // A part the layout does not hold (deleted later all the same): the new one at the end.
        QWidget* stray = new QWidget(&window);
        QWidget* last = new QWidget;
        swap(column, stray, last);
        ASSERT_EQ(column->count(), 3);
        EXPECT_EQ(column->itemAt(2)->widget(), last);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(FocusRing, OnlyWhileFocusedFromTheKeyboard) {
    uitest::ThemeScope theme("ostrilan", Appearance::dark);
    Window window;
    auto* column = new QVBoxLayout(&window);
    auto* first = textButton("First");
    auto* primary = new HButton("Move to Trash", HButton::Kind::primary, true);
    column->addWidget(first);
    column->addWidget(primary);
    ASSERT_TRUE(uitest::activate(window));
    const QColor accent = ThemeRuntime::colors().accent.resolve(Appearance::dark);
    const QColor panel = ThemeRuntime::colors().panel.resolve(Appearance::dark);
    primary->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(primary->showsFocus()) << "a click gives focus without the ring";
    uitest::pressKey(window, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), first);
    uitest::pressKey(window, Qt::Key_Tab);
    ASSERT_TRUE(primary->showsFocus());
    const QImage image = uitest::render(*primary, primary->sizeHint(), "focus-ring-primary-dark");
    // Two points of accent at the edge, one of panel inside them, then the button's own fill.
    const double mid = primary->sizeHint().height() / 2.0;
    EXPECT_TRUE(uitest::near(uitest::probe(image, 0.5, mid), accent, 6));
    EXPECT_TRUE(uitest::near(uitest::probe(image, 1.5, mid), accent, 6));
    EXPECT_TRUE(uitest::near(uitest::probe(image, 2.5, mid), panel, 6));
    // Space, Return and Enter press the focused button.
    int clicks = 0;
    QObject::connect(primary, &QAbstractButton::clicked, [&] { ++clicks; });
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter})
        uitest::pressKey(window, key);
    EXPECT_EQ(clicks, 3);
}

TEST(Spinner, SpokesFadeBehindTheBrightOneAndTurnOnlyOnScreen) {
    EXPECT_DOUBLE_EQ(Spinner::spokeOpacity(3, 3), 1.0);
    EXPECT_DOUBLE_EQ(Spinner::spokeOpacity(4, 3), 0.25); // the one after the bright one is the faintest
    EXPECT_GT(Spinner::spokeOpacity(2, 3), Spinner::spokeOpacity(1, 3));
    Spinner spinner;
    EXPECT_EQ(spinner.sizeHint(), QSize(16, 16));
    EXPECT_FALSE(spinner.spinning());
    spinner.show();
    EXPECT_TRUE(spinner.spinning());
    spinner.hide();
    EXPECT_FALSE(spinner.spinning());
    for (auto appearance : {Appearance::dark, Appearance::light}) {
        uitest::ThemeScope theme("ostrilan", appearance);
        spinner.setPhase(2);
        const QImage image = uitest::render(
            spinner, QSize(16, 16), appearance == Appearance::dark ? "spinner-dark" : "spinner-light");
        const QColor ink = ThemeRuntime::colors().inkDull.resolve(appearance);
        // The bright spoke at 3 o'clock (spoke 2 of 8, from the top), the faint one after it.
        EXPECT_TRUE(uitest::near(uitest::probe(image, 13, 8), ink, 40));
        EXPECT_LT(uitest::probe(image, 12, 12).alpha(), uitest::probe(image, 13, 8).alpha());
    }
}

TEST(ThemedDialog, ManyItemsEndInAndNMoreAndAPrimaryButtonAloneTakesTheFocus) {
    DialogContent content;
    content.title = "Empty the Trash?";
    for (int i = 0; i < 7; ++i)
        content.items.push_back({"item " + std::to_string(i), "1 MB", "Deleted"});
    content.buttons = {{"Empty Trash", DialogButton::Role::accept, true}};
    DialogLook look = dialogLook(content);
    EXPECT_EQ(look.rows.size(), 5u);
    EXPECT_EQ(look.more, "and 2 more");
    EXPECT_EQ(look.focus, size_t(0));
    EXPECT_EQ(dialogLook(content, 7).more, std::nullopt);
    content.buttons.push_back({"Keep", DialogButton::Role::decline, false});
    look = dialogLook(content);
    ASSERT_EQ(look.buttons.size(), 2u);
    EXPECT_EQ(look.buttons[0].title, "Keep");
    EXPECT_EQ(look.buttons[0].kind, HButton::Kind::secondary);
    EXPECT_EQ(look.focus, size_t(0)); // the primary button is the default, and focus starts there
}

// The button drawn as the default (the primary kind) is the one Return presses, wherever the focus
// is; a destructive confirmation keeps Cancel the default and draws it so. The first focus is the
// default button with its ring shown, even when the dialog opens from a click; Space presses the
// focused button.
TEST(ThemedDialog, TheButtonDrawnAsTheDefaultIsTheOneReturnPresses) {
    using R = DialogButton::Role;
    struct Case {
        const char* name;
        std::vector<DialogButton> buttons;
        size_t drawnDefault;                    // the one drawn in the primary kind
        std::optional<size_t> danger;           // the one drawn in the danger kind
        std::optional<size_t> afterTabAndSpace; // the other button, reached by Tab
    };
    const Case cases[] = {
        {"a stop", {{"Stop hog", R::accept, true}, {"Cancel", R::decline}}, 0, std::nullopt, 1},
        {"a forced stop", {{"Force Stop", R::accept, true, true}, {"Cancel", R::decline}}, 1, 0, 0},
        {"emptying the Trash", {{"Empty Trash", R::accept, true, true}, {"Cancel", R::decline}}, 1, 0, 0},
        {"a notice", {{"OK", R::decline, true}}, 0, std::nullopt, std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        DialogContent content;
        content.title = "Stop hog?";
        content.buttons = k.buttons;
        const DialogLook look = dialogLook(content);
        EXPECT_EQ(look.defaultButton, k.drawnDefault);
        EXPECT_EQ(look.focus, k.drawnDefault);
        for (const auto& shown : look.buttons) {
            const HButton::Kind expected = shown.index == k.drawnDefault ? HButton::Kind::primary
                                           : shown.index == k.danger     ? HButton::Kind::danger
                                                                         : HButton::Kind::secondary;
            EXPECT_EQ(shown.kind, expected) << shown.title;
        }
        std::vector<std::vector<Qt::Key>> presses = {{Qt::Key_Return}, {Qt::Key_Enter}};
        if (k.afterTabAndSpace) presses.push_back({Qt::Key_Tab, Qt::Key_Return});
        for (const auto& keys : presses) {
            ThemedDialog dialog(content);
            ASSERT_TRUE(uitest::activate(dialog));
            HButton* first = dialog.button(k.drawnDefault);
            EXPECT_EQ(QApplication::focusWidget(), first);
            EXPECT_TRUE(first->showsFocus()) << "the first focus is drawn";
            for (Qt::Key key : keys)
                uitest::pressKey(dialog, key);
            EXPECT_EQ(dialog.choice(), k.drawnDefault) << "Return presses the default, wherever the focus is";
        }
        if (k.afterTabAndSpace) {
            ThemedDialog dialog(content);
            ASSERT_TRUE(uitest::activate(dialog));
            uitest::pressKey(dialog, Qt::Key_Tab);
            EXPECT_TRUE(dialog.button(*k.afterTabAndSpace)->showsFocus());
            uitest::pressKey(dialog, Qt::Key_Space);
            EXPECT_EQ(dialog.choice(), k.afterTabAndSpace);
        }
    }
}

// The chosen option of a group stands out: filled with the accent; the others only outlined.
TEST(AppStyle, TheChosenRadioButtonIsFilledWithTheAccent) {
    AppStyle::install();
    for (auto appearance : {Appearance::dark, Appearance::light}) {
        uitest::ThemeScope theme("ostrilan", appearance);
        const auto& c = ThemeRuntime::colors();
        for (const bool chosen : {true, false}) {
            QRadioButton radio("Ollama");
            radio.setChecked(chosen);
            const QImage image = uitest::render(radio, radio.sizeHint(),
                                                std::string("radio-") + (chosen ? "on-" : "off-") +
                                                    (appearance == Appearance::dark ? "dark" : "light"),
                                                c.panel.resolve(appearance));
            EXPECT_EQ(uitest::contains(image, c.accentFill.resolve(appearance), 3), chosen);
        }
    }
}

TEST(AppStyle, ThemePaletteAndSlimScrollBarsWithoutArrows) {
    AppStyle::install();
    ASSERT_NE(qobject_cast<AppStyle*>(QApplication::style()), nullptr);
    for (auto appearance : {Appearance::dark, Appearance::light}) {
        uitest::ThemeScope theme("ostrilan", appearance);
        const auto& c = ThemeRuntime::colors();
        EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), c.accent.resolve(appearance));
        EXPECT_EQ(QApplication::palette().color(QPalette::ToolTipBase), c.cardRaised.resolve(appearance));

        QScrollArea area;
        auto* tall = new QWidget;
        tall->setMinimumSize(200, 2000);
        area.setWidget(tall);
        area.setFrameShape(QFrame::NoFrame);
        const QImage image = uitest::render(
            area, QSize(220, 400), appearance == Appearance::dark ? "scrollbar-dark" : "scrollbar-light",
            c.panel.resolve(appearance));
        QScrollBar* bar = area.verticalScrollBar();
        EXPECT_EQ(bar->width(), AppStyle::scrollBarExtent);
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.pageStep = bar->pageStep();
        option.sliderPosition = 0;
        option.rect = bar->rect();
        auto* style = QApplication::style();
        EXPECT_TRUE(
            style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, bar).isEmpty());
        EXPECT_TRUE(
            style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubLine, bar).isEmpty());
        const QRect slider =
            style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
        EXPECT_EQ(slider.top(), 0);
        EXPECT_NEAR(slider.height(), 400.0 * 400 / 2000, 2); // the page's share of the whole
        // The thumb: the ink at 0.22 over the panel, in the middle of the bar; the track is clear.
        const QPoint at = bar->mapTo(&area, QPoint(AppStyle::scrollBarExtent / 2, slider.center().y()));
        EXPECT_TRUE(uitest::near(uitest::probe(image, at.x(), at.y()),
                                 uitest::over(c.ink.resolve(appearance), 0.22, c.panel.resolve(appearance)),
                                 3));
        const QPoint track = bar->mapTo(&area, QPoint(AppStyle::scrollBarExtent / 2, 380));
        EXPECT_TRUE(uitest::near(uitest::probe(image, track.x(), track.y()), c.panel.resolve(appearance), 3));
    }
}

TEST(WrappedText, SizesItselfAsAWrappingLabelDoes) {
    uitest::ThemeScope scope("ostrilan", Appearance::light);
    const QFont font = UiFont::font(12);
    const QString texts[] = {
        "Short",
        "Files this tool keeps to start faster and to avoid downloading the same packages again. It builds "
        "them again when they are gone.",
        "A line\nand another after a break",
        "/a/very/long/path/without/any/space/that/cannot/wrap/anywhere/at/all",
    };
    for (const QString& text : texts) {
        ThemedLabel label(text, &ThemeColors::inkDull, font);
        label.setWordWrap(true);
        label.setTextFormat(Qt::PlainText);
        WrappedText drawn(text, &ThemeColors::inkDull, font);
        // Twice each: the second answer comes from what was kept, and another widget of the text
        // shares it.
        WrappedText twin(text, &ThemeColors::inkDull, font);
        for (int width : {0, 40, 120, 333, 800, 5000, 120})
            for (const WrappedText* w : {&drawn, &twin})
                EXPECT_EQ(w->heightForWidth(width), label.heightForWidth(width))
                    << text.toStdString() << " at " << width;
        EXPECT_EQ(drawn.sizeHint(), label.sizeHint()) << text.toStdString();
        EXPECT_EQ(drawn.minimumSizeHint(), label.minimumSizeHint()) << text.toStdString();
        EXPECT_EQ(drawn.accessibleName(), text);
    }
    // Empty, it is one line tall, as the label's hint is.
    ThemedLabel emptyLabel({}, &ThemeColors::inkDull, font);
    emptyLabel.setWordWrap(true);
    EXPECT_EQ(WrappedText({}, &ThemeColors::inkDull, font).heightForWidth(200),
              emptyLabel.sizeHint().height());
    // Another text: measured anew.
    WrappedText drawn("One", &ThemeColors::ink, font);
    const int one = drawn.heightForWidth(30);
    drawn.setText("One two three four five six seven");
    EXPECT_GT(drawn.heightForWidth(30), one);
    EXPECT_EQ(drawn.text(), "One two three four five six seven");
}

// Drawn pixel for pixel where a wrapping label draws its lines, in the fonts the screens wrap in
// (sizes whose lines are a fraction of a pixel tall among them), in a box of its own height and in
// a taller one.
TEST(WrappedText, DrawsItsLinesWhereAWrappingLabelDoes) {
    uitest::ThemeScope scope("ostrilan", Appearance::light);
    const QString text =
        "Apps hold 17.95 GB on this 16 GB computer, so Linux squeezes and swaps the rest. Free "
        "about 4.35 GB and it all fits again.";
    const QFont fonts[] = {UiFont::font(11), UiFont::font(12), UiFont::font(13),
                           UiFont::font(28, QFont::Light)};
    auto image = [](QWidget& widget, QSize size) {
        widget.resize(size);
        QImage out(size * 2, QImage::Format_ARGB32_Premultiplied);
        out.setDevicePixelRatio(2);
        out.fill(Qt::white);
        widget.render(&out, QPoint(), QRegion(), QWidget::DrawChildren);
        return out;
    };
    for (const QFont& font : fonts)
        for (int width : {260, 700}) {
            ThemedLabel label(text, &ThemeColors::inkDull, font);
            label.setWordWrap(true);
            label.setTextFormat(Qt::PlainText);
            WrappedText drawn(text, &ThemeColors::inkDull, font);
            const int height = label.heightForWidth(width);
            for (int extra : {0, 7}) {
                const QSize size(width, height + extra);
                EXPECT_EQ(image(drawn, size), image(label, size))
                    << font.pointSizeF() << " pt at " << width << " by " << size.height();
            }
        }
}

// A long name in a narrow column: the breaking label keeps its text as given, asks for no more
// width than a few letters, and draws the rest of the word on the lines below rather than cut it.
TEST(BreakingLabel, ALongWordGoesOnTheNextLinesAndTheTextStaysAsGiven) {
    uitest::ThemeScope scope("ostrilan", Appearance::light);
    const QFont font = UiFont::font(12);
    const QString name = "org.example.SomeVeryLongApplicationName.cache";
    BreakingLabel label(name, &ThemeColors::ink, font);
    EXPECT_EQ(label.text(), name);
    const int line = label.heightForWidth(5000);
    EXPECT_EQ(line, QFontMetrics(font).height());
    EXPECT_LE(label.minimumSizeHint().width(), 60);
    const int narrow = 90;
    const int tall = label.heightForWidth(narrow);
    EXPECT_GE(tall, 3 * line) << "the word goes on below";
    label.resize(narrow, tall);
    QImage image(label.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    label.render(&image);
    // Ink on each line, the last one included.
    for (int top = 0; top + line <= tall; top += line) {
        bool inked = false;
        for (int y = top; y < top + line && !inked; ++y)
            for (int x = 0; x < narrow && !inked; ++x)
                inked = qGray(image.pixel(x, y)) < 160;
        EXPECT_TRUE(inked) << "line at " << top;
    }
    // Words that fit break at their spaces, as a wrapping label's do.
    ThemedLabel plain("Part of the cache of a package tool", &ThemeColors::ink, font);
    plain.setWordWrap(true);
    BreakingLabel words(plain.text(), &ThemeColors::ink, font);
    for (int width : {120, 200, 5000})
        EXPECT_EQ(words.heightForWidth(width), plain.heightForWidth(width)) << width;
    // Selectable, it is laid out as a plain label is.
    BreakingLabel path("/home/someone/.cache/pip", &ThemeColors::ink, font);
    path.setTextInteractionFlags(Qt::TextSelectableByMouse);
    ThemedLabel plainPath(path.text(), &ThemeColors::ink, font);
    plainPath.setWordWrap(true);
    plainPath.setTextInteractionFlags(Qt::TextSelectableByMouse);
    EXPECT_EQ(path.heightForWidth(100), plainPath.heightForWidth(100));
}

// A disabled switch stays a switch: on a card, in every theme and scheme, its outline and knob
// stand out from the card (a white pill on a white card was all the light one showed).
TEST(SwitchButton, DisabledStillReadsOnACardInEveryTheme) {
    for (const AppTheme& theme : ThemeLibrary::all())
        for (auto appearance : {Appearance::dark, Appearance::light}) {
            if (appearance == Appearance::light && !theme.light) continue;
            uitest::ThemeScope scope(theme.id, appearance);
            const QColor card = ThemeRuntime::resolve(ThemeRuntime::colors().card);
            for (const bool on : {false, true}) {
                SwitchButton toggle("Open at login");
                toggle.setChecked(on);
                toggle.setEnabled(false);
                const QImage image = uitest::render(toggle, toggle.sizeHint(), "switch-disabled", card);
                double most = 1;
                for (int y = 0; y < image.height(); ++y)
                    for (int x = 0; x < image.width(); ++x)
                        most = std::max(most, Hex::contrast(image.pixelColor(x, y).rgb() & 0xFFFFFF,
                                                            card.rgb() & 0xFFFFFF));
                EXPECT_GE(most, 1.4) << theme.id << (appearance == Appearance::dark ? " dark" : " light")
                                     << (on ? " on" : " off");
            }
        }
}

// An icon button made smaller than its 28 points (a chip's remove button) keeps its symbol in its
// middle, where the chip's other parts are centred.
TEST(IconButton, ASmallerButtonCentresItsSymbol) {
    uitest::ThemeScope scope("ostrilan", Appearance::light);
    const QColor card = ThemeRuntime::resolve(ThemeRuntime::colors().card);
    for (int side : {28, 18}) {
        IconButton textButton("xmark", "Remove", false, {});
        textButton.setFixedSize(side, side);
        const QImage image =
            uitest::render(textButton, QSize(side, side), "icon-button-" + std::to_string(side), card);
        double top = image.height(), bottom = 0, left = image.width(), right = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (!uitest::near(image.pixelColor(x, y), card, 24)) {
                    top = std::min(top, double(y));
                    bottom = std::max(bottom, double(y));
                    left = std::min(left, double(x));
                    right = std::max(right, double(x));
                }
        ASSERT_LT(top, bottom) << side;
        // Device pixels at ratio 2: the ink's middle within a point of the button's.
        EXPECT_NEAR((top + bottom) / 2, image.height() / 2.0, 2) << side;
        EXPECT_NEAR((left + right) / 2, image.width() / 2.0, 2) << side;
    }
}
