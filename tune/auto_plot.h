// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the --auto picture shows, pure: sigma against KP at the settings' KI
// with where the loop rings and the margin below it, and sigma against KI
// at the chosen KP. Drawn by pictures.* with QPainter.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "auto_search.h"
#include "plot_axes.h"

namespace tune {

// One gain pair of a panel: its sigma over the runs that finished, and
// whether it rang.
struct PlotPoint {
    double gain = 0; // KP or KI
    Interval sigma;
    bool rang = false;
};

struct AutoPlot {
    std::string title;   // "controller A: ..."
    std::string verdict; // the recommendation line
    Gains file;
    std::optional<Gains> chosen; // recommended; none without a recommendation

    // Top: sigma against KP at the settings' KI.
    std::vector<PlotPoint> overKp;
    std::optional<double> ku;      // rings from here on: shaded
    std::optional<double> ceiling; // margin × Ku, or margin × --kp-max
    Axis kpAxis, kpSigmaAxis;

    // Bottom: sigma against KI at the chosen KP (or the best measured).
    std::int32_t kiPanelKp = 0;
    std::vector<PlotPoint> overKi;
    Axis kiAxis, kiSigmaAxis;
};

AutoPlot autoPlot(char address, std::span<const PairRecord> pairs, const Findings& f, const AutoOptions& o,
                  const std::string& verdict);

} // namespace tune
