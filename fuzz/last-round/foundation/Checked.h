#pragma once
// The last round's arithmetic, for fuzz/against-last-round: the kit's foundation/Checked.h with the
// sums of sizes and the times as the screens and the history did them before they were mended
// (plain + and -, which overflow, and a time cast to the clock's ticks unchecked). Put before the
// kit on the include path, it stands in for the kit's header in every file the targets compile.
#include <charconv>
#include <chrono>
#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <ratio>
#include <string_view>
#include <type_traits>
#include <utility>

namespace ostrilan::Checked {

// The whole text as a number in `base`: digits after a "-" for a signed type, or after a "+" when
// `plus` allows one; nothing when anything else is there or the value does not fit.
enum class Plus { refused, allowed };
template <std::integral T>
std::optional<T> number(std::string_view text, int base = 10, Plus plus = Plus::refused) {
    if (plus == Plus::allowed && text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    T value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// a + b, a - b and a × b, or nothing when the result does not fit in T.
template <std::integral T> std::optional<T> sum(T a, std::type_identity_t<T> b) {
    T result;
    if (__builtin_add_overflow(a, b, &result)) return std::nullopt;
    return result;
}
template <std::integral T> std::optional<T> difference(T a, std::type_identity_t<T> b) {
    T result;
    if (__builtin_sub_overflow(a, b, &result)) return std::nullopt;
    return result;
}
template <std::integral T> std::optional<T> product(T a, std::type_identity_t<T> b) {
    T result;
    if (__builtin_mul_overflow(a, b, &result)) return std::nullopt;
    return result;
}

// The last round's sums of sizes: no saturation (products were not at issue).
template <std::integral T> T saturatedSum(T a, std::type_identity_t<T> b) {
    return a + b;
}
template <std::integral T> T saturatedDifference(T a, std::type_identity_t<T> b) {
    return a - b;
}
template <std::integral T> T saturatedProduct(T a, std::type_identity_t<T> b) {
    if (auto result = product<T>(a, b)) return *result;
    return (a < 0) == (b < 0) ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
}

// `value` as a To, held at To's range where it lies beyond.
template <std::integral To, std::integral From> To saturatedCast(From value) {
    if (std::in_range<To>(value)) return To(value);
    return std::cmp_less(value, 0) ? std::numeric_limits<To>::min() : std::numeric_limits<To>::max();
}

// The last round's times: cast to the clock's ticks whatever they are.
template <typename Rep, typename Period>
std::optional<std::chrono::system_clock::time_point> date(std::chrono::duration<Rep, Period> sinceEpoch) {
    using Clock = std::chrono::system_clock;
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(sinceEpoch));
}

} // namespace ostrilan::Checked
