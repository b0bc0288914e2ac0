#include "ui/windows/MainPanel.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "app/AppModel.h"
#include "foundation/Fmt.h"
#include "ui/components/IconTile.h"
#include "ui/components/Painting.h"
#include "ui/theme/UiFont.h"
#include "ui/screens/storage/InspectorView.h"
#include "ui/windows/SectionScreens.h"
#include "ui/windows/SectionTabs.h"
#include "ui/windows/SidebarView.h"

namespace ostrilan::ui {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

bool diskSection(AppSection s) {
    return s == AppSection::overview || s == AppSection::storage || s == AppSection::systemData ||
           s == AppSection::developer;
}

bool inspectorSection(AppSection s) {
    return s == AppSection::storage || s == AppSection::systemData || s == AppSection::developer ||
           s == AppSection::apps;
}

// A 1-point rule in `line`.
class Rule : public ThemedWidget {
  public:
    explicit Rule(bool vertical) {
        if (vertical)
            setFixedWidth(1);
        else
            setFixedHeight(1);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), ThemeRuntime::resolve(ThemeRuntime::colors().line));
    }
};

} // namespace

TopBar::State TopBar::state(const AppModel& model, std::chrono::system_clock::time_point now) {
    State s;
    const AppSection section = model.section();
    const AppSection head = Sidebar::headSection(section);
    s.symbol = AppSections::symbol(head);
    s.title = AppSections::title(head);
    s.tabs = !AppSections::tabs(section).empty();
    const ScanOutcome* outcome = model.outcome();
    if (model.isScanning()) {
        s.status = State::Status::scanning;
    } else if (outcome && diskSection(section)) {
        s.status = State::Status::scanned;
        s.scanned = "Scanned " + Fmt::ago(outcome->date, now);
    }
    if (diskSection(section)) {
        if (model.isScanning()) {
            s.control = State::Control::stop;
        } else {
            s.control = State::Control::scan;
            s.scanTitle = outcome ? "Scan again" : "Scan this computer";
            s.scanKind = outcome ? HButton::Kind::secondary : HButton::Kind::primary;
        }
    }
    s.inspectorToggle = inspectorSection(section);
    s.inspectorActive = model.inspectorVisible();
    s.sidebarHelp = model.sidebarCollapsed() ? "Expand the sidebar (\u2303\u2318S)"
                                             : "Collapse the sidebar (\u2303\u2318S)";
    return s;
}

void TopBar::stop(AppModel& model) {
    if (const auto& progress = model.activeScan()) progress->cancel();
}

TopBar::TopBar(AppModel& model, QWidget* parent)
    : ThemedWidget(parent), model_(model), row_(new QHBoxLayout(this)) {
    setFixedHeight(height);
    row_->setContentsMargins(0, 0, 0, 0);
    rebuild();
    for (auto signal : {&AppModel::sectionChanged, &AppModel::isScanningChanged, &AppModel::outcomeChanged,
                        &AppModel::scanProgressChanged, &AppModel::scanStageChanged,
                        &AppModel::inspectorVisibleChanged, &AppModel::sidebarCollapsedChanged})
        connect(&model_, signal, this, [this] { refresh_.request(); });
    connect(&model_.cleanup(), &CleanupQueue::changed, this, [this] { refresh_.request(); });
    connect(&model_.duplicates(), &DuplicatesModel::changed, this, [this] { refresh_.request(); });
    connect(&model_.background(), &BackgroundModel::changed, this, [this] { refresh_.request(); });
    // The age of the last scan moves on by itself.
    auto* minute = new QTimer(this);
    connect(minute, &QTimer::timeout, this, [this] { refresh_.request(); });
    minute->start(30'000);
}

void TopBar::mousePressEvent(QMouseEvent* event) {
    // The bar outside its controls moves the window.
    if (event->button() == Qt::LeftButton)
        if (QWindow* handle = window()->windowHandle()) handle->startSystemMove();
    event->accept();
}

void TopBar::rebuild() {
    const State s = state(model_, std::chrono::system_clock::now());
    if (content_) content_->deleteLater();
    content_ = new QWidget(this);
    auto* row = new QHBoxLayout(content_);
    row->setContentsMargins(16 - 8, 0, 16, 0);
    row->setSpacing(10);
    auto* toggle =
        new IconButton("sidebar.left", q(s.sidebarHelp), false, [this] { model_.toggleSidebar(); });
    toggle->setAccessibleName("Sidebar");
    row->addWidget(toggle);
    row->addWidget(new SymbolView(s.symbol, &ThemeColors::secondary, 13));
    auto* title = new ThemedLabel(q(s.title), &ThemeColors::ink, UiFont::font(14, QFont::DemiBold));
    title->setObjectName("groupTitle");
    row->addWidget(title);
    if (s.tabs) {
        row->addSpacing(10);
        row->addWidget(new SectionTabs(model_));
    }
    row->addStretch(1);
    if (s.status == State::Status::scanning) {
        row->addWidget(new ScanStatus(model_));
    } else if (s.status == State::Status::scanned) {
        auto* age = new ThemedLabel(q(s.scanned), &ThemeColors::inkFaint, UiFont::font(11));
        age->setObjectName("scannedAge");
        row->addWidget(age);
    }
    if (s.control == State::Control::stop) {
        // Escape is the panel's one shortcut for it (two on one key would fire neither).
        auto* stopButton = new HButton("Stop", HButton::Kind::secondary, true);
        connect(stopButton, &QAbstractButton::clicked, this, [this] { stop(model_); });
        row->addWidget(stopButton);
    } else if (s.control == State::Control::scan) {
        auto* scan = new HButton(q(s.scanTitle), s.scanKind, true);
        scan->setSymbol("arrow.clockwise");
        connect(scan, &QAbstractButton::clicked, this, [this] { model_.scan(); });
        row->addWidget(scan);
    }
    if (s.inspectorToggle) {
        auto* details = new IconButton("sidebar.right", "Show or hide details", s.inspectorActive,
                                       [this] { model_.setInspectorVisible(!model_.inspectorVisible()); });
        details->setAccessibleName("Details");
        row->addWidget(details);
    }
    row->addWidget(new ReviewButton(model_));
    row_->addWidget(content_);
    content_->show();
}

bool MainPanel::showsInspector(AppSection section, bool inspectorVisible) {
    return inspectorVisible && inspectorSection(section);
}

std::string MainPanel::inspectorPlaceholder(AppSection section) {
    return InspectorText::placeholderText(section);
}

MainPanel::MainPanel(AppModel& model, QWidget* parent)
    : ThemedWidget(parent), model_(model), bar_(new TopBar(model, this)), body_(new QHBoxLayout) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(bar_);
    stack->addWidget(new Rule(false));
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(0);
    stack->addLayout(body_, 1);
    showScreen();
    // Escape stops a running scan wherever a Stop button is on show (the bar's, a placeholder's).
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (TopBar::state(model_, std::chrono::system_clock::now()).control == TopBar::State::Control::stop)
            TopBar::stop(model_);
    });
    connect(&model_, &AppModel::sectionChanged, this, [this] { refresh_.request(); });
    connect(&model_, &AppModel::inspectorVisibleChanged, this, [this] { refresh_.request(); });
}

void MainPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = Painting::cornerRadius(12, 3);
    Painting::surface(painter, QRectF(rect()), radius, ThemeRuntime::resolve(ThemeRuntime::colors().panel),
                      ThemeRuntime::resolve(ThemeRuntime::colors().line));
}

void MainPanel::showScreen() {
    const AppSection section = model_.section();
    // Entering a section creates its screen afresh; the details flag alone keeps it.
    if (shown_ != section) {
        if (screen_) {
            body_->removeWidget(screen_);
            screen_->hide();
            screen_->deleteLater();
        }
        screen_ = makeSectionScreen(section, model_, this);
        screen_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        body_->insertWidget(0, screen_, 1);
        screen_->show();
        shown_ = section;
    }
    showInspector();
}

void MainPanel::showInspector() {
    if (inspector_) {
        body_->removeWidget(inspector_);
        inspector_->hide();
        inspector_->deleteLater();
        inspector_ = nullptr;
    }
    if (!showsInspector(model_.section(), model_.inspectorVisible())) return;
    inspector_ = new QWidget(this);
    inspector_->setObjectName("inspectorColumn");
    auto* row = new QHBoxLayout(inspector_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(new Rule(true));
    row->addWidget(new InspectorView(model_));
    body_->addWidget(inspector_);
    inspector_->show();
}

} // namespace ostrilan::ui
