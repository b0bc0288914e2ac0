#include "foundation/Uuid.h"

#include <pthread.h>

#include <atomic>
#include <random>

namespace ostrilan {

namespace {
std::atomic<unsigned> forks{0};
}

Uuid Uuid::random() {
    auto seeded = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    };
    thread_local std::mt19937_64 engine = seeded();
    // A forked process starts with its parent's state: seeded afresh, it never repeats its ids. The
    // fork is noticed through a count the child bumps, not a process-id system call for every id.
    static const bool watching = [] {
        ::pthread_atfork(nullptr, nullptr, [] { forks.fetch_add(1, std::memory_order_relaxed); });
        return true;
    }();
    (void)watching;
    thread_local unsigned seededAt = forks.load(std::memory_order_relaxed);
    if (unsigned now = forks.load(std::memory_order_relaxed); now != seededAt) {
        seededAt = now;
        engine = seeded();
    }
    Uuid id;
    uint64_t a = engine(), b = engine();
    for (int i = 0; i < 8; ++i) {
        id.bytes[i] = uint8_t(a >> (8 * i));
        id.bytes[8 + i] = uint8_t(b >> (8 * i));
    }
    id.bytes[6] = uint8_t((id.bytes[6] & 0x0F) | 0x40);
    id.bytes[8] = uint8_t((id.bytes[8] & 0x3F) | 0x80);
    return id;
}

std::string Uuid::toString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0xF]);
    }
    return out;
}

namespace {
// Each character's value as a hex digit, or -1.
struct HexDigits {
    int8_t value[256] = {};
    constexpr HexDigits() {
        for (int c = 0; c < 256; ++c)
            value[c] = c >= '0' && c <= '9'   ? int8_t(c - '0')
                       : c >= 'a' && c <= 'f' ? int8_t(c - 'a' + 10)
                       : c >= 'A' && c <= 'F' ? int8_t(c - 'A' + 10)
                                              : int8_t(-1);
    }
};
constexpr HexDigits hexDigits;
} // namespace

std::optional<Uuid> Uuid::fromString(std::string_view text) {
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    // Where each byte's two digits start: 8-4-4-4-12 with the dashes between.
    static constexpr uint8_t starts[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
    Uuid id;
    for (int byte = 0; byte < 16; ++byte) {
        int hi = hexDigits.value[static_cast<unsigned char>(text[starts[byte]])];
        int lo = hexDigits.value[static_cast<unsigned char>(text[starts[byte] + 1])];
        if ((hi | lo) < 0) return std::nullopt;
        id.bytes[size_t(byte)] = uint8_t(hi << 4 | lo);
    }
    return id;
}

} // namespace ostrilan
