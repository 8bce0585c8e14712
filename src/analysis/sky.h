// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sky's clock and the one tracking error every figure is taken from.

namespace analysis {

// The length of a sidereal day in seconds: one turn of the sky. (The
// drive-train calculators keep the form's own 86164.0999 in their figures.)
inline constexpr double kSiderealDayS = 86164.0905;
// The sky turns 15 arcseconds in one second of sidereal time.
inline constexpr double kArcsecPerSecond = 15;

// The tracking error in arcseconds of a motor `stepsAhead` steps ahead of
// the sidereal count (its position less the count), at `sidSpeed` steps per
// second of sidereal time. Positive: the motor leads the sky.
inline double trackingErrorArcsec(double stepsAhead, double sidSpeed)
{
    return stepsAhead * kArcsecPerSecond / sidSpeed;
}

} // namespace analysis
