#pragma once
// The breadcrumbs' row: the back button, then the crumbs with a separator before each but the
// first, and "…" (with its separator) after the root crumb. At its natural width every crumb shows
// whole; narrower, the middle crumbs go into "…" before any crumb is cut, and a crumb given less
// than its text ends in an ellipsis (StorageText::fitCrumbs). Everything sits at the leading edge,
// centred vertically; a crumb given up is hidden, so Tab passes it by.
#include <vector>

#include <QLayout>

namespace ostrilan::ui {

class CrumbLayout : public QLayout {
  public:
    enum class Role { back, crumb, separator, ellipsis };
    explicit CrumbLayout(QWidget* parent);
    ~CrumbLayout() override;

    // In the row's order; a separator belongs to the crumb or "…" after it.
    void add(QWidget* widget, Role role);
    // "…" stands for crumbs beyond those given (more than five folders deep) even at full width.
    void setEllipsis(bool standsForCrumbs);

    void addItem(QLayoutItem* item) override; // a crumb
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return int(items_.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

    // The least a cut crumb keeps: its padding, a letter and the ellipsis.
    static constexpr double leastCrumb = 30;

  private:
    struct Item {
        QLayoutItem* item;
        Role role;
    };
    double width(Role role) const; // the widest natural width of that role
    std::vector<Item> items_;
    bool ellipsis_ = false;
};

} // namespace ostrilan::ui
