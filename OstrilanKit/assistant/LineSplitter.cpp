/*
 * Bytes gather in pending_ until a line break, when take charges them to total_ and moves them
 * into the caller's vector. feed can be called with pieces of any size, and finish then hands over
 * what is left. Overflow is final: both return false from then on, while lines already delivered
 * stay with the caller.
 */
#include "assistant/LineSplitter.h"

namespace ostrilan {

bool LineSplitter::fits() const {
    // With a cap of 10, "abc" brings the total to 4 and "defgh" to 4 + 5 + 1 = 10, which still
    // fits.
    return total_ + int64_t(pending_.size()) + 1 <= cap_ && int64_t(pending_.size()) <= lineCap_;
}

bool LineSplitter::take(std::vector<std::string>& lines) {
    if (pending_.empty()) return true;
    const int64_t after = total_ + int64_t(pending_.size()) + 1;
    if (!fits()) {
        overflowed_ = true;
        pending_.clear();
        return false;
    }
    total_ = after;
    lines.push_back(std::move(pending_));
    pending_.clear();
    return true;
}

bool LineSplitter::feed(std::string_view piece, std::vector<std::string>& lines) {
    if (overflowed_) return false;
    size_t start = 0;
    for (size_t i = 0; i < piece.size(); ++i) {
        const char c = piece[i];
        if (c != '\n' && c != '\r') continue;
        const bool joinsCR = c == '\n' && afterCR_ && i == start && pending_.empty();
        afterCR_ = c == '\r';
        if (joinsCR) {
            start = i + 1;
            continue;
        }
        pending_.append(piece.substr(start, i - start));
        start = i + 1;
        if (!take(lines)) return false;
    }
    if (start < piece.size()) {
        afterCR_ = false;
        pending_.append(piece.substr(start));
        // An unfinished line that can no longer fit is refused now, not after it has grown further.
        if (!fits()) {
            overflowed_ = true;
            pending_.clear();
            return false;
        }
    }
    return true;
}

bool LineSplitter::finish(std::vector<std::string>& lines) {
    if (overflowed_) return false;
    return take(lines);
}

} // namespace ostrilan
