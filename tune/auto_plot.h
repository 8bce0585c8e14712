// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the --auto chart shows, pure: sigma against KP at the settings' KI
// with where the loop rings and the margin below it, and sigma against KI
// at the chosen KP; every text, range and mark. Drawn with QCustomPlot by
// src/charts (charts::drawAutoChart), into a window or a picture.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tuning/auto_search.h"

namespace tune {

// An axis' range; a logarithmic one from and to a 1, 2 or 5 × 10^k.
struct Axis {
    double lo = 0, hi = 1;
    bool log = false;
};

// One gain pair of a panel: its sigma over the runs that finished, and
// whether it rang.
struct PlotPoint {
    double gain = 0; // KP or KI
    double at = 0;   // where it is drawn: the gain, or the axis' left end for a KI of 0 (a log axis has no zero)
    Interval sigma;
    bool rang = false;
};

// What a band or a line across a panel marks.
enum class Mark { Rings, Margin, Chosen };

// A band across the panel from `from` to `to`, named at its foot.
struct PlotBand {
    Mark kind = Mark::Rings;
    double from = 0, to = 0;
    std::string name;
};

// A vertical line at `at`, named beside its top.
struct PlotLine {
    Mark kind = Mark::Chosen;
    double at = 0;
    std::string name;
};

// Sigma against one gain, the other held.
struct GainPanel {
    std::string title, gainName, sigmaName = "sigma, arcsec";
    Axis gainAxis, sigmaAxis;            // the sigma axis from zero over every mean and interval
    std::vector<PlotPoint> points;       // by gain
    std::vector<PlotBand> bands;         // in the order drawn
    std::vector<PlotLine> lines;         // top to bottom of their names
    std::optional<std::size_t> chosen;   // the point ringed: the recommended gains
    std::optional<std::size_t> settings; // the point labelled with settingsName
    std::string settingsName = "settings";
};

struct AutoPlot {
    std::string title;   // "controller A: ..."
    std::string verdict; // the recommendation line
    Gains file;
    std::optional<Gains> chosen;   // recommended; none without a recommendation
    std::optional<double> ku;      // rings from here on
    std::optional<double> ceiling; // margin × Ku, or margin × --kp-max

    GainPanel overKp;           // at the settings' KI
    std::int32_t kiPanelKp = 0; // the chosen KP, or the settings' without a choice
    GainPanel overKi;           // at that KP
};

AutoPlot autoPlot(char address, std::span<const PairRecord> pairs, const Findings& f, const AutoOptions& o,
                  const std::string& verdict);

} // namespace tune
