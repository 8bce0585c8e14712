// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// tune_figures --virtual: the same figures from the tuning engine against the
// simulator library on a virtual clock, in seconds of CPU.

#include <string>
#include <vector>

int virtualFigures(const std::vector<std::string>& presets, int gridRuns, int confirmRuns);
