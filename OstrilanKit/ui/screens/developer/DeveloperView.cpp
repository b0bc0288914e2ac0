/*
 * Shows one "face" at a time, a placeholder or the scrolling report, chosen from the model's
 * outcome and scanning flag. Model signals and tab picks lead to refresh(), which brings the
 * report, the state and the current section up to date in that order and calls build() only when
 * built_ has been cleared. build() replaces the whole face, and a change in the cleanup queue
 * touches only the two add buttons. The button pointers belong to the current face, and current_
 * is an index into the current report_, so both have to be renewed along with them.
 */
#include "ui/screens/developer/DeveloperView.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "foundation/Fmt.h"
#include "scan/ScanOutcome.h"
#include "ui/components/Buttons.h"
#include "ui/components/CaptionTab.h"
#include "ui/components/Card.h"
#include "ui/components/CardSlice.h"
#include "ui/components/EmptyState.h"
#include "ui/components/IconTile.h"
#include "ui/components/Labels.h"
#include "ui/components/StdText.h"
#include "ui/screens/findings/FindingRowView.h"
#include "ui/screens/storage/StorageView.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

namespace T = DeveloperText;

ThemedLabel* label(const std::string& text, Tint tint, const QFont& font, bool wraps = false) {
    auto* l = new ThemedLabel(q(text), tint, font);
    l->setWordWrap(wraps);
    return l;
}

// Does nothing without a button or a look, so refreshButtons() can call it on faces that have
// neither button.
void applyLook(HButton* button, const std::optional<T::AddButton>& look) {
    if (!button || !look) return;
    button->setText(q(look->title));
    button->setSymbol(look->symbol);
    button->setEnabled(look->enabled);
}

} // namespace

DeveloperView::DeveloperView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    connect(&model_, &AppModel::outcomeChanged, this, [this] {
        // Forgetting which outcome the report came from makes the next refresh() build the report
        // again, even if the model still holds the same outcome object.
        reportFor_.reset();
        refresh_.request();
    });
    connect(&model_, &AppModel::isScanningChanged, this, [this] { refresh_.request(); });
    // Only the button looks depend on the queue here, so the face isn't rebuilt and the scroll
    // area stays as it is.
    connect(&model_.cleanup(), &CleanupQueue::changed, this, [this] { refreshButtons(); });
    refresh();
}

void DeveloperView::pick(DeveloperTools::Group group) {
    picked_ = group;
    // A pick changes neither the outcome nor the state, so without this refresh() would update
    // current_ and leave the old group on screen. picked_ outlives the report and is applied again
    // to the next one.
    built_ = false;
    refresh();
}

void DeveloperView::refresh() {
    const auto& outcome = model_.currentOutcome();
    // Outcomes are compared by pointer, so a refresh for the same outcome keeps the report already
    // made. A new report always clears built_, since the face shows the old one's values.
    if (outcome && (!report_ || reportFor_ != outcome)) {
        report_.emplace(*outcome);
        reportFor_ = outcome;
        built_ = false;
    }
    // Losing the outcome needs no built_ = false here: the state then moves to scanning or
    // notScanned, and the comparison below clears the flag.
    if (!outcome) report_.reset();
    const T::State state =
        T::state(outcome != nullptr, model_.isScanning(), report_ && !report_->findings.empty());
    if (state != state_) built_ = false;
    state_ = state;
    // Worked out on every refresh, because an index from an earlier report could name another
    // group or lie past the end.
    current_ = report_ ? T::currentSection(report_->sections, picked_) : std::nullopt;
    if (!built_) build();
}

void DeveloperView::build() {
    built_ = true;
    // build() can run from inside a click on the old face, since a tab calls pick(), so deleting
    // the face at once would destroy the sender during its own signal. Hiding it first keeps it
    // from showing beside the new face until the event loop deletes it.
    if (face_) {
        face_->hide();
        face_->deleteLater();
    }
    // Both buttons go with the old face. The cases below set them again only where a button is
    // made, so a later queue change never reaches a deleted one.
    addAll_ = addSection_ = nullptr;
    switch (state_) {
    case T::State::notScanned: {
        auto* scan = new HButton(T::scanTitle, HButton::Kind::primary, false);
        scan->setSymbol("play.fill");
        // Not awaited: the screen follows the scan through the model.
        connect(scan, &QAbstractButton::clicked, this, [this] { model_.scan(); });
        face_ = new EmptyState(T::symbol, T::notScannedTitle, T::notScannedMessage, scan);
        break;
    }
    case T::State::scanning:
        face_ = new ScanningPlaceholder(model_);
        break;
    case T::State::nothingFound:
        face_ = new EmptyState(T::symbol, T::nothingTitle, T::nothingMessage);
        break;
    case T::State::report: {
        const DeveloperReport& report = *report_;
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setObjectName("developerScroll");
        auto* content = new QWidget;
        content->setObjectName("developerContent");
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(22, 18, 22, 18);
        column->setSpacing(30);

        // Header.
        auto* header = new QWidget;
        auto* headerLine = new QHBoxLayout(header);
        headerLine->setContentsMargins(0, 0, 0, 0);
        headerLine->setSpacing(16);
        auto* textBox = new QWidget;
        auto* texts = new QVBoxLayout(textBox);
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(8);
        texts->addWidget(new CapsLabel(q(T::caps(report.total()))), 0, Qt::AlignLeft);
        texts->addWidget(label(T::takeaway(report.safe(), report.review()), &ThemeColors::ink,
                               UiFont::font(28, QFont::Light), true));
        texts->addWidget(label(T::detail(report.sections), &ThemeColors::inkDull, UiFont::font(13), true));
        headerLine->addWidget(textBox, 1);
        // The same limit as in T::addAll, so a button made here always gets a look. It starts
        // without text and is filled by refreshButtons() at the end of build().
        if (report.safe() >= 1) {
            addAll_ = new HButton({}, HButton::Kind::primary, true);
            addAll_->setObjectName("addAll");
            connect(addAll_, &QAbstractButton::clicked, this, [this] {
                // Reads report_ at the time of the click instead of capturing the local `report`
                // reference, which would not outlast a reset of report_.
                if (report_) model_.queueSafe(report_->findings);
            });
            headerLine->addWidget(addAll_, 0, Qt::AlignBottom);
        }
        column->addWidget(header);

        // Installed tools.
        if (!report.installed.empty()) {
            auto* inside = new QWidget;
            auto* rows = new QVBoxLayout(inside);
            rows->setContentsMargins(0, 0, 0, 0);
            rows->setSpacing(10);
            auto* title = new QHBoxLayout;
            title->setSpacing(11);
            title->addWidget(new IconTile("wrench.and.screwdriver.fill", &ThemeColors::secondary, 32));
            auto* names = new QVBoxLayout;
            names->setSpacing(2);
            names->addWidget(
                label(T::installedTitle, &ThemeColors::ink, UiFont::font(13.5, QFont::DemiBold)));
            names->addWidget(label(T::installedSubtitle, &ThemeColors::inkFaint, UiFont::font(11)));
            title->addLayout(names, 1);
            rows->addLayout(title);
            auto* values = new QVBoxLayout;
            values->setSpacing(6);
            for (const auto& entry : report.installed)
                values->addWidget(new KeyValueRow(q(entry.label), q(entry.value)));
            rows->addLayout(values);
            auto* card = new Card(inside, 16, false);
            card->setObjectName("installedCard");
            column->addWidget(card);
        }

        // The groups: with none to show (a finding outside every group), nothing more.
        if (current_) {
            const auto& section = report.sections[*current_];
            auto* groupColumn = new QVBoxLayout;
            groupColumn->setSpacing(12);
            std::vector<CaptionTab::Look> tabs;
            for (const auto& s : report.sections)
                tabs.push_back(
                    {T::title(s.group), Fmt::bytes(s.size()), T::description(s), s.group == section.group});
            auto* picker = new CaptionTabRow(tabs, [this](size_t i) {
                // Tabs are made in the order of report_->sections, so a tab's index is also the
                // section's. The bound is checked because the report is read at the click, not
                // when the tabs were made.
                if (report_ && i < report_->sections.size()) pick(report_->sections[i].group);
            });
            picker->setObjectName("groupPicker");
            groupColumn->addWidget(picker);

            auto* list = new QVBoxLayout;
            list->setSpacing(0);
            auto* heading = new QWidget;
            auto* headingLine = new QHBoxLayout(heading);
            headingLine->setContentsMargins(16, 12, 16, 12);
            headingLine->setSpacing(12);
            headingLine->addWidget(
                label(T::description(section), &ThemeColors::inkDull, UiFont::font(12), true), 1);
            if (section.safeSize() >= 1) {
                addSection_ = new HButton({}, HButton::Kind::secondary, true);
                addSection_->setObjectName("addSection");
                // The group is captured by value and looked up again on each click. A reference to
                // the section would dangle once report_ is replaced.
                const auto group = section.group;
                connect(addSection_, &QAbstractButton::clicked, this, [this, group] {
                    if (!report_) return;
                    for (const auto& s : report_->sections)
                        if (s.group == group) model_.queueSafe(s.actionable);
                });
                headingLine->addWidget(addSection_);
            }
            // Pointers into report_'s section, used only within this call, join the two lists
            // without copying: actionable findings first, then the explained ones.
            std::vector<const Finding*> findings;
            for (const auto& f : section.actionable)
                findings.push_back(&f);
            for (const auto& f : section.explained)
                findings.push_back(&f);
            // The heading is itself the first slice of the card. With no findings it is the whole
            // card; with three, the slices run top, middle, middle, bottom.
            list->addWidget(new CardSlice(
                heading, findings.empty() ? CardSlice::Place::whole : CardSlice::Place::top, false));
            for (size_t i = 0; i < findings.size(); ++i) {
                auto* row = new FindingRowView(model_, *findings[i], reportFor_, true);
                list->addWidget(new CardSlice(
                    row, i + 1 == findings.size() ? CardSlice::Place::bottom : CardSlice::Place::middle,
                    true));
            }
            groupColumn->addLayout(list);
            column->addLayout(groupColumn);
        }
        // Takes up the spare height, so a short report stays at the top instead of spreading out.
        column->addStretch(1);
        scroll->setWidget(content);
        face_ = scroll;
        break;
    }
    }
    // Each case has set face_ by now. The buttons still have no text, so their looks are applied
    // before control returns to the event loop.
    layout_->addWidget(face_);
    refreshButtons();
}

void DeveloperView::refreshButtons() {
    if (!report_) return;
    auto queued = [this](const Finding& f) { return model_.isQueued(f); };
    // The full list is narrowed by isActionable() inside allInReview(), while the section below
    // passes its own actionable list and needs no such filter.
    applyLook(addAll_, T::addAll(report_->safe(), T::allInReview(report_->findings, true, queued)));
    // The range check keeps a current_ that doesn't fit the report from being used as an index.
    if (current_ && *current_ < report_->sections.size()) {
        const auto& section = report_->sections[*current_];
        applyLook(addSection_,
                  T::addSection(section.safeSize(), T::allInReview(section.actionable, false, queued)));
    }
}

} // namespace ostrilan::ui
