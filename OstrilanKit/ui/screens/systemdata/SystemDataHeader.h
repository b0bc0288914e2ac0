#pragma once
// The System Data screen's header: the caps line with the System Data total, the one-sentence
// takeaway and what System Data is on this computer.
#include <string>

#include "ui/components/ThemedWidget.h"

namespace ostrilan {
class ScanOutcome;
}

namespace ostrilan::ui {

class CapsLabel;

class SystemDataHeader : public ThemedWidget {
    Q_OBJECT
  public:
    explicit SystemDataHeader(const ScanOutcome& outcome, QWidget* parent = nullptr);
    // With the takeaway worked out before (it adds up every item of the outcome).
    SystemDataHeader(const ScanOutcome& outcome, const std::string& takeaway, QWidget* parent = nullptr);

    // "SYSTEM DATA · ≈ 12 GB".
    static std::string caps(const ScanOutcome& outcome);
    static std::string takeaway(const ScanOutcome& outcome);
    static std::string detail();

    ThemedLabel* takeawayLabel() const { return takeaway_; }

  private:
    ThemedLabel* takeaway_;
};

} // namespace ostrilan::ui
