/*
 * Shows the theme library as a grid of miniature previews, narrowed by family and search text, and
 * applies the theme that is clicked. The constructor builds the heading, the family chips and the
 * search field once; a chip or an edit changes the family or the search text and calls rebuild(),
 * which filters the library and swaps the grid inside the scroll area. The chips and the search
 * field survive a rebuild, so focus and caret stay put while typing. A click on a swatch hands the
 * theme's identifier to the model, and each rebuild reads it back to mark the selected swatch.
 */
#include "ui/windows/ThemePicker.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/components/Labels.h"
#include "ui/components/Painting.h"
#include "ui/components/StdText.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/ThemeLibrary.h"
#include "ui/theme/UiFont.h"
#include "ui/windows/SettingsPresenters.h"

namespace ostrilan::ui {

namespace {

// Unpacks red, green and blue from the low 24 bits, so 0x3366CC becomes 51, 102, 204; higher bits
// are ignored and the colour is opaque.
QColor token(uint32_t rgb) {
    return QColor(int((rgb >> 16) & 0xff), int((rgb >> 8) & 0xff), int(rgb & 0xff));
}

// Takes a pointer to member rather than a colour, so the role is looked up in the running theme at
// each call and a repaint picks up a theme change.
QColor role(Color ThemeColors::*field) {
    return ThemeRuntime::resolve(ThemeRuntime::colors().*field);
}

double radius(double square, double rounded) {
    return ThemeRuntime::theme().corners == CornerStyle::square ? square : rounded;
}

void capsule(QPainter& p, double x, double y, double w, double h, QColor colour) {
    p.fillPath(Painting::capsule(QRectF(x, y, w, h)), colour);
}

// One family chip: the name in capitals over a 1.5-point underline, with its count beside it.
class FamilyChip : public PointerButton {
  public:
    FamilyChip(std::string value, size_t count, const std::string& family)
        : value_(std::move(value)), count_(q(std::to_string(count))), family_(family) {
        setAccessibleName(q(value_));
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        // Must measure with the same fonts, capitals and gap of 5 as paintContent, or the count is
        // cut off; rounding up and adding one leaves room for fractions.
        const double w = QFontMetricsF(nameFont()).horizontalAdvance(capitals(q(value_))) + 5 +
                         QFontMetricsF(countFont()).horizontalAdvance(count_);
        return QSize(int(std::ceil(w)) + 1, 22);
    }

  protected:
    void paintContent(QPainter& p) override {
        // Read through the shared reference at paint time, so update() is enough to move the
        // underline between chips; the string must outlive the chip.
        const bool chosen_ = value_ == family_;
        const double nameWidth = QFontMetricsF(nameFont()).horizontalAdvance(capitals(q(value_)));
        p.setFont(nameFont());
        p.setPen(role(chosen_ ? &ThemeColors::ink : &ThemeColors::inkFaint));
        p.drawText(QRectF(0, 0, nameWidth + 2, 14), Qt::AlignLeft | Qt::AlignBottom, capitals(q(value_)));
        p.setFont(countFont());
        p.setPen(role(&ThemeColors::inkFaint));
        p.drawText(QRectF(nameWidth + 5, 0, width(), 14), Qt::AlignLeft | Qt::AlignBottom, count_);
        if (chosen_) p.fillRect(QRectF(0, height() - 1.5, width(), 1.5), role(&ThemeColors::ink));
    }

  private:
    static QFont nameFont() {
        QFont f = UiFont::font(10.5, QFont::Medium);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
        return f;
    }
    static QFont countFont() {
        QFont f = UiFont::font(10.5);
        return f;
    }
    std::string value_;
    QString count_;
    const std::string& family_; // the window's
};

// The grid: adaptive columns of at least 140 points, 12 apart, rows 14 apart, 4 at top and bottom.
class SwatchGrid : public QWidget {
  public:
    // Takes ownership by making the cells children, so they are deleted with the grid. Reparenting
    // hides a widget, which is why place() shows each one.
    void setCells(std::vector<ThemeSwatch*> cells) {
        cells_ = std::move(cells);
        for (ThemeSwatch* cell : cells_)
            cell->setParent(this);
        place();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const int columns = columnsFor(width);
        // Division rounded up: 7 cells in 3 columns give (7 + 2) / 3 = 3 rows, and no cells give
        // 0.
        const int rows = int((cells_.size() + size_t(columns) - 1) / size_t(columns));
        return 8 + rows * ThemeSwatch::height + std::max(0, rows - 1) * 14;
    }
    QSize sizeHint() const override { return QSize(460, heightForWidth(460)); }

  protected:
    void resizeEvent(QResizeEvent*) override { place(); }

  private:
    // n columns have n - 1 gaps, so one gap is added before dividing: 444 wide gives 456 / 152 = 3
    // columns, 443 gives 2. At least one column keeps the divisions by the count valid in a very
    // narrow grid.
    static int columnsFor(int width) { return std::max(1, (width + 12) / (140 + 12)); }
    void place() {
        const int columns = columnsFor(width());
        // The columns share the whole width. At 460 wide, 3 columns are 145.33 each: the lefts
        // round to 0, 157 and 315, the widths are cut to 145, and the last cell ends exactly at
        // 460.
        const double cell = (width() - 12.0 * (columns - 1)) / columns;
        for (size_t i = 0; i < cells_.size(); ++i) {
            const int row = int(i) / columns, column = int(i) % columns;
            cells_[i]->setGeometry(int(std::lround(column * (cell + 12))),
                                   4 + row * (ThemeSwatch::height + 14), int(std::floor(cell)),
                                   ThemeSwatch::height);
            cells_[i]->show();
        }
        // The scroll area fits the grid to its viewport but not below this minimum, which is what
        // makes long lists scroll. It depends on width alone, so the resize it may cause settles
        // at once.
        setMinimumHeight(heightForWidth(width()));
    }
    std::vector<ThemeSwatch*> cells_;
};

} // namespace

ThemeSwatch::ThemeSwatch(const AppTheme& theme, bool selected, QWidget* parent)
    : PointerButton(parent), theme_(theme), selected_(selected) {
    setAccessibleName(q(theme.name));
    setToolTip(q(theme.note));
    setFocusPolicy(Qt::StrongFocus);
}

void ThemeSwatch::paintContent(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = ThemePickerText::paintsDark(theme_, ThemeRuntime::appearance() == Appearance::dark);
    // These tokens belong to the previewed theme and colour the miniature; role() below reads the
    // running theme, so the border, name and caption match the rest of the window.
    const ThemeTokens& t = dark ? theme_.dark : theme_.lightOrDark();
    const QRectF mini(0, 0, width(), 82);
    p.fillPath(Painting::roundedRect(mini, radius(3, 9)), token(t.window));
    // Sidebar.
    capsule(p, 6, 12, 22, 4, token(t.accent));
    capsule(p, 6, 20, 18, 3, token(t.inkFaint));
    capsule(p, 6, 27, 20, 3, token(t.inkFaint));
    capsule(p, 6, 34, 14, 3, token(t.inkFaint));
    // Panel.
    const QRectF panel(6 + 26 + 5, 6, width() - 6 - 26 - 5 - 6, 82 - 12);
    p.fillPath(Painting::roundedRect(panel, radius(3, 6)), token(t.panel));
    // The panel starts at 37 and leaves 6 at the right: in a swatch 145 wide it is 102 wide and
    // the card 90.
    const QRectF card(panel.left() + 6, panel.top() + 6, panel.width() - 12, 20);
    p.fillPath(Painting::roundedRect(card, radius(3, 4)), token(t.card));
    Painting::strokeInside(p, card, radius(3, 4), token(t.line), 1);
    p.setPen(Qt::NoPen);
    p.setBrush(token(t.accent));
    p.drawEllipse(QRectF(card.left() + 5, card.center().y() - 4, 8, 8));
    capsule(p, card.left() + 17, card.center().y() - 1.5, 34, 3, token(t.ink));
    capsule(p, panel.left() + 6, card.bottom() + 5, 46, 3, token(t.inkDull));
    // The card runs from 12 to 32, so the three status bars lie at 45 to 49, inside the panel,
    // which ends at 76. Their lefts leave gaps of 3: 6 + 14 + 3 = 23, then 23 + 10 + 3 = 36.
    const double y = card.bottom() + 13;
    capsule(p, panel.left() + 6, y, 14, 4, token(t.success));
    capsule(p, panel.left() + 23, y, 10, 4, token(t.warning));
    capsule(p, panel.left() + 36, y, 8, 4, token(t.danger));
    // Border.
    if (selected_)
        Painting::strokeInside(p, mini, radius(3, 9), role(&ThemeColors::accent), 2);
    else
        Painting::strokeInside(p, mini, radius(3, 9),
                               role(hovered() ? &ThemeColors::inkFaint : &ThemeColors::line), 1);
    // Name row.
    const QFont nameFont = UiFont::font(12, QFont::DemiBold);
    p.setFont(nameFont);
    p.setPen(role(&ThemeColors::ink));
    const QRectF nameBox(0, 88, width(), 16);
    double x = QFontMetricsF(nameFont).horizontalAdvance(q(theme_.name));
    const bool badge = !theme_.light;
    QFont badgeFont = UiFont::font(8.5, QFont::Bold);
    badgeFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    // The 8 is padding inside the badge's box and the 5 a gap between name and box; the box drawn
    // below therefore adds the 8 alone.
    const double badgeWidth = badge ? QFontMetricsF(badgeFont).horizontalAdvance("DARK") + 8 + 5 : 0;
    // The 16 reserves the check mark: a gap of 5 and its width of 11.
    const QString name = QFontMetricsF(nameFont).elidedText(q(theme_.name), Qt::ElideRight,
                                                            width() - badgeWidth - (selected_ ? 16 : 0));
    p.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter, name);
    // A shortened name is narrower than the full one, so the mark follows the text actually drawn.
    x = std::min(x, QFontMetricsF(nameFont).horizontalAdvance(name));
    if (selected_)
        Symbols::paint(p, QRectF(x + 5, 90, 11, 12), "checkmark.circle.fill", role(&ThemeColors::accent), 11);
    if (badge) {
        const double w = QFontMetricsF(badgeFont).horizontalAdvance("DARK") + 8;
        const QRectF box(width() - w, 90, w, 12);
        Painting::strokeInside(p, box, 6, role(&ThemeColors::lineStrong), 1);
        p.setFont(badgeFont);
        p.setPen(role(&ThemeColors::inkFaint));
        p.drawText(box, Qt::AlignCenter, "DARK");
    }
    // Caption.
    p.setFont(UiFont::font(10.5));
    p.setPen(role(&ThemeColors::inkFaint));
    p.drawText(QRectF(0, 108, width(), 14), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(UiFont::font(10.5))
                   .elidedText(q(ThemePickerText::caption(theme_)), Qt::ElideRight, width()));
}

ThemePicker::ThemePicker(AppModel& model, std::string& family, std::string& search, QWidget* parent)
    : QWidget(parent), model_(model), family_(family), searchText_(search) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);

    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    header->addWidget(new CapsLabel(q(ThemePickerText::header(model_.themeID()))), 0, Qt::AlignLeft);
    header->addWidget(new ThemedLabel("Themes change colors and type, never the layout.", &ThemeColors::ink,
                                      UiFont::font(20, QFont::Light)));
    header->addWidget(new ThemedLabel("Vossel's and Quenby's themes are the same palettes those apps use.",
                                      &ThemeColors::inkDull, UiFont::font(12)));
    stack->addLayout(header);

    auto* bar = new QWidget;
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->setSpacing(18);
    // The chips get a container of their own, so rebuild() can walk its layout without meeting the
    // stretch or the search field. That layout must stay a QHBoxLayout, since rebuild() casts to
    // it.
    chips_ = new QWidget;
    auto* chipRow = new QHBoxLayout(chips_);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(18);
    const auto& all = ThemeLibrary::all();
    for (const std::string& value : ThemePickerText::families()) {
        auto* chip = new FamilyChip(value, ThemePickerText::count(all, value), family_);
        // The value is captured by copy because the loop's reference ends with the loop. A click
        // on the family already chosen leaves the grid and its scroll position alone.
        connect(chip, &QAbstractButton::clicked, this, [this, value] {
            if (family_ == value) return;
            family_ = value;
            rebuild();
        });
        chipRow->addWidget(chip, 0, Qt::AlignBottom);
    }
    barRow->addWidget(chips_, 0, Qt::AlignBottom);
    barRow->addStretch(1);
    search_ = new QLineEdit(q(searchText_));
    search_->setPlaceholderText(q(ThemePickerText::placeholder(all.size())));
    search_->setAccessibleName(search_->placeholderText());
    search_->setFixedWidth(200);
    search_->setClearButtonEnabled(true);
    // textEdited reports the user's edits and not setText from code, so setting the text in code
    // would not filter the grid.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
        searchText_ = text.toStdString();
        rebuild();
    });
    barRow->addWidget(search_, 0, Qt::AlignBottom);
    stack->addWidget(bar);

    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    // The columns adapt to the viewport's width, so sideways scrolling is not needed.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->viewport()->setAutoFillBackground(false);
    stack->addWidget(scroll_, 1);
    // Comes last because it uses chips_ and scroll_.
    rebuild();
}

void ThemePicker::rebuild() {
    // The chips show the chosen family.
    auto* chipRow = static_cast<QHBoxLayout*>(chips_->layout());
    for (int i = 0; i < chipRow->count(); ++i)
        if (auto* chip = chipRow->itemAt(i)->widget()) chip->update();
    const auto& all = ThemeLibrary::all();
    const std::string current = model_.themeID();
    std::vector<ThemeSwatch*> cells;
    for (const AppTheme* theme : ThemePickerText::filtered(all, family_, searchText_)) {
        // Selection is fixed when a swatch is made, so the mark moves to another theme by making
        // new swatches.
        auto* swatch = new ThemeSwatch(*theme, theme->id == current);
        const std::string id = theme->id;
        connect(swatch, &QAbstractButton::clicked, this, [this, id] { model_.setThemeID(id); });
        cells.push_back(swatch);
    }
    // Copied before the vector is moved into the grid. The pointers do not own the swatches and
    // hold until the next rebuild, which replaces them here before setWidget deletes the old grid.
    swatches_ = cells;
    noMatch_ = nullptr;
    if (cells.empty()) {
        // A search that finds nothing says so instead of leaving a blank grid.
        auto* holder = new QWidget;
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 40, 0, 0);
        auto* label = new ThemedLabel(noMatchText, &ThemeColors::inkFaint, UiFont::font(12));
        label->setAlignment(Qt::AlignHCenter);
        column->addWidget(label);
        column->addStretch(1);
        scroll_->setWidget(holder);
        // setWidget turns the background fill on, so it is turned off afterwards, here and for the
        // grid; the other order would leave it filled.
        holder->setAutoFillBackground(false);
        // With no match grid_ points to the label, not to the holder that the scroll area owns.
        grid_ = noMatch_ = label;
        return;
    }
    auto* grid = new SwatchGrid;
    grid->setCells(std::move(cells));
    // The cells were first placed at the new grid's provisional width; fitting it to the viewport
    // resizes it and places them again.
    scroll_->setWidget(grid); // the old grid is deleted with its cells
    grid->setAutoFillBackground(false);
    grid_ = grid;
}

} // namespace ostrilan::ui
