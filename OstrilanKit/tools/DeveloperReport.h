#pragma once
// A scan's developer findings in the six groups of the developer screen, what can be cleaned now
// apart from what is only explained, and the developer tools found on the machine. Computed on
// demand from an outcome; sizes are recomputed at every read.
#include <cstdint>
#include <string>
#include <vector>

#include "scan/Finding.h"
#include "tools/DeveloperTools.h"

namespace ostrilan {

class ScanOutcome;

struct DeveloperReport {
    struct Section {
        DeveloperTools::Group group;
        std::vector<Finding> actionable; // the group's recommendations, in recommendation order
        std::vector<Finding> explained;  // the group's findings that offer nothing to do, largest first

        std::string_view id() const { return DeveloperTools::toString(group); }
        int64_t size() const;
        int64_t safeSize() const;
    };

    // One tools-found line, such as "Node.js" with "22.1.0, 20.11.1".
    struct Installed {
        std::string label;
        std::string value;
        const std::string& id() const { return label; }
        bool operator==(const Installed&) const = default;
    };

    std::vector<Section> sections; // groups with anything to show, in group order
    std::vector<Finding> findings; // every developer finding, in the scan's order
    std::vector<Installed> installed;

    explicit DeveloperReport(const ScanOutcome& outcome);
    // From a scan's findings and its recommendations (the actionable findings split by safety).
    DeveloperReport(const std::vector<Finding>& scanFindings, const std::vector<Finding>& recommendations);

    int64_t total() const;
    int64_t safe() const;
    int64_t review() const;
};

} // namespace ostrilan
