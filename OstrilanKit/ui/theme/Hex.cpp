/*
 * Splits packed colours into 8-bit channels to blend them and to measure luminance and contrast.
 * The nudging functions share one scheme: each blends afresh from the original colour by a growing
 * fraction, then measures the rounded result, so channel rounding does not pile up from step to
 * step.
 */
#include "ui/theme/Hex.h"

#include <algorithm>
#include <cmath>

namespace ostrilan::ui::Hex {

namespace {

int channel(uint32_t colour, int shift) {
    return int((colour >> shift) & 0xFF);
}

double linear(int c) {
    const double s = c / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

} // namespace

uint32_t blend(uint32_t a, uint32_t b, double t) {
    uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const double start = channel(a, shift);
        // From 0x00 to 0xFF at t = 0.5 this gives 127.5, hence 128. A t outside 0…1 can overshoot,
        // and the clamp below keeps that out of the neighbouring channels.
        const double v = std::round(start + (channel(b, shift) - start) * t); // halves away from zero
        out |= uint32_t(std::clamp(v, 0.0, 255.0)) << shift;
    }
    return out;
}

double luminance(uint32_t colour) {
    return 0.2126 * linear(channel(colour, 16)) + 0.7152 * linear(channel(colour, 8)) +
           0.0722 * linear(channel(colour, 0));
}

double contrast(uint32_t a, uint32_t b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

uint32_t readableText(uint32_t accent) {
    return contrast(accent, 0xFFFFFF) >= contrast(accent, 0x0A0A0A) ? 0xFFFFFF : 0x0A0A0A;
}

uint32_t readableFill(uint32_t fill, uint32_t text, double target) {
    if (contrast(fill, text) >= target) return fill;
    const uint32_t direction = luminance(text) > 0.5 ? 0x000000 : 0xFFFFFF;
    double f = 0;
    uint32_t current = fill;
    for (;;) {
        if (contrast(current, text) >= target) return current;
        f += 0.02;
        current = blend(fill, direction, std::min(f, 1.0));
        // The capped blend goes back unmeasured, so the result may still miss the target.
        if (!(f < 0.8)) return current;
    }
}

uint32_t ensureContrast(uint32_t colour, uint32_t background, uint32_t toward, double minimum) {
    double f = 0;
    uint32_t current = colour;
    for (;;) {
        if (contrast(current, background) >= minimum) return current;
        f += 0.05;
        // Repeated adding can carry f slightly past 1; the cap makes the last blend exactly
        // `toward`.
        current = blend(colour, toward, std::min(f, 1.0));
        if (!(f < 1.0)) return current;
    }
}

uint32_t readableOn(uint32_t colour, std::span<const uint32_t> surfaces, double minimum) {
    if (surfaces.empty()) return colour;
    double light = 0;
    for (const uint32_t surface : surfaces)
        light += luminance(surface);
    // Near luminance 0.18 black and white contrast about equally: 0.23 / 0.05 = 4.6 against 1.05 /
    // 0.23 ≈ 4.57.
    const uint32_t toward = light / double(surfaces.size()) > 0.18 ? 0x000000 : 0xFFFFFF;
    auto reaches = [&](uint32_t c) {
        for (const uint32_t surface : surfaces)
            if (contrast(c, surface) < minimum) return false;
        return true;
    };
    for (int step = 0; step < 100; ++step) {
        const uint32_t current = blend(colour, toward, step / 100.0);
        if (reaches(current)) return current;
    }
    return toward;
}

} // namespace ostrilan::ui::Hex
