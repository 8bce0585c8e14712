// SPDX-License-Identifier: GPL-3.0-or-later
// The drive train's periods, the names of the components found near them, and
// the texts of a spectrum.

#include "analysis/spectrum.h"

#include <cmath>

#include "analysis/sky.h"
#include "analysis/statistics.h"
#include "settings/numbers.h"

namespace analysis {

namespace {

// Decimals are counted after the point, so the digits shown grow with the number's size;
// periodText picks the count so that the total stays near four.
std::string fixed(double v, int decimals) { return settings::formatPoint(v, decimals); }

// Callers pass harmonic numbers from 2 up, so 1 needs no case. Every other number takes "th".
std::string ordinal(int n)
{
    switch (n) {
    case 2: return "2nd";
    case 3: return "3rd";
    default: return std::to_string(n) + "th";
    }
}

// About four significant digits, whatever the period.
std::string periodText(double p)
{
    // For 7.14285 this gives 3 decimals, so "7.143"; for 120.53 it gives 2, so "120.53"; for
    // 1436.2 it gives 0, so "1436".
    const int decimals = p < 10 ? 3 : p < 100 ? 2 : p < 1000 ? 1 : 0;
    return fixed(p, decimals);
}

std::string padLeft(std::string s, std::size_t width)
{
    // A string already at or past `width` comes back unchanged rather than cut, so one long field
    // shifts the rest of its table line.
    return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

// An unnamed component adds nothing, so the text never shows empty parentheses.
std::string withName(const PeriodicComponent& c) { return c.name.empty() ? std::string() : " (" + c.name + ")"; }

} // namespace

// A part is added only when its figures are finite and above zero. The belt tooth needs the worm
// and cogging needs the motor, since each is its parent's period divided by a tooth or cog count.
// For example, 144 worm teeth and 3 belt teeth give kSiderealDayS / 144 and a third of that.
std::vector<ExpectedPeriod> expectedPeriods(const DriveTrain& train)
{
    struct Part {
        double periodS;
        const char* name;
        const char* harmonicOf;
    };
    std::vector<Part> parts;
    if (finitePositive(train.wormTeeth)) {
        const double worm = kSiderealDayS / train.wormTeeth;
        parts.push_back({worm, "worm turn", "the worm turn"});
        if (finitePositive(train.beltTeeth)) parts.push_back({worm / train.beltTeeth, "belt tooth", "the belt tooth"});
    }
    if (finitePositive(train.countsPerMotorTurn) && finitePositive(train.sidSpeed)) {
        // Counts per motor turn divided by counts per second gives seconds per motor turn.
        const double motor = train.countsPerMotorTurn / train.sidSpeed;
        parts.push_back({motor, "motor turn", "the motor turn"});
        if (finitePositive(train.cogsPerTurn)) parts.push_back({motor / train.cogsPerTurn, "cogging", "cogging"});
    }
    std::vector<ExpectedPeriod> out;
    // Fundamentals first: of two periods equally near, the fundamental names it.
    for (const Part& p : parts) out.push_back({p.periodS, p.name});
    // After the fundamentals, entries are ordered by harmonic number and, within one number, in
    // the parts' order. Each part's h-th harmonic has 1/h of its period.
    for (int h = 2; h <= kDriveHarmonics; ++h)
        for (const Part& p : parts) out.push_back({p.periodS / h, ordinal(h) + " harmonic of " + p.harmonicOf});
    return out;
}

void nameComponents(TrackingSpectrum& s, const DriveTrain& train)
{
    const std::vector<ExpectedPeriod> expected = expectedPeriods(train);
    // The offset is relative, so the tolerance scales with the period. The first expected period
    // within the tolerance is taken, and a later one replaces it only when strictly nearer. On a
    // tie the earlier entry keeps the name, so a fundamental wins over an equal harmonic.
    const auto name = [&](PeriodicComponent& c) {
        // Clearing first keeps a name from an earlier train off a component that now matches
        // nothing.
        c.name.clear();
        double nearest = kNamingTolerance;
        for (const ExpectedPeriod& e : expected) {
            const double off = std::abs(c.periodS / e.periodS - 1);
            if (off <= nearest && (c.name.empty() || off < nearest)) {
                nearest = off;
                c.name = e.name;
            }
        }
    };
    for (PeriodicComponent& c : s.components) name(c);
    for (PeriodicComponent& c : s.slower) name(c);
    // This is true whenever the train gave any expected period, even when no component matched
    // one.
    s.named = !expected.empty();
}

CalculatorTrain driveTrainFromDcCalculator(double teethNum, double teethAdv, double reductor, double gears,
                                           double counts, double sidSpeed)
{
    CalculatorTrain out;
    // Any zero, negative or non-finite field leaves `usable` false and explains why in the note.
    if (!finitePositive(teethNum) || !finitePositive(teethAdv) || !finitePositive(reductor) || !finitePositive(gears) ||
        !finitePositive(counts) || !finitePositive(sidSpeed)) {
        out.note = "The DC motor calculator's fields make no drive train: the periods are not named.";
        return out;
    }
    // The product is the counts over one sidereal day of the train. Dividing by the day gives
    // counts per second, to set against the record's sidSpeed.
    const double calculated = counts * teethNum * reductor * gears / teethAdv / kSiderealDayS;
    // The negated test also rejects a NaN ratio. For example, 100.5 against 100 is off by 0.005
    // and kept; 102 is off by 0.02 and refused.
    if (!(std::abs(calculated / sidSpeed - 1) <= 0.01)) {
        out.note = "The DC motor calculator's drive train tracks at " + fixed(calculated, 3) +
                   " counts/s, not at the record's " + fixed(sidSpeed, 3) +
                   ": it is not this mount's, and the periods are not named.";
        return out;
    }
    out.usable = true;
    // Only the worm and motor figures are set here, so expectedPeriods names no belt or cogging
    // periods for this train.
    out.train.wormTeeth = teethNum / teethAdv;
    out.train.countsPerMotorTurn = counts;
    out.train.sidSpeed = sidSpeed;
    out.note = "Names from the DC motor calculator: a worm turn every " +
               periodText(kSiderealDayS / out.train.wormTeeth) + " s, a motor turn every " +
               periodText(counts / sidSpeed) + " s; belt and cogging are not known there.";
    return out;
}

std::string spectrumSummary(const TrackingSpectrum& s)
{
    // A problem text stands in for every figure.
    if (!s.problem.empty()) return s.problem;
    std::string text = "Drift " + fixed(s.driftArcsecPerMin, 3) + " arcsec/min; without it RMS " +
                       fixed(s.detrended.sigma, 3) + " arcsec, peak to peak " + fixed(s.detrended.peakToPeak(), 3) +
                       " arcsec (" + std::to_string(s.samples) + " samples over " + fixed(s.durationS, 1) + " s).";
    // The sentence on left-out samples appears only when some were excluded.
    if (s.samplesLeftOut > 0)
        text += " " + std::to_string(s.samplesLeftOut) +
                " samples not tracking or of other segments (another activation, a reset, a silent line) left out.";
    return text;
}

std::string floorVerdict(const TrackingSpectrum& s)
{
    if (!s.problem.empty()) return s.problem;
    const std::string floor = fixed(s.noiseFloor, 3) + " arcsec";
    const std::string factor = fixed(kSpectrumDetection, 0);
    if (s.components.empty())
        return "No periodic component above the noise floor of " + floor + " (a component must reach " + factor +
               " times it): the error is noise, not the drive train.";
    // The period range is told only when components were found.
    return "Periods from " + periodText(s.shortestPeriodS) + " to " + periodText(s.longestPeriodS) +
           " s; listed: components at least " + factor + " times the noise floor (median " + floor + ").";
}

std::string encoderNote()
{
    return "The encoder sits on the motor: this is the error the motor control leaves, not the sky error of the "
           "worm's own eccentricity.";
}

std::vector<std::string> componentTable(const TrackingSpectrum& s)
{
    // When there is a problem, only the problem is shown: no verdict and no encoder note.
    if (!s.problem.empty()) return {s.problem};
    std::vector<std::string> lines;
    // With no components the header is left out and the verdict line alone stands for the table.
    if (s.components.empty()) {
        lines.push_back(floorVerdict(s));
    } else {
        lines.push_back("  period (s)  amplitude (arcsec)  source");
        for (const PeriodicComponent& c : s.components)
            lines.push_back(padLeft(periodText(c.periodS), 12) + padLeft(fixed(c.amplitude, 3), 20) + "  " +
                            (c.name.empty() ? "-" : c.name));
        lines.push_back(floorVerdict(s));
    }
    for (const PeriodicComponent& c : s.slower)
        lines.push_back("Slower than a third of the record: about " + periodText(c.periodS) + " s, " +
                        fixed(c.amplitude, 3) + " arcsec" + withName(c) + "; record at least " +
                        fixed(std::ceil(3 * c.periodS), 0) + " s to measure it.");
    if (!s.named) lines.push_back("No drive train given: the periods are not named.");
    lines.push_back(encoderNote());
    return lines;
}

} // namespace analysis
