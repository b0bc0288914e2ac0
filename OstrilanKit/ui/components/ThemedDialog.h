#pragma once
// The themed question put to the user before an action (a cleanup, a stop, emptying the Trash, an
// uninstall): a title, a message, the items the action touches with their sizes and where they
// go (the first few, then "and N more"), and the buttons, one of them marked primary. A screen's
// presenter builds the `DialogContent`; `dialogLook` turns it into what is laid out, without a
// display; `ThemedDialog` only shows it, in the window's theme.
//
// Keys: Tab moves between the buttons (left to right), Space presses the focused one, Return or
// Enter presses the default one, Escape dismisses. The default is the primary button, but where a
// button ends something at once (destructive) it is the first declining one, so that a stray Return
// never does harm; the default is drawn in the primary kind and focus starts on it, ring shown.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>

#include "ui/components/Buttons.h"

namespace ostrilan::ui {

struct DialogItem {
    std::string title;
    std::string size;        // as shown, "1.2 GB"; may be empty
    std::string destination; // where it goes, "To the Trash"; may be empty
    bool operator==(const DialogItem&) const = default;
};

struct DialogButton {
    enum class Role { accept, decline };
    std::string title;
    Role role = Role::accept;
    bool primary = false;
    bool destructive = false; // ends something at once (a forced stop): drawn in the danger kind
    bool operator==(const DialogButton&) const = default;
};

struct DialogContent {
    std::string title;
    std::string message;
    std::vector<DialogItem> items;
    std::vector<DialogButton> buttons;
    bool operator==(const DialogContent&) const = default;
};

struct DialogLook {
    struct Button {
        size_t index; // into the content's buttons
        std::string title;
        HButton::Kind kind;
        bool operator==(const Button&) const = default;
    };
    std::vector<DialogItem> rows;    // the first few items
    std::optional<std::string> more; // "and 3 more" for the rest
    std::vector<Button> buttons;     // left to right: the declining ones, then the others
    std::optional<size_t> defaultButton; // what Return presses (an index into the content's)
    std::optional<size_t> focus;         // the button focus starts on: the default one
};
// `shown` items at most; a destructive button in the danger kind, else the default button in the
// primary kind, the others secondary.
DialogLook dialogLook(const DialogContent& content, size_t shown = 5);

class ThemedDialog : public QDialog {
    Q_OBJECT
  public:
    explicit ThemedDialog(DialogContent content, QWidget* parent = nullptr);

    // The button pressed, as an index into the content's buttons; nothing when dismissed.
    std::optional<size_t> choice() const { return choice_; }
    // Shows the dialog modally over `parent` and answers as `choice`.
    static std::optional<size_t> ask(const DialogContent& content, QWidget* parent);

    const DialogContent& content() const { return content_; }
    HButton* button(size_t index) const; // by the content's index

    static constexpr int width = 460;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool pressDefault(QKeyEvent* event); // Return or Enter: the default button is clicked
    DialogContent content_;
    DialogLook look_;
    std::vector<HButton*> buttons_; // by the content's index
    std::optional<size_t> choice_;
};

} // namespace ostrilan::ui
