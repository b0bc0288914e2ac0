/*
 * Builds the cautioned step on a full copy, so the original stays unchanged.
 */
#include "actions/ReliefStep.h"

namespace ostrilan {

ReliefStep ReliefStep::cautioned(const std::string& newCaution, const std::string& note) const {
    ReliefStep copy = *this;
    copy.caution = newCaution;
    copy.consequence += " " + note;
    return copy;
}

} // namespace ostrilan
