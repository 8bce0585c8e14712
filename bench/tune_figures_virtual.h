// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// tune_figures --virtual: the same figures from the tuning engine against the
// simulator library on a virtual clock, in seconds of CPU.

#include <cstdint>
#include <string>
#include <vector>

// The KP of the fine grid below a ceiling: geometric, about 1.3 apart, from
// an eighth of the ceiling up to it, ascending.
std::vector<std::int32_t> gridKp(int ceiling);
// The mean sigma of a pair's runs; NaN without one (printed as "nan").
double meanOrNan(const std::vector<double>& v);

int virtualFigures(const std::vector<std::string>& presets, int gridRuns, int confirmRuns);
