#pragma once
// Cuts a byte stream into lines at line feeds and carriage returns only (a CR LF pair is one break,
// also when the pair is split between two pieces), so that other separators inside a JSON string
// never cut a payload. Empty lines are dropped. Every line counts its bytes plus one towards the
// cap; the first line that would take the total above it is refused, and so is an unfinished line
// that already would, so no more than the cap is ever held. Work is linear in the bytes fed.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace ostrilan {

class LineSplitter {
  public:
    // `cap` bounds all the lines together, `lineCap` any one line (its end not counted).
    explicit LineSplitter(int64_t cap = std::numeric_limits<int64_t>::max(),
                          int64_t lineCap = std::numeric_limits<int64_t>::max())
        : cap_(cap), lineCap_(lineCap) {}

    // Appends the complete lines of `piece` to `lines`; false once the cap is passed (nothing more
    // is taken in after that).
    bool feed(std::string_view piece, std::vector<std::string>& lines);
    // The end of the stream: the last line without its line end.
    bool finish(std::vector<std::string>& lines);

    bool overflowed() const { return overflowed_; }
    int64_t total() const { return total_; }

  private:
    bool take(std::vector<std::string>& lines);
    bool fits() const;
    int64_t cap_;
    int64_t lineCap_;
    int64_t total_ = 0;
    std::string pending_;
    bool afterCR_ = false;
    bool overflowed_ = false;
};

} // namespace ostrilan
