#pragma once
// "What's in swap": how much swap is in use and which apps and program groups hold it (Linux
// counts each process's memory out in swap, VmSwap, so the list is exact), what has gone out to
// swap and come back since startup and, after a day up, about how much that writes a day. The
// report is read off the main thread when the section comes on screen and every 30 seconds while
// it stays, and again on the refresh button.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QTimer>

#include "memory/SwapReport.h"
#include "ui/components/ThemedWidget.h"
#include "ui/screens/memory/MemoryState.h"

class QVBoxLayout;

namespace ostrilan::ui {

class CapsSlot;
class IconButton;
class Spinner;

class SwapSection : public ThemedWidget {
    Q_OBJECT
  public:
    explicit SwapSection(std::function<void()> readReport, QWidget* parent = nullptr);

    static constexpr size_t shownHolders = 6;
    static constexpr int refreshSeconds = 30;
    static std::string caption(const MemorySnapshot& snapshot);
    enum class Content { holders, failed, reading };
    static Content content(const MemoryState& state);
    struct Holder {
        SwapHolder holder;
        double fraction = 0;
        bool operator==(const Holder&) const = default;
    };
    // The first six holders with their bars' fractions of the first one's share (at least 1 byte).
    static std::vector<Holder> holders(const SwapReport& report);
    // "Since startup: …", with the daily estimate after a day up.
    static std::string sinceStartup(const SwapReport& report, double uptimeSeconds);
    static std::string updated(const SwapReport& report, std::chrono::system_clock::time_point now);
    static constexpr const char* explanation =
        "These hold the most memory moved to swap. Freeing one above gives its share back.";
    static constexpr const char* explanationHelp =
        "Linux counts how much of each process's memory it moved out to swap, so these are the apps and "
        "programs whose memory waits on disk. Quitting or restarting one gives its share back.";
    static constexpr const char* failedText = "Couldn't read swap use per app.";
    static constexpr const char* readingText = "Reading which apps hold memory in swap\u2026";

    void setState(const MemoryState& state);
    IconButton* refreshButton() const { return refresh_; }
    QTimer& loop() { return loop_; }
    // The holders' (name, amount) and the line under them, as shown.
    std::vector<std::pair<QString, QString>> shownHolderRows() const;
    QString shownFooter() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    std::function<void()> read_;
    QTimer loop_;
    CapsSlot* caption_;
    Spinner* spinner_;
    ThemedLabel* updated_;
    IconButton* refresh_;
    QVBoxLayout* column_;
    QWidget* body_ = nullptr;
    std::optional<Content> shownContent_;
    std::vector<Holder> shownHolderList_;
    std::vector<std::string> shownIcons_;
    std::string shownFooterText_;
    std::vector<std::pair<QString, QString>> holderTexts_;
};

} // namespace ostrilan::ui
