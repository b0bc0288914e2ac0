#pragma once
// Arithmetic on 0x00RRGGBB sRGB colours: WCAG 2.0 luminance and contrast, the channel blend, and
// the nudges that make text readable on a fill. Pure.
#include <cstdint>
#include <span>

namespace ostrilan::ui::Hex {

// Each channel a + (b − a) × t, rounded to the nearest integer, halves away from zero.
uint32_t blend(uint32_t a, uint32_t b, double t);

// WCAG 2.0 relative luminance (with its 0.03928 threshold), 0…1.
double luminance(uint32_t colour);

// (L1 + 0.05) / (L2 + 0.05) with L1 the larger luminance: 1…21, symmetric.
double contrast(uint32_t a, uint32_t b);

// Text on an accent: white when its contrast on the accent is at least that of 0x0A0A0A (a tie
// gives white), else 0x0A0A0A.
uint32_t readableText(uint32_t accent);

// The fill unchanged when `text` already reaches `target` on it; else the fill moved in 2 % steps
// toward black (for a light text) or white (for a dark one) until it does, at most 80 % of the way.
uint32_t readableFill(uint32_t fill, uint32_t text, double target);

// The first blend of `colour` toward `toward`, in 5 % steps, whose contrast on `background` reaches
// `minimum`; `toward` itself when none does.
uint32_t ensureContrast(uint32_t colour, uint32_t background, uint32_t toward, double minimum);

// The least blend of `colour` toward black (on light surfaces) or white (on dark ones), in 1 %
// steps, whose contrast on every one of `surfaces` reaches `minimum`; unchanged when it already
// does, the extreme itself when no blend does.
uint32_t readableOn(uint32_t colour, std::span<const uint32_t> surfaces, double minimum);

} // namespace ostrilan::ui::Hex
