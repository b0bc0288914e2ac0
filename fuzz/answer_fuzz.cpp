// The answer stream from the local server's bytes to the text the assistant shows while it grows:
// the body cut into lines at arbitrary places, each line a piece of the answer, the pieces handed
// from the producer to the main thread through the one pending update, taken at arbitrary moments,
// and split only where they are new. At every take the shown text must be what splitting the
// whole answer so far gives, and the end must hold the whole answer.
//
// Input: the first byte chooses how the body is cut and when the main thread looks; the rest is
// the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/AnswerHandoff.h"
#include "assistant/AssistantActions.h"
#include "assistant/LineSplitter.h"

using namespace ostrilan;

namespace {

// A small generator for the cut points, seeded by the input.
struct Choices {
    uint64_t state;
    uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

void require(bool condition) {
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Choices choices{0x9E3779B97F4A7C15ull ^ (uint64_t(data[0]) * 0x100000001B3ull)};
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

    // Lines through the splitter, the body in pieces; the same lines as the body read whole.
    LineSplitter cut(1 << 20), whole(1 << 20);
    std::vector<std::string> lines, reference;
    const bool fitted = whole.feed(body, reference) && whole.finish(reference);
    bool fits = true;
    for (size_t at = 0; at < body.size() && fits;) {
        const size_t n = std::min<size_t>(body.size() - at, 1 + choices.next() % 64);
        fits = cut.feed(body.substr(at, n), lines);
        at += n;
    }
    if (fits) fits = cut.finish(lines);
    require(fits == fitted);
    if (fitted) require(lines == reference);

    // Each line a piece of the answer (with its line end, so action lines can form), now and then
    // an answer that replaces the one before, as a provider's new message does.
    AnswerHandoff handoff;
    AssistantActions::StreamSplit shown;
    std::string answer, taken;
    size_t added = 0, handed = 0;
    auto look = [&] {
        const std::string before(shown.text());
        AnswerHandoff::Update update = handoff.take();
        require(update.keep <= taken.size());
        taken.resize(update.keep);
        taken += update.more;
        handed += update.more.size();
        require(handed <= 2 * added + 64);
        const bool changed = shown.update(update.keep, update.more);
        require(shown.answer() == taken);
        const std::string expected = AssistantActions::split(taken).text;
        require(shown.text() == expected);
        require(changed == (expected != before));
    };
    for (const std::string& line : lines) {
        size_t kept = answer.size();
        if (choices.next() % 16 == 0) {
            kept = choices.next() % (answer.size() + 1);
            answer.resize(kept);
        }
        answer += line;
        if (choices.next() % 3) answer += '\n';
        added += answer.size() - kept;
        handoff.offer(answer, kept);
        if (choices.next() % 4 == 0) look();
    }
    look();
    require(taken == answer);
    return 0;
}
