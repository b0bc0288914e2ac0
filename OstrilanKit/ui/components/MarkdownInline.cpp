#include "ui/components/MarkdownInline.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <unordered_map>

namespace ostrilan::ui {

namespace {

// One left-to-right pass with a stack of delimiter runs and one of brackets, as CommonMark parses
// inlines: nothing recurses, and each delimiter and bracket is settled once, so the work is
// linear in the text however deeply its links or emphasis nest or however many stay unclosed.

constexpr size_t none = SIZE_MAX;

bool isPunctuation(char c) {
    return c >= 0 && std::ispunct(static_cast<unsigned char>(c));
}
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

size_t runLength(std::string_view s, size_t i, char c) {
    size_t n = 0;
    while (i + n < s.size() && s[i + n] == c)
        ++n;
    return n;
}

// The length of an autolink "<scheme:…>" at `i` (no spaces or angle brackets inside), or 0. It
// stops at the next "<", so the scans of all autolinks together stay linear.
size_t autolinkLength(std::string_view s, size_t i) {
    size_t j = i + 1;
    if (j >= s.size() || !std::isalpha(static_cast<unsigned char>(s[j]))) return 0;
    while (j < s.size() &&
           (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '+' || s[j] == '.' || s[j] == '-'))
        ++j;
    if (j - i - 1 < 2 || j - i - 1 > 32 || j >= s.size() || s[j] != ':') return 0;
    for (; j < s.size(); ++j) {
        if (s[j] == '>') return j - i + 1;
        if (isSpace(s[j]) || s[j] == '<' || uint8_t(s[j]) < 0x20) return 0;
    }
    return 0;
}

// Where the backtick runs of a text start, by length, in order: a code span opened by a run
// closes at the next run of the same length.
class BacktickRuns {
  public:
    explicit BacktickRuns(std::string_view s) {
        for (size_t i = 0; i < s.size();) {
            if (s[i] != '`') {
                ++i;
                continue;
            }
            const size_t n = runLength(s, i, '`');
            starts_[n].push_back(i);
            i += n;
        }
    }
    // The first run of exactly `length` backticks starting at or after `from`, or none.
    size_t next(size_t length, size_t from) const {
        auto found = starts_.find(length);
        if (found == starts_.end()) return none;
        auto it = std::lower_bound(found->second.begin(), found->second.end(), from);
        return it == found->second.end() ? none : *it;
    }

  private:
    std::unordered_map<size_t, std::vector<size_t>> starts_;
};

// For every "(", the ")" that closes it on the same line, nesting counted and every backslash
// taking the byte after it; none when the line ends first.
std::vector<size_t> closingParens(std::string_view s) {
    std::vector<size_t> close(s.size(), none), open;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\') {
            ++i;
        } else if (s[i] == '(') {
            open.push_back(i);
        } else if (s[i] == ')' && !open.empty()) {
            close[open.back()] = i;
            open.pop_back();
        } else if (s[i] == '\n') {
            open.clear();
        }
    }
    return close;
}

struct Node {
    std::string text;
    bool code = false;
};

// A run of "*", "_" or "~" that may open or close: its node, how many of its characters are still
// unmatched, and the neighbours in the list of those not yet settled.
struct Delimiter {
    size_t node;
    char c;
    size_t original, length;
    bool canOpen, canClose;
    size_t previous, next;
};

struct Bracket {
    size_t node;
    bool image;
    size_t delimiters; // the last delimiter before it, or none
};

// A style that applies to the nodes from `first` up to, not including, `end`.
struct Span {
    size_t first, end;
    bool emphasis, strong, strikethrough;
};

class Parser {
  public:
    explicit Parser(std::string_view s) : s_(s), backticks_(s) {}

    std::vector<InlineRun> parse() {
        for (size_t i = 0; i < s_.size();) {
            const char c = s_[i];
            if (c == '\\' && i + 1 < s_.size() && isPunctuation(s_[i + 1])) {
                text(s_.substr(i + 1, 1));
                i += 2;
            } else if (c == '`') {
                i = codeSpan(i);
            } else if (c == '[' || (c == '!' && i + 1 < s_.size() && s_[i + 1] == '[')) {
                const size_t width = c == '!' ? 2 : 1;
                brackets_.push_back({literal(s_.substr(i, width)), c == '!', last_});
                i += width;
            } else if (c == ']') {
                i = closeBracket(i);
            } else if (c == '<' && autolinkLength(s_, i)) {
                const size_t n = autolinkLength(s_, i);
                text(s_.substr(i + 1, n - 2));
                i += n;
            } else if (c == '*' || c == '_' || c == '~') {
                i = delimiterRun(i);
            } else {
                const size_t end = s_.find_first_of("\\`[!]<*_~", i + 1);
                text(s_.substr(i, (end == std::string_view::npos ? s_.size() : end) - i));
                i = end == std::string_view::npos ? s_.size() : end;
            }
        }
        processEmphasis(none);
        return runs();
    }

  private:
    // Appends to the last node when it is plain text that no delimiter or bracket owns.
    void text(std::string_view piece) {
        if (!nodes_.empty() && !nodes_.back().code && open_ == nodes_.size()) {
            nodes_.back().text.append(piece);
            return;
        }
        nodes_.push_back(Node{std::string(piece), false});
        open_ = nodes_.size();
    }
    // A node of its own, which later text does not join.
    size_t literal(std::string_view piece) {
        nodes_.push_back(Node{std::string(piece), false});
        open_ = none;
        return nodes_.size() - 1;
    }

    size_t codeSpan(size_t i) {
        const size_t open = runLength(s_, i, '`');
        const size_t close = backticks_.next(open, i + open);
        if (close == none) {
            literal(s_.substr(i, open));
            return i + open;
        }
        std::string code(s_.substr(i + open, close - i - open));
        std::replace(code.begin(), code.end(), '\n', ' ');
        if (code.size() >= 2 && code.front() == ' ' && code.back() == ' ' &&
            code.find_first_not_of(' ') != std::string::npos)
            code = code.substr(1, code.size() - 2);
        nodes_.push_back(Node{std::move(code), true});
        open_ = none;
        return close + open;
    }

    size_t delimiterRun(size_t i) {
        const char c = s_[i];
        const size_t n = runLength(s_, i, c);
        const char before = i > 0 ? s_[i - 1] : ' ', after = i + n < s_.size() ? s_[i + n] : ' ';
        const bool leftFlanking =
            !isSpace(after) && (!isPunctuation(after) || isSpace(before) || isPunctuation(before));
        const bool rightFlanking =
            !isSpace(before) && (!isPunctuation(before) || isSpace(after) || isPunctuation(after));
        bool canOpen = leftFlanking, canClose = rightFlanking;
        if (c == '_') {
            canOpen = leftFlanking && (!rightFlanking || isPunctuation(before));
            canClose = rightFlanking && (!leftFlanking || isPunctuation(after));
        }
        const size_t node = literal(s_.substr(i, n));
        if ((canOpen || canClose) && (c != '~' || n <= 2)) {
            delimiters_.push_back({node, c, n, n, canOpen, canClose, last_, none});
            const size_t index = delimiters_.size() - 1;
            if (last_ != none) delimiters_[last_].next = index;
            last_ = index;
        }
        return i + n;
    }

    // A "]": with an open bracket and "(…)" right after it, the bracket's text stays as it is and
    // the brackets and the target go; otherwise it is text.
    size_t closeBracket(size_t i) {
        if (brackets_.empty()) {
            text("]");
            return i + 1;
        }
        const Bracket opener = brackets_.back();
        brackets_.pop_back();
        const bool active = opener.image || brackets_.size() >= linksBelow_;
        linksBelow_ = std::min(linksBelow_, brackets_.size());
        size_t close = none;
        if (i + 1 < s_.size() && s_[i + 1] == '(') {
            if (parens_.empty()) parens_ = closingParens(s_); // only texts with a "](" need them
            close = parens_[i + 1];
        }
        if (!active || close == none) {
            text("]");
            return i + 1;
        }
        nodes_[opener.node].text.clear();
        processEmphasis(opener.delimiters);
        // A link holds no link: the brackets still open below this one stay text.
        if (!opener.image) linksBelow_ = brackets_.size();
        open_ = none;
        return close + 1;
    }

    void remove(size_t d) {
        const Delimiter& x = delimiters_[d];
        if (x.previous != none) delimiters_[x.previous].next = x.next;
        if (x.next != none) delimiters_[x.next].previous = x.previous;
        if (last_ == d) last_ = x.previous;
    }

    // Matches the delimiters after `bottom` (none: all of them), then drops them from the list.
    void processEmphasis(size_t bottom) {
        // Per kind of closer, the lowest opener worth looking at: below it, none fits.
        std::array<size_t, 3 * 2 * 3> openersBottom;
        openersBottom.fill(bottom);
        auto key = [](const Delimiter& d) {
            const size_t kind = d.c == '*' ? 0 : d.c == '_' ? 1 : 2;
            const size_t size = d.c == '~' ? d.original : d.original % 3;
            return (kind * 2 + (d.canOpen ? 1 : 0)) * 3 + size;
        };
        auto below = [&](size_t d, size_t floor) { return d != none && (floor == none || d > floor); };
        size_t current = bottom == none ? first() : delimiters_[bottom].next;
        while (current != none) {
            Delimiter& closer = delimiters_[current];
            if (!closer.canClose) {
                current = closer.next;
                continue;
            }
            const size_t floor = openersBottom[key(closer)];
            size_t opener = closer.previous;
            bool found = false;
            for (; below(opener, floor); opener = delimiters_[opener].previous) {
                const Delimiter& o = delimiters_[opener];
                if (o.c != closer.c || !o.canOpen) continue;
                if (closer.c == '~') {
                    found = o.original == closer.original;
                } else {
                    // The rule of three: with a run that can both open and close, the two lengths
                    // must not add up to a multiple of three, unless both are multiples of three.
                    found = !((o.canClose || closer.canOpen) && (o.original + closer.original) % 3 == 0 &&
                              !(o.original % 3 == 0 && closer.original % 3 == 0));
                }
                if (found) break;
            }
            if (!found) {
                openersBottom[key(closer)] = closer.previous;
                const size_t next = closer.next;
                if (!closer.canOpen) remove(current);
                current = next;
                continue;
            }
            Delimiter& o = delimiters_[opener];
            const size_t use = closer.c == '~' ? closer.length : (o.length >= 2 && closer.length >= 2 ? 2 : 1);
            spans_.push_back({o.node + 1, closer.node, closer.c != '~' && use == 1, closer.c != '~' && use == 2,
                              closer.c == '~'});
            o.length -= use;
            closer.length -= use;
            nodes_[o.node].text.resize(o.length);
            nodes_[closer.node].text.resize(closer.length);
            // What lies between is settled.
            o.next = current;
            closer.previous = opener;
            if (o.length == 0) remove(opener);
            if (closer.length == 0) {
                const size_t next = closer.next;
                remove(current);
                current = next;
            }
        }
        // Whatever is left after the bottom stays text.
        const size_t keep = bottom;
        if (keep == none) {
            last_ = none;
        } else {
            delimiters_[keep].next = none;
            last_ = keep;
        }
    }

    size_t first() const {
        size_t d = last_;
        while (d != none && delimiters_[d].previous != none)
            d = delimiters_[d].previous;
        return d;
    }

    std::vector<InlineRun> runs() const {
        // Each style counts the spans open at a node: a difference at the first node and the end.
        std::vector<std::array<int, 3>> change(nodes_.size() + 1, {0, 0, 0});
        for (const Span& span : spans_) {
            const bool flags[3] = {span.emphasis, span.strong, span.strikethrough};
            for (int k = 0; k < 3; ++k)
                if (flags[k]) {
                    ++change[span.first][size_t(k)];
                    --change[span.end][size_t(k)];
                }
        }
        std::vector<InlineRun> out;
        std::array<int, 3> depth{0, 0, 0};
        for (size_t i = 0; i < nodes_.size(); ++i) {
            for (size_t k = 0; k < 3; ++k)
                depth[k] += change[i][k];
            const Node& node = nodes_[i];
            if (node.text.empty()) continue;
            InlineRun run{node.text, depth[0] > 0, depth[1] > 0, depth[2] > 0, node.code};
            if (!out.empty()) {
                InlineRun& last = out.back();
                if (last.emphasis == run.emphasis && last.strong == run.strong &&
                    last.strikethrough == run.strikethrough && last.code == run.code) {
                    last.text += run.text;
                    continue;
                }
            }
            out.push_back(std::move(run));
        }
        return out;
    }

    std::string_view s_;
    BacktickRuns backticks_;
    std::vector<size_t> parens_;
    std::vector<Node> nodes_;
    size_t open_ = none; // one past the node that plain text may still join, else none
    std::vector<Delimiter> delimiters_;
    size_t last_ = none; // the last delimiter not yet settled
    std::vector<Bracket> brackets_;
    size_t linksBelow_ = 0; // brackets at stack positions below this are inside a link: text
    std::vector<Span> spans_;
};

} // namespace

std::vector<InlineRun> parseInline(std::string_view text) {
    return Parser(text).parse();
}

} // namespace ostrilan::ui
