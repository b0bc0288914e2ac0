/*
 * Turns the app model's state into a short list of suggested steps and carries out the one whose
 * button is pressed. homeStepInput gathers the figures, NextSteps::make picks the steps from them,
 * and refresh rebuilds the rows only when the steps or the scanning state have changed. Each row
 * asks homeStepButton for its button's look and sends clicks to performHomeStep, which acts on the
 * model or changes the section. Nothing here listens to the model, so the owner must call refresh
 * after a change.
 */
#include "ui/screens/home/HomeNextSteps.h"

#include <cstdio>
#include <numeric>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "ui/components/Card.h"
#include "ui/components/Labels.h"
#include "ui/instruments/InstrumentPaint.h"
#include "ui/screens/home/HomeDials.h"
#include "ui/screens/home/HomeHeader.h"
#include "ui/screens/home/OverviewView.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

// A 1-point line in the theme's `line` colour, as wide as the list.
class Divider : public ThemedWidget {
  public:
    explicit Divider(QWidget* parent) : ThemedWidget(parent) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ThemeRuntime::resolve(ThemeRuntime::colors().line));
    }
};

} // namespace

NextSteps::Input homeStepInput(AppModel& model) {
    NextSteps::Input input;
    input.pressure = model.memory().snapshot().pressure;
    const ReliefPlan plan = model.relief().plan();
    // Only demand above the comfortable amount is a shortfall: demand 20 with comfortable 16 gives
    // 4, while demand 10 gives 0 and not -6.
    input.shortfall = std::max<int64_t>(plan.demand - plan.comfortable, 0);
    input.recommendedGain = plan.recommendedGain();
    input.hasFullDiskAccess = model.hasFullDiskAccess();
    const ScanOutcome* outcome = model.outcome();
    if (outcome) input.unmeasured = outcome->unmeasured;
    input.hasScan = outcome != nullptr;
    input.isScanning = model.isScanning();
    // Only what can go counts: Review's blocked items are neither waiting to finish nor safe to add.
    input.reclaimableSafe = homeCleanup(outcome, model.cleanup()).canGo;
    input.reclaimableReview = outcome ? outcome->reclaimableReview() : 0;
    input.queuedBytes = model.cleanup().readyBytes();
    // A used fraction of 0.85 leaves 0.15 free. With no volume known the disk counts as wholly
    // free, so a missing reading cannot look like a full disk.
    input.freeFraction = model.volume() ? 1 - homeUsedFraction(*model.volume()) : 1;
    for (const auto& loaded : model.ollama().loaded())
        input.loadedModelBytes += loaded.size;
    return input;
}

HomeStepButton homeStepButton(NextSteps::Kind kind, bool isScanning) {
    using K = NextSteps::Kind;
    using B = HButton::Kind;
    switch (kind) {
    case K::freeMemory:
        return {"Free memory\u2026", B::primary, true};
    case K::unloadModels:
        return {"Unload", B::primary, true};
    case K::queueSafe:
        return {"Add to Review", B::primary, true};
    case K::openReview:
        return {"Open Review", B::primary, true};
    case K::scan:
        return {isScanning ? "Scanning\u2026" : "Scan", B::primary, !isScanning};
    case K::fullDiskAccess:
        return {"Open Settings", B::secondary, true};
    case K::lookThrough:
        return {"Look through", B::secondary, true};
    }
    return {"Scan", B::primary, true};
}

void performHomeStep(AppModel& model, NextSteps::Kind kind) {
    using K = NextSteps::Kind;
    switch (kind) {
    case K::freeMemory:
        // Only opens the memory screen; the click itself frees nothing.
        selectSection(model, AppSection::memory);
        break;
    case K::unloadModels:
        (void)model.ollama().unloadAll();
        break;
    case K::queueSafe:
        // The outcome is looked up at the click and not when the row was built, so a scan result
        // that has since gone queues nothing.
        if (const ScanOutcome* outcome = model.outcome()) model.queueSafe(outcome->actionable());
        break;
    case K::openReview:
        selectSection(model, AppSection::review);
        break;
    case K::scan:
        (void)model.scan();
        break;
    case K::fullDiskAccess:
        model.openFullDiskAccessSettings();
        break;
    case K::lookThrough:
        // The group goes into the model before the section changes, so it is already set when the
        // System Data screen is selected.
        model.setSystemDataGroup(std::string("review"));
        selectSection(model, AppSection::systemData);
        break;
    }
}

// Pads to two digits, so 1 gives "01" and 12 gives "12"; the 16 bytes hold any 32-bit int with its
// sign and terminator.
std::string homeStepNumber(int position) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", position);
    return text;
}

// The card starts without a parent and gets one when the layout takes it; refresh comes last
// because it fills the card. The Maximum policy keeps the widget from growing taller than its
// content needs.
HomeNextSteps::HomeNextSteps(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), card_(new Card(nullptr, 0)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(new CapsLabel("Next steps", this), 0, Qt::AlignLeft);
    layout->addWidget(card_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    refresh();
}

void HomeNextSteps::refresh() {
    auto steps = NextSteps::make(homeStepInput(model_), 3);
    const bool scanning = model_.isScanning();
    // built_ forces the first build: an empty list of steps equals the initial steps_, and without
    // the flag the nothing-to-do text would not appear. The scanning state is compared apart
    // because it changes the scan button while the steps may stay equal.
    if (built_ && steps == steps_ && scanning == scanning_) return;
    steps_ = std::move(steps);
    scanning_ = scanning;
    built_ = true;
    auto* list = new QWidget;
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (steps_.empty()) {
        auto* nothing = new ThemedLabel(nothingText, &ThemeColors::inkDull, UiFont::font(12), list);
        nothing->setWordWrap(true);
        nothing->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->addWidget(nothing);
    }
    for (size_t i = 0; i < steps_.size(); ++i) {
        if (i > 0) layout->addWidget(new Divider(list));
        layout->addWidget(row(steps_[i], int(i) + 1));
    }
    card_->setContent(list);
}

QWidget* HomeNextSteps::row(const NextSteps::Step& step, int number) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(16);

    // Urgency shows only in the number's colour; the title, detail and impact are styled alike for
    // every step.
    const Tint numberTint = step.urgent ? Tint(toneColor(MissionTone::yellow, ThemeRuntime::mission()))
                                        : Tint(&ThemeColors::inkFaint);
    auto* numberLabel = new ThemedLabel(QString::fromStdString(homeStepNumber(number)), numberTint,
                                        UiFont::font(12, QFont::Medium), row);
    numberLabel->setObjectName("number");
    numberLabel->setFixedWidth(22);
    layout->addWidget(numberLabel, 0, Qt::AlignVCenter);

    auto* text = new QWidget(row);
    auto* textLayout = new QVBoxLayout(text);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(3);
    auto* title = new ThemedLabel(QString::fromStdString(step.title), &ThemeColors::ink,
                                  UiFont::font(13.5, QFont::DemiBold), text);
    auto* detail =
        new ThemedLabel(QString::fromStdString(step.detail), &ThemeColors::inkDull, UiFont::font(12), text);
    detail->setWordWrap(true);
    textLayout->addWidget(title);
    textLayout->addWidget(detail);
    text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(text, 1, Qt::AlignVCenter);
    layout->addSpacing(12); // the flexible gap's minimum

    if (step.impact) {
        auto* impact = new ThemedLabel(QString::fromStdString(*step.impact), &ThemeColors::ink,
                                       UiFont::font(17, QFont::Light), row);
        impact->setObjectName("impact");
        impact->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        layout->addWidget(impact, 0, Qt::AlignVCenter);
    }

    const HomeStepButton look = homeStepButton(step.kind, model_.isScanning());
    auto* column = new QWidget(row);
    // The shared least width, with the stretch on the left, lines the buttons up at the right
    // edge. The impact figures line up too as long as the buttons fit in 128.
    column->setMinimumWidth(128);
    auto* columnLayout = new QHBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->addStretch(1);
    auto* button = new HButton(QString::fromStdString(look.title), look.kind, true, column);
    button->setEnabled(look.enabled);
    columnLayout->addWidget(button);
    // The kind is copied because step refers to an element of steps_, which a later refresh
    // replaces.
    connect(button, &QAbstractButton::clicked, this,
            [this, kind = step.kind] { performHomeStep(model_, kind); });
    layout->addWidget(column, 0, Qt::AlignVCenter);
    return row;
}

// Searches the card's current content, so after a rebuild an earlier result no longer describes
// the rows and must be fetched again.
std::vector<HButton*> HomeNextSteps::buttons() const {
    std::vector<HButton*> found;
    if (card_->content())
        for (auto* button : card_->content()->findChildren<HButton*>())
            found.push_back(button);
    return found;
}

} // namespace ostrilan::ui
