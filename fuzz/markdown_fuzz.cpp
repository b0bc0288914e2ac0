// The Markdown renderer's parsing halves on any text: the blocks and every block's inline runs.
// Neither may crash, hang or read out of bounds, neither drops text (the runs of a text with no
// markup characters are the text itself), and both stay linear in the text's length (Linearity.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Linearity.h"
#include "ui/components/MarkdownBlock.h"
#include "ui/components/MarkdownInline.h"

using namespace ostrilan::ui;

namespace {

void parseAll(std::string_view text) {
    for (const MarkdownBlock& block : MarkdownBlock::parse(text)) {
        (void)parseInline(block.text);
        for (const auto& cell : block.header)
            (void)parseInline(cell);
        for (const auto& row : block.rows) {
            if (row.size() != block.header.size()) std::abort();
            for (const auto& cell : row)
                (void)parseInline(cell);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    parseAll(text);
    if (ostrilan::fuzz::checksThisOne())
        ostrilan::fuzz::requireLinear(
            [](std::string_view t) {
                parseAll(t);
                (void)parseInline(t);
            },
            text);
    // The whole text as one block's inline text, and the plain-text property.
    std::string joined;
    for (const InlineRun& run : parseInline(text))
        joined += run.text;
    if (text.find_first_of("\\`[]!<*_~") == std::string_view::npos && joined != text) std::abort();
    return 0;
}
