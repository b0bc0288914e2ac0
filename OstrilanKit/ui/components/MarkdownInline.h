#pragma once
// The inline syntax of one block's text as styled runs: emphasis, strong emphasis, strikethrough
// and code spans. Links and images keep only their text; nothing is clickable and no target is
// shown. Anything that is not inline Markdown (HTML tags included) stays literal text, a "\n"
// stays a line break, and a delimiter without its partner is shown as typed. Pure; never fails.
#include <string>
#include <string_view>
#include <vector>

namespace ostrilan::ui {

struct InlineRun {
    std::string text;
    bool emphasis = false;
    bool strong = false;
    bool strikethrough = false;
    bool code = false;
    bool operator==(const InlineRun&) const = default;
};

// Neighbouring runs of the same style are merged.
std::vector<InlineRun> parseInline(std::string_view text);

} // namespace ostrilan::ui
