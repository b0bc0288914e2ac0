#pragma once
// One entry of the History screen as one drawn widget: the kind's tile, the title over the detail
// (each cut with an ellipsis, once per width), the time, the status word and the size; its
// "Put back" is a real button inside it, with its name, tooltip and focus ring. A history holds
// hundreds of thousands of entries and a scroll makes a page of them in one turn, so the row makes
// no child widget but the button and measures each text once.
// Assistive technology reads it as the labels it stands for: a part named by the entry's title
// whose children are one static text per text shown (the time's and the word's with their help as
// description, a cut text whole), then the button. The pointer over a text shows the tooltip a
// label would: the time's and the word's help, a cut text whole.
#include <array>
#include <optional>

#include <QString>

#include "ui/components/ThemedWidget.h"
#include "ui/screens/history/HistoryText.h"

class QAbstractButton;

namespace ostrilan::ui {

class HistoryEntryRow : public ThemedWidget {
    Q_OBJECT
  public:
    // `putBack` (may be null) becomes the row's child.
    HistoryEntryRow(const HistoryText::EntryLook& look, QAbstractButton* putBack, QWidget* parent = nullptr);

    // The texts in the order a reader meets them.
    enum class Part { title, detail, time, word, size };
    static constexpr size_t partCount = 5;
    QString text(Part part) const;
    // What the part shows at the current width (a cut text ends in an ellipsis).
    QString shownText(Part part) const;
    // Its tooltip and a reader's description: the time's and the word's help, a cut text whole.
    QString help(Part part) const;
    QRect partRect(Part part) const;
    QAbstractButton* putBack() const { return putBack_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    struct Text {
        QString text;
        QString help;
        Tint tint;
        QFont font;
        Qt::Alignment align;
        Qt::TextElideMode elide = Qt::ElideNone;
        int naturalWidth = 0, height = 0;
        QRect rect;
        mutable int shownWidth = -1;
        mutable QString shown;
    };
    const Text& part(Part p) const { return texts_[size_t(p)]; }
    void layOut();
    int textsHeight() const;
    std::string symbol_;
    std::array<Text, partCount> texts_;
    QAbstractButton* putBack_;
};

} // namespace ostrilan::ui
