// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The axes of zarpo-tune's pictures, pure: where an axis starts and ends and
// where its labelled ticks go, on a linear or a logarithmic scale.

#include <string>
#include <vector>

namespace tune {

struct Axis {
    double lo = 0, hi = 1;
    bool log = false;
    std::vector<double> ticks; // labelled, from lo to hi
    // Where a value falls: 0 at lo, 1 at hi (outside for values outside).
    double fraction(double v) const;
};

// From lo to hi widened to whole steps of 1, 2 or 5 × 10^k, with about
// `want` ticks. An empty range is widened around its value.
Axis linearAxis(double lo, double hi, int want = 6);

// From lo to hi (both above zero) widened to the 1, 2 or 5 × 10^k around
// them, with ticks at 1, 2 and 5 × 10^k (only at 10^k over many decades).
Axis logAxis(double lo, double hi);

// The shortest text that tells a tick: "0.5", "20", "1e+06"; always a point.
std::string tickText(double v);

// `v` through a printf format ("%.2f"), with a decimal point whatever the
// locale: the numbers of zarpo-tune's texts and pictures are data.
std::string pointed(const char* format, double v);

} // namespace tune
