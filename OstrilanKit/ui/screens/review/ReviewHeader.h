#pragma once
// The review screen's header: the caps label with the queue's count and size, the takeaway (28
// light) and the detail (13), both wrapping. Its texts are pure functions of the queue's state.
#include <string>

#include "ui/components/ThemedWidget.h"
#include "ui/screens/review/ReviewState.h"

class QVBoxLayout;

namespace ostrilan::ui {

class CapsLabel;

class ReviewHeader : public ThemedWidget {
    Q_OBJECT
  public:
    explicit ReviewHeader(QWidget* parent = nullptr);
    void refresh(const ReviewState& state);

    // "Review", or "Review · 4 items · 3.1 GB".
    static std::string label(const ReviewState& state);
    static std::string takeaway(const ReviewState& state);
    static std::string detail(const ReviewState& state);

    ThemedLabel* takeawayLabel() const { return takeaway_; }
    ThemedLabel* detailLabel() const { return detail_; }
    QString labelText() const { return labelText_; }

  private:
    QVBoxLayout* layout_;
    CapsLabel* label_ = nullptr;
    QString labelText_;
    ThemedLabel* takeaway_;
    ThemedLabel* detail_;
};

} // namespace ostrilan::ui
