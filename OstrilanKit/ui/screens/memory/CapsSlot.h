#pragma once
// A caps label whose text follows the model: the label is made again only when its text changes.
// The text is also the slot's accessible name.
#include <QWidget>

namespace ostrilan::ui {

class CapsLabel;

class CapsSlot : public QWidget {
    Q_OBJECT
  public:
    explicit CapsSlot(const QString& text = {}, QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }

  private:
    CapsLabel* label_ = nullptr;
    QString text_;
};

} // namespace ostrilan::ui
