// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot_axes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tune {

namespace {

// The 1, 2, 5 × 10^k step nearest above `raw`.
double niceStep(double raw)
{
    // For raw 0.63, p is 0.1 and none of 0.1, 0.2 or 0.5 reaches it, so 10 × p (1) is returned.
    // The 1e-9 slack keeps a raw that is already a nice step, computed a hair high, from moving up
    // a step.
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * p >= raw * (1 - 1e-9)) return m * p;
    return 10 * p;
}

// The 1, 2, 5 × 10^k at or below v (down) or at or above it (up).
double niceBound(double v, bool up)
{
    const double p = std::pow(10.0, std::floor(std::log10(v)));
    const double m[] = {1, 2, 5, 10};
    if (up) {
        for (double k : m)
            if (k * p >= v * (1 - 1e-9)) return k * p;
        return 10 * p;
    }
    // Going down takes the largest of 10p, 5p, 2p and p that is not above v, so 370 gives 200; p
    // itself is never above v.
    for (int i = 3; i >= 0; --i)
        if (m[i] * p <= v * (1 + 1e-9)) return m[i] * p;
    return p;
}

} // namespace

double Axis::fraction(double v) const
{
    if (log) return (std::log10(v) - std::log10(lo)) / (std::log10(hi) - std::log10(lo));
    return (v - lo) / (hi - lo);
}

Axis linearAxis(double lo, double hi, int want)
{
    if (!std::isfinite(lo) || !std::isfinite(hi)) lo = 0, hi = 1;
    if (hi < lo) std::swap(lo, hi);
    // A range too narrow to step is padded by half its value on each side, so 4..4 becomes 2..6
    // and 0..0 becomes -1..1.
    if (hi - lo < 1e-12 * std::max(1.0, std::abs(hi))) {
        const double pad = lo == 0 ? 1 : std::abs(lo) / 2;
        lo -= pad;
        hi += pad;
    }
    // A want below 1 counts as 1. For 0.3..4.1 with a want of 6, raw is 0.63 and the step is 1,
    // giving an axis of 0..5 with six ticks.
    const double step = niceStep((hi - lo) / std::max(1, want));
    Axis a;
    a.lo = std::floor(lo / step + 1e-9) * step;
    a.hi = std::ceil(hi / step - 1e-9) * step;
    const int n = int(std::lround((a.hi - a.lo) / step));
    for (int i = 0; i <= n; ++i) {
        const double t = a.lo + i * step;
        // A tick meant as zero but left with a rounding residue is snapped to 0, so it is labelled
        // "0".
        a.ticks.push_back(std::abs(t) < step * 1e-9 ? 0.0 : t);
    }
    return a;
}

Axis logAxis(double lo, double hi)
{
    if (!(lo > 0) || !std::isfinite(lo)) lo = 1;
    if (!(hi > 0) || !std::isfinite(hi)) hi = lo * 10;
    if (hi < lo) std::swap(lo, hi);
    // A range under a factor of 1.5 is widened by 1.5 each way, so 2..2 becomes 1.33..3 and then
    // 1..5.
    if (hi < lo * 1.5) {
        lo /= 1.5;
        hi *= 1.5;
    }
    Axis a;
    a.log = true;
    a.lo = niceBound(lo, false);
    a.hi = niceBound(hi, true);
    const bool many = std::log10(a.hi / a.lo) > 4; // 1, 2, 5 would crowd: decades only, ends on them
    if (many) {
        a.lo = std::pow(10.0, std::floor(std::log10(a.lo) + 1e-9));
        a.hi = std::pow(10.0, std::ceil(std::log10(a.hi) - 1e-9));
    }
    // Ticks start from the decade of lo, so 0.2..50 gives 0.2, 0.5, 1, 2, 5, 10, 20 and 50.
    for (double p = std::pow(10.0, std::floor(std::log10(a.lo))); p <= a.hi * (1 + 1e-9); p *= 10)
        for (double m : {1.0, 2.0, 5.0}) {
            if (many && m != 1) continue;
            const double t = m * p;
            if (t >= a.lo * (1 - 1e-9) && t <= a.hi * (1 + 1e-9)) a.ticks.push_back(t);
        }
    return a;
}

std::string pointed(const char* format, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    std::string s = buf;
    for (char& c : s)
        if (c == ',') c = '.'; // printf follows LC_NUMERIC
    return s;
}

std::string tickText(double v)
{
    return pointed(v != 0 && (std::abs(v) >= 1e6 || std::abs(v) < 1e-3) ? "%.0e" : "%.6g", v);
}

} // namespace tune
