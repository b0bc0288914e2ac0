#pragma once
// "Everything using memory": every app with its helpers and every program started from the command
// line, largest first, at most 30, the first eight unless expanded. Rows are made only for the
// entries shown and kept by the entry's id between samples.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/components/ThemedWidget.h"
#include "ui/screens/memory/AppMemoryRow.h"
#include "ui/screens/memory/KeyedRows.h"
#include "ui/screens/memory/MemoryState.h"

class QVBoxLayout;

namespace ostrilan::ui {

class HButton;

class AppsSection : public ThemedWidget {
    Q_OBJECT
  public:
    AppsSection(AppMemoryRow::Act act, QWidget* parent = nullptr);

    static constexpr size_t cap = 30, collapsed = 8;
    static std::vector<AppMemoryUsage> capped(const std::vector<AppMemoryUsage>& apps);
    static std::vector<AppMemoryUsage> visible(const std::vector<AppMemoryUsage>& capped, bool showAll);
    // The bars' scale: the first capped entry's memory, at least 1.
    static double reference(const std::vector<AppMemoryUsage>& capped);
    static std::optional<std::string> toggleTitle(const std::vector<AppMemoryUsage>& capped, bool showAll);
    // What the entry offers on this screen for the apps running now and this process.
    static EntryActions::Offer offer(const AppMemoryUsage& entry, const std::set<std::string>& runningApps);

    void setState(const MemoryState& state);
    bool showAll() const { return showAll_; }
    void setShowAll(bool showAll);
    const std::vector<AppMemoryRow*>& rows() const { return rows_; }
    HButton* toggle() const { return toggle_.button(); }

    // The menu of an entry, opened from the section (see AppMemoryRow::Menu).
    void openMenu(const AppMemoryUsage& entry, const EntryActions::Offer& offer, const QPoint& at);

  private:
    void showRows();
    AppMemoryRow::Act act_;
    bool showAll_ = false;
    std::optional<MemoryState> state_;
    QVBoxLayout* card_;
    std::vector<AppMemoryRow*> rows_;
    ListToggle toggle_{[this] { setShowAll(!showAll_); }};
};

} // namespace ostrilan::ui
