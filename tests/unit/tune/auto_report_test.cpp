// SPDX-License-Identifier: GPL-3.0-or-later
// What --auto tells: its plan, its progress, the recommendation line, the
// CSV, and what the picture shows.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "auto_plot.h"
#include "auto_report.h"
#include "options.h"

namespace {

using namespace tune;

// Builds the interval the report prints from a list of per-run sigmas through meanInterval, so
// each row below reads as the runs behind it; an empty list is allowed and prints as "-".
Interval over(std::vector<double> v) { return meanInterval(v); }

TEST(AutoReport, ThePlanSaysWhatItWillDoAndHowLongItMayTake)
{
    Options o;
    o.kpMax = 150;
    o.maxRuns = 12;
    o.maxMinutes = 3;
    o.addresses = {1, 2};
    // The addresses 1 and 2 are named A and B, and {7, 20} are the gains the search starts from.
    const std::string plan = planText(o, {7, 20});
    EXPECT_NE(plan.find("controllers A and B in turn, from KP 7 KI 20"), std::string::npos) << plan;
    EXPECT_NE(plan.find("never above KP 150"), std::string::npos) << plan;
    EXPECT_NE(plan.find("0.50 x the KP that rings, then KI around 20"), std::string::npos) << plan;
    // 12 runs of 20 s would take 4 min, but 3 min is the limit.
    EXPECT_NE(plan.find("at most 12 runs and 3 min per controller"), std::string::npos) << plan;
    // Each controller gets the same 3-minute limit, so with two addresses the whole plan is 2 × 3
    // = 6 minutes.
    EXPECT_NE(plan.find("up to 3 min per controller, 6 min in all"), std::string::npos) << plan;
}

TEST(AutoReport, IntervalsShowTheDecimalsTheirWidthNeeds)
{
    struct Row {
        Interval i;
        const char* text;
    };
    // The decimals follow the half-width: 0.05 needs two and 0.0002 needs four. A single run has
    // no width, so it says "one run" instead of showing ±. Two runs a whole unit apart give a
    // half-width above their mean, still printed with two decimals.
    const Row rows[] = {
        {over({}), "-"},
        {over({0.31}), "0.31 (one run)"},
        {over({0.30, 0.32, 0.28}), "0.30 \u00b1 0.05"},
        {over({0.2301, 0.2302, 0.2303}), "0.2302 \u00b1 0.0002"},
        {over({1.5, 2.5}), "2.00 \u00b1 6.35"},
    };
    for (const Row& r : rows) EXPECT_EQ(intervalText(r.i), r.text);
}

TEST(AutoReport, TheRecommendationLineSaysHowSureItIs)
{
    AutoOptions o;
    o.file = {7, 20};
    Findings f;
    f.ku = 52;
    f.stable = 40;
    f.ceiling = 26;
    f.fileSafe = true;
    f.fileSigma = over({0.30, 0.32, 0.31});
    Recommendation r;
    r.best = r.gains = {22, 20};
    r.bestSigma = r.sigma = over({0.22, 0.24, 0.23});
    f.recommendation = r;
    // The margin is Ku over the recommended KP: 52 / 22 = 2.36, printed as 2.4. 300 seconds print
    // as "5 min", while 42 below prints as "42 s". The file's interval comes from fileSigma and
    // the recommendation's from sigma.
    EXPECT_EQ(recommendationLine('A', f, o, 14, 300),
              "A: recommended KP 22 KI 20: sigma 0.23 \u00b1 0.02 arcsec (file's KP 7 KI 20: 0.31 \u00b1 0.02); "
              "rings from KP 52; margin 2.4; 14 runs, 5 min");

    // With keepFile set, the line leads with the file's gains and their sigma, and the best pair
    // moves into a clause of its own. The margin is then taken on the kept KP: 52 / 7 = 7.43,
    // printed as 7.4.
    Findings keep = f;
    keep.recommendation->keepFile = true;
    keep.recommendation->gains = o.file;
    keep.recommendation->sigma = *f.fileSigma;
    EXPECT_EQ(recommendationLine('B', keep, o, 16, 42),
              "B: keep the file's KP 7 KI 20: sigma 0.31 \u00b1 0.02 arcsec; the best, KP 22 KI 20 (0.23 \u00b1 0.02), "
              "cannot be told apart from it; rings from KP 52; margin 7.4; 16 runs, 42 s");

    // Without a Ku the line falls back to the KP passed as the fifth argument: it did not ring up
    // to 200, and 200 / 22 = 9.09 gives "margin over 9.1".
    Findings never = f;
    never.ku.reset();
    EXPECT_NE(recommendationLine('A', never, o, 9, 200).find("did not ring up to KP 200; margin over 9.1"),
              std::string::npos);

    // With the file's gains unsafe and no sigma of their own, the parenthesis names the safe
    // ceiling, 26, in place of a figure.
    Findings hot = f;
    hot.fileSafe = false;
    hot.fileSigma.reset();
    EXPECT_NE(recommendationLine('A', hot, o, 9, 200)
                  .find("(file's KP 7 KI 20: rang or gave no figure, above the "
                        "safe ceiling KP 26)"),
              std::string::npos);

    Findings none;
    none.trouble = "the loop rings even at KP 1";
    EXPECT_EQ(recommendationLine('C', none, o, 3, 30),
              "C: no recommendation: the loop rings even at KP 1; 3 runs, 30 s");
}

TEST(AutoReport, ProgressAndCsvNameTheController)
{
    RunResult r;
    r.gains = {28, 20};
    r.outcome = Outcome::Unstable;
    r.reason = "error 28.0 arcsec from the mean";
    r.seconds = 0.6;
    r.restored = {14, 20};
    EXPECT_EQ(autoProgressLine('A', 3, 16, Phase::Ceiling, r),
              "A: run 3 of at most 16, finding where the loop rings: KP 28 KI 20: unstable (error 28.0 arcsec from "
              "the mean), stopped after 0.6 s; back to KP 14 KI 20");

    RunResult done;
    done.gains = {7, 20};
    done.stats.n = 88;
    done.stats.sigma = 0.3;
    const std::vector<AddressedRun> runs{{1, done}, {2, r}};
    const std::string csv = autoRunsCsv(runs);
    const std::string grid = runsCsv(std::vector<RunResult>{done, r});
    // The grid's CSV, the controller's number in front of every line.
    std::string expected;
    // The header gets "address" and each data row gets the running line count. This matches the
    // controllers only because the runs sit at addresses 1 and 2 in that order. Each substring
    // keeps its newline, and a last line without one is not copied.
    int line = 0;
    for (std::size_t at = 0, nl; (nl = grid.find('\n', at)) != std::string::npos; at = nl + 1, ++line)
        expected += (line == 0 ? std::string("address") : std::to_string(line)) + "," + grid.substr(at, nl - at + 1);
    EXPECT_EQ(csv, expected);
}

TEST(AutoPlotData, PanelsHoldThePairsOfTheirGainAndTheMarks)
{
    AutoOptions o;
    o.file = {7, 20};
    auto pair = [](Gains g, std::vector<double> s, int unstable = 0) {
        PairRecord p;
        p.gains = g;
        p.sigmas = std::move(s);
        p.unstable = unstable;
        return p;
    };
    // The KP panel takes the KI 20 pairs. {3, 20} has neither sigmas nor a ring, so it is left
    // out, while {28, 20} and {20, 20} are kept as rang. The KI panel takes the pairs at KP 10.
    const std::vector<PairRecord> pairs = {
        pair({7, 20}, {0.31, 0.30}),        pair({14, 20}, {0.25}), pair({28, 20}, {}, 1),  pair({20, 20}, {}, 1),
        pair({10, 20}, {0.26, 0.25, 0.27}), pair({10, 10}, {0.28}), pair({10, 40}, {0.29}), pair({3, 20}, {}),
    };
    Findings f;
    f.ku = 20;
    f.ceiling = 10;
    Recommendation r;
    r.gains = r.best = {10, 20};
    f.recommendation = r;
    const AutoPlot a = autoPlot('A', pairs, f, o, "A: recommended KP 10 KI 20");

    std::vector<double> kps, kis;
    for (const PlotPoint& p : a.overKp.points) kps.push_back(p.gain);
    for (const PlotPoint& p : a.overKi.points) kis.push_back(p.gain);
    // At KI 20, by KP; a pair without a run that finished or rang is left out.
    EXPECT_EQ(kps, (std::vector<double>{7, 10, 14, 20, 28}));
    EXPECT_TRUE(a.overKp.points[3].rang && a.overKp.points[4].rang);
    EXPECT_EQ(a.overKp.points[1].sigma.n, 3);
    EXPECT_EQ(a.kiPanelKp, 10);
    EXPECT_EQ(kis, (std::vector<double>{10, 20, 40}));
    EXPECT_EQ(a.ku, 20);
    EXPECT_EQ(a.ceiling, 10);
    // The axes hold every point, the marks, and every interval; a gain axis
    // is logarithmic and ends on a 1, 2 or 5 x 10^k.
    EXPECT_TRUE(a.overKp.gainAxis.log);
    // The gains and marks span KP 7 to 28 and KI 10 to 40; both axes round out to 5 and 50, values
    // of the 5 × 10^k form.
    EXPECT_DOUBLE_EQ(a.overKp.gainAxis.lo, 5);
    EXPECT_DOUBLE_EQ(a.overKp.gainAxis.hi, 50);
    EXPECT_DOUBLE_EQ(a.overKi.gainAxis.lo, 5);
    EXPECT_DOUBLE_EQ(a.overKi.gainAxis.hi, 50);
    EXPECT_EQ(a.overKp.sigmaAxis.lo, 0);
    EXPECT_GE(a.overKp.sigmaAxis.hi, a.overKp.points[0].sigma.mean + *a.overKp.points[0].sigma.half);
    EXPECT_NE(a.title.find("controller A"), std::string::npos);

    // The marks: where it rings and the margin below it shaded, each line
    // named; the chosen pair ringed in both panels, the settings' named.
    ASSERT_EQ(a.overKp.bands.size(), 2u);
    EXPECT_EQ(a.overKp.bands[0].kind, Mark::Rings);
    EXPECT_EQ(a.overKp.bands[0].from, 20);
    // The ringing band runs from Ku to the right end of the axis; the margin band fills from the
    // ceiling, 10, up to Ku, 20.
    EXPECT_EQ(a.overKp.bands[0].to, a.overKp.gainAxis.hi);
    EXPECT_EQ(a.overKp.bands[1].kind, Mark::Margin);
    EXPECT_EQ(a.overKp.bands[1].from, 10);
    EXPECT_EQ(a.overKp.bands[1].to, 20);
    std::vector<std::string> names;
    for (const PlotLine& l : a.overKp.lines) names.push_back(l.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Ku = KP 20", "margin x Ku = KP 10", "chosen KP 10"}));
    ASSERT_TRUE(a.overKp.chosen && a.overKp.settings);
    EXPECT_EQ(a.overKp.points[*a.overKp.chosen].gain, 10);
    EXPECT_EQ(a.overKp.points[*a.overKp.settings].gain, 7);
    ASSERT_TRUE(a.overKi.chosen);
    EXPECT_EQ(a.overKi.points[*a.overKi.chosen].gain, 20);
    ASSERT_EQ(a.overKi.lines.size(), 1u);
    EXPECT_EQ(a.overKi.lines[0].name, "chosen KI 20");

    // A KI of 0 has no place on a logarithmic axis: it is drawn at the left end.
    std::vector<PairRecord> withZero = pairs;
    withZero.push_back(pair({10, 0}, {0.4}));
    const AutoPlot z = autoPlot('A', withZero, f, o, "");
    ASSERT_EQ(z.overKi.points.front().gain, 0);
    // A point's at is where it is drawn and its gain is its value, so a KI of 0 keeps gain 0 but
    // sits at the axis's positive lower end.
    EXPECT_EQ(z.overKi.points.front().at, z.overKi.gainAxis.lo);
    EXPECT_GT(z.overKi.gainAxis.lo, 0);
}

} // namespace
