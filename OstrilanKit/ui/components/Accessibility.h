#pragma once
// What assistive technology (a screen reader over AT-SPI) reads of the program's own widgets, the
// way it reads Qt's: a drawn text is a label and a heading a heading, with the text as their text;
// a dial or readout is a label named by its caption whose text is its figure; a switch is a check
// box with its state; a tab or segment is a page tab, selected while chosen; a list of rows is a
// list whose rows are items named with their figure, whose actions are the buttons inside them; a
// window is a frame named by its title, and a window of its own that pops up (the console) is among
// the application's windows too. The interfaces are made only when assistive technology (or a
// test) asks for them, and a figure tells it only when it changes, so painting costs nothing more.
#include <optional>
#include <vector>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QString>

class QAbstractButton;
class QWidget;

namespace ostrilan::ui::Accessibility {

// Installs the factories (once; every drawn widget's constructor calls it).
void install();

// The role every widget of a class is read as (a drawn text, a heading, a dial); a subclass may
// have a role of its own. Registered once, so making a widget costs nothing more.
void setRole(const QMetaObject& type, QAccessible::Role role);
// The same from the class's constructor: `classRole<WrappedText>(QAccessible::StaticText)`.
template <typename Widget> void classRole(QAccessible::Role role) {
    static const bool once = (setRole(Widget::staticMetaObject, role), true);
    (void)once;
}
// The role one widget is read as, over its class's (a list and its items, a tab strip); set where
// the widget is made. A class's role is registered before the first widget of it is asked for.
void setRole(QWidget* widget, QAccessible::Role role);
// The role set on the widget, else on its class or the nearest class above it that has one.
std::optional<QAccessible::Role> role(const QWidget* widget);

// The reading a dial or readout shows ("11.8 GB used, peak 12.8 GB"): read as its text beside its
// caption (its accessible name). Assistive technology is told only when it changed.
void setFigure(QWidget* widget, const QString& figure);
QString figure(const QWidget* widget);

// The actions of a row: the named buttons inside it that are shown and enabled.
std::vector<QAbstractButton*> actions(const QWidget* row);

// The text interface of a text a reader can read but not change or select: `shown()`.
class ReadOnlyText : public QAccessibleTextInterface {
  public:
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override;
    int characterCount() const override { return int(shown().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override;

  protected:
    virtual QString shown() const = 0;
};

// A drawn widget as assistive technology reads it: the role set on it (else `fallback`), its name
// (its accessible name, else a button's text, else its tooltip), its figure (else, for a text or a
// heading, its name) as its text, and for a list item its buttons as its actions.
class DrawnAccessible : public QAccessibleWidget, public ReadOnlyText {
  public:
    DrawnAccessible(QWidget* widget, QAccessible::Role fallback);
    QAccessible::Role role() const override;
    QString text(QAccessible::Text kind) const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;
    QStringList actionNames() const override;
    void doAction(const QString& action) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    QString shown() const override; // the figure, else the name
    QAccessible::Role fallback_;
};

} // namespace ostrilan::ui::Accessibility
