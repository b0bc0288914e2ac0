#pragma once
// Numbers read from text other programs write, and arithmetic on them, without undefined behaviour:
// a number that does not fit reads as none, a sum or product past the type's range either reads as
// none or stops at the range's end, and a date the clock cannot hold (about 1678 to 2262) reads as
// none.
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

// The same, stopping at the end of T's range the true result lies beyond.
template <std::integral T> T saturatedSum(T a, std::type_identity_t<T> b) {
    if (auto result = sum<T>(a, b)) return *result;
    return b > 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
}
template <std::integral T> T saturatedDifference(T a, std::type_identity_t<T> b) {
    if (auto result = difference<T>(a, b)) return *result;
    return b < 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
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

// The date `sinceEpoch` after 1970, or nothing when the system clock cannot hold it.
template <typename Rep, typename Period>
std::optional<std::chrono::system_clock::time_point> date(std::chrono::duration<Rep, Period> sinceEpoch) {
    using Clock = std::chrono::system_clock;
    using Tick = Clock::duration;
    if constexpr (std::is_floating_point_v<Rep>) {
        const double ticks = std::chrono::duration<double, Tick::period>(sinceEpoch).count();
        constexpr double limit = 0x1p63; // 2^63: the first tick count past the clock's range
        if (!std::isfinite(ticks) || ticks <= -limit || ticks >= limit) return std::nullopt;
        return Clock::time_point(Tick(Tick::rep(ticks)));
    } else {
        using Scale = std::ratio_divide<Period, Tick::period>;
        static_assert(Scale::num == 1 || Scale::den == 1,
                      "a period the clock's tick divides or is divided by");
        if (!std::in_range<Tick::rep>(sinceEpoch.count())) return std::nullopt;
        const auto count = static_cast<Tick::rep>(sinceEpoch.count());
        if constexpr (Scale::den == 1) {
            auto ticks = product<Tick::rep>(count, Tick::rep(Scale::num));
            if (!ticks) return std::nullopt;
            return Clock::time_point(Tick(*ticks));
        } else {
            return Clock::time_point(Tick(count / Tick::rep(Scale::den)));
        }
    }
}

} // namespace ostrilan::Checked
