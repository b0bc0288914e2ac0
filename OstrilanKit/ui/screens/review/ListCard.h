#pragma once
// The review screen's list panels: a caps label over a card holding an optional header row and
// then the rows, a hairline between each two (and between the header and the first row).
#include <vector>

#include "ui/components/ThemedWidget.h"

class QVBoxLayout;

namespace ostrilan::ui {

class CapsLabel;

class ListCard : public ThemedWidget {
    Q_OBJECT
  public:
    explicit ListCard(const QString& caption, QWidget* header = nullptr, QWidget* parent = nullptr);

    void setCaption(const QString& caption);
    QString caption() const { return caption_; }
    // Replaces the rows (a list's items, each read by its accessible name); the card takes them. The old ones
    // are deleted once control returns to the event loop, so a row may replace itself from one of its own
    // buttons.
    void setRows(const std::vector<QWidget*>& rows);
    std::vector<QWidget*> rows() const;

  private:
    QVBoxLayout* layout_;
    QVBoxLayout* stack_;
    CapsLabel* label_ = nullptr;
    QString caption_;
    int fixed_; // the header's place in the stack (0 or 1)
};

} // namespace ostrilan::ui
