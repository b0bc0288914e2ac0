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

std::optional<Uuid> Uuid::fromString(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Uuid id;
    int byte = 0;
    for (size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        id.bytes[byte++] = uint8_t(hi << 4 | lo);
        i += 2;
    }
    return id;
}

} // namespace ostrilan
