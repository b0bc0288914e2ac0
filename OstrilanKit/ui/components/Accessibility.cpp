/*
 * Gives the program's own widgets accessible interfaces through a factory installed in Qt. Roles
 * and figures are stored as properties on the widget, or by class in a shared table, and
 * DrawnAccessible reads them afresh at each question, so they may change after the interface is
 * made. A reader's question goes from Qt to factory(), then to DrawnAccessible, which falls back
 * on Qt's own widget interface for what it does not answer. Interfaces made before the factory or
 * a role was in place are deleted, so that the next question makes the right kind.
 */
#include "ui/components/Accessibility.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAccessibleObject>
#include <QApplication>
#include <QHash>
#include <QMenu>
#include <QVariant>
#include <QWindow>

#include "ui/components/Buttons.h"
#include "ui/components/FocusChain.h"

namespace ostrilan::ui::Accessibility {

namespace {

// Dynamic property names: the values live on the widget and go away with it.
constexpr const char* roleKey = "ostrilanAccessibleRole";
constexpr const char* figureKey = "ostrilanAccessibleFigure";

// Main thread only, as widgets are.
QHash<const QMetaObject*, QAccessible::Role>& classRoles() {
    // Keyed by the address of a class's static meta-object, which role() meets again as it climbs
    // the superclasses.
    static QHash<const QMetaObject*, QAccessible::Role> roles;
    return roles;
}

// For these roles the name itself serves as the readable text when there is no figure.
bool isText(QAccessible::Role role) {
    return role == QAccessible::StaticText || role == QAccessible::Heading;
}

// A window of its own that pops up (the console) is one of the application's windows; a menu or a
// list that pops up from a control is not, as with Qt's own.
bool popupWindow(QWindow* window) {
    // The title tells them apart: a titled popup counts as a window, an untitled list does not. A
    // popup that belongs to no top-level widget is left out too.
    for (QWidget* host : QApplication::topLevelWidgets())
        if (host->windowHandle() == window)
            return !host->windowTitle().isEmpty() && !qobject_cast<QMenu*>(host);
    return false;
}

// Built anew at each call, so an index holds only while no window opens or closes.
QObjectList windowObjects() {
    QObjectList list;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        const Qt::WindowType type = window->type();
        if (type == Qt::Desktop || (type == Qt::Popup && !popupWindow(window))) continue;
        // Children are found by their object, so a root without one could not be given an index.
        if (QAccessibleInterface* root = window->accessibleRoot(); root && root->object())
            list.append(root->object());
    }
    return list;
}

// Count, child and index all come from windowObjects(), so they agree with each other and include
// the titled popups.
class ApplicationAccessible : public QAccessibleApplication {
  public:
    int childCount() const override { return int(windowObjects().size()); }
    QAccessibleInterface* child(int index) const override {
        const QObjectList list = windowObjects();
        return index >= 0 && index < list.size() ? QAccessible::queryAccessibleInterface(list.at(index))
                                                 : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child ? int(windowObjects().indexOf(child->object())) : -1;
    }
};

// Qt asks with the object's own class name first and then with those of its base classes, and owns
// the interface returned. Buttons and widgets with a role are answered at the first name. The
// "QWidget" test for windows is reached only when no nearer class had an interface, which leaves
// Qt's own windows to Qt.
QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (object == qApp) return new ApplicationAccessible;
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    if (qobject_cast<ButtonBase*>(widget)) return new DrawnAccessible(widget, QAccessible::Button);
    if (auto set = role(widget)) return new DrawnAccessible(widget, *set);
    // A plain widget that is a window (Qt's own windows have interfaces of their own).
    if (widget->isWindow() && className == QLatin1String("QWidget"))
        return new DrawnAccessible(widget, QAccessible::Window);
    return nullptr;
}

} // namespace

void install() {
    // The static makes this run once, however many widgets call it. Before the application object
    // exists there is nothing to replace, and its interface will come from the factory later.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        // The application's interface may have been made before: the next question makes it again.
        if (qApp)
            if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(qApp);
                made && !dynamic_cast<ApplicationAccessible*>(made))
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
        return true;
    }();
    (void)installed;
}

void setRole(const QMetaObject& type, QAccessible::Role role) {
    install();
    // Unlike the overload for one widget, this replaces no interface already made, so it has to
    // come before the first question about such a widget. A second call for the same class
    // overwrites the role.
    classRoles().insert(&type, role);
}

void setRole(QWidget* widget, QAccessible::Role role) {
    install();
    // Set before the query below: if that query makes the interface, the factory already sees the
    // role and returns a DrawnAccessible.
    widget->setProperty(roleKey, int(role));
    // An interface made before (assistive technology asked as the widget was named) is made again.
    if (!QAccessible::isActive()) return;
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
    // A DrawnAccessible stays, since it looks up its role each time it is asked.
    if (made && !dynamic_cast<DrawnAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

std::optional<QAccessible::Role> role(const QWidget* widget) {
    if (!widget) return std::nullopt;
    // The widget's own role wins over its class's; the property is invalid as long as none was
    // set.
    if (const QVariant set = widget->property(roleKey); set.isValid()) return QAccessible::Role(set.toInt());
    const auto& roles = classRoles();
    if (roles.isEmpty()) return std::nullopt;
    // From the most derived class upwards, so a subclass registered as a heading is one even if
    // its base is registered as static text.
    for (const QMetaObject* type = widget->metaObject(); type; type = type->superClass())
        if (auto found = roles.find(type); found != roles.end()) return *found;
    return std::nullopt;
}

void setFigure(QWidget* widget, const QString& figure) {
    const QString before = Accessibility::figure(widget);
    // An unset figure also reads as empty, so validity is checked as well: the first call stores
    // even an empty figure.
    if (before == figure && widget->property(figureKey).isValid()) return;
    widget->setProperty(figureKey, figure);
    if (!QAccessible::isActive()) return;
    // Reports the whole text as replaced from position 0, which is why the old figure was read
    // before the property changed.
    QAccessibleTextUpdateEvent event(widget, 0, before, figure);
    QAccessible::updateAccessibility(&event);
}

QString figure(const QWidget* widget) {
    return widget ? widget->property(figureKey).toString() : QString();
}

// Searches at any depth; the row must not be null. Visibility is judged relative to the row, so
// its buttons count even while the row itself is hidden. Nameless buttons are left out because an
// action is found by its name.
std::vector<QAbstractButton*> actions(const QWidget* row) {
    std::vector<QAbstractButton*> out;
    for (auto* button : row->findChildren<QAbstractButton*>())
        if (button->isEnabled() && button->isVisibleTo(row) && !FocusChain::name(button).isEmpty())
            out.push_back(button);
    return out;
}

DrawnAccessible::DrawnAccessible(QWidget* widget, QAccessible::Role fallback)
    : QAccessibleWidget(widget, fallback), fallback_(fallback) {}

QAccessible::Role DrawnAccessible::role() const {
    // A role set on the widget or its class comes before what the button itself would be. A button
    // that is both a choice and checkable reads as a page tab.
    if (auto set = Accessibility::role(widget())) return *set;
    if (auto* button = qobject_cast<const ButtonBase*>(widget())) {
        if (button->isChoice()) return QAccessible::PageTab;
        // As Qt's own checkable buttons: a check box, which a reader says is on or off.
        if (button->isCheckable()) return QAccessible::CheckBox;
        return QAccessible::Button;
    }
    // Asked for while it had no parent yet (a row being made), it reads as what it is now.
    if (fallback_ == QAccessible::Window && !widget()->isWindow()) return QAccessible::Client;
    return fallback_;
}

QString DrawnAccessible::text(QAccessible::Text kind) const {
    if (kind == QAccessible::Name) {
        const QString name = FocusChain::name(widget());
        // The title stands in only for a window without a name.
        return name.isEmpty() && widget()->isWindow() ? widget()->windowTitle() : name;
    }
    if (kind == QAccessible::Value) return figure(widget());
    return QAccessibleWidget::text(kind);
}

QAccessible::State DrawnAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    if (auto* button = qobject_cast<const ButtonBase*>(widget())) {
        s.pressed = button->isDown();
        // Follows the role reported, not the button alone: a checkable button that was given
        // another role reports no checked state.
        switch (role()) {
        case QAccessible::CheckBox:
            s.checkable = true;
            s.checked = button->isChecked();
            break;
        case QAccessible::PageTab:
            s.selectable = true;
            s.selected = button->isChosen();
            break;
        default:
            break;
        }
    }
    return s;
}

void* DrawnAccessible::interface_cast(QAccessible::InterfaceType type) {
    // A dial offers text only once it has a figure that is not empty. The cast matters because the
    // class has two bases: the caller treats the returned pointer as a QAccessibleTextInterface,
    // so it must point at that part of the object.
    if (type == QAccessible::TextInterface && (isText(role()) || !figure(widget()).isEmpty()))
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QStringList DrawnAccessible::actionNames() const {
    QStringList names;
    if (auto* button = qobject_cast<const ButtonBase*>(widget()); button && button->isEnabled())
        names << (role() == QAccessible::CheckBox ? toggleAction() : pressAction());
    // A row adds its buttons' names as they are, and doAction() compares against the same strings.
    if (role() == QAccessible::ListItem)
        for (QAbstractButton* button : actions(widget()))
            names << FocusChain::name(button);
    return names;
}

void DrawnAccessible::doAction(const QString& action) {
    // Either name clicks the button, whichever was offered. A disabled button is not clicked, and
    // an unknown name does nothing.
    if (auto* button = qobject_cast<ButtonBase*>(widget());
        button && button->isEnabled() && (action == pressAction() || action == toggleAction()))
        return button->click();
    // If two buttons share a name, the first one found is clicked.
    if (role() == QAccessible::ListItem)
        for (QAbstractButton* button : actions(widget()))
            if (FocusChain::name(button) == action) return button->click();
}

// The single source for the text and its character count, so the offsets a reader uses fit both.
QString DrawnAccessible::shown() const {
    const QString held = figure(widget());
    return held.isEmpty() ? text(QAccessible::Name) : held;
}

QString ReadOnlyText::text(int start, int end) const {
    const QString all = shown();
    // A negative or too large end means the end of the text. It is settled before start is clamped
    // to it: for "11.8 GB", 7 characters, text(5, -1) gives "GB", and a start past the end gives
    // an empty string.
    if (end < 0 || end > all.size()) end = int(all.size());
    start = std::clamp(start, 0, end);
    return all.mid(start, end - start);
}

// The whole text is one run without formatting, so every offset gets the same range; start and end
// must not be null.
QString ReadOnlyText::attributes(int offset, int* start, int* end) const {
    (void)offset;
    *start = 0;
    *end = characterCount();
    return {};
}

} // namespace ostrilan::ui::Accessibility
