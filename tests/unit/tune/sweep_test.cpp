// SPDX-License-Identifier: GPL-3.0-or-later
// The sweep's decisions: a tracking test fed poll by poll, the results of the
// runs and the table they make.

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tuning/sweep.h"

namespace {

using namespace tune;
using controller::readReplyStrictly;

// Builds a reply from address A in the shape readReplyStrictly takes for this controller, with sid
// and pos rounded to whole counts; reply('T', 4.0, 3.0) gives "A0T014A3B512C#".
std::string reply(char state, double sid, double pos)
{
    return std::string("A0") + state + "01" + std::to_string(std::llround(sid)) + "A" +
           std::to_string(std::llround(pos)) + "B512C#";
}

// Feeds a tracking test at S = 40 steps/s, one accepted reply per 0.1 s (4
// sidereal steps), the motor one step ahead or behind the sky by turns once
// the move has gone out. `extra` is called before every good reply and may
// feed replies of its own. Returns the number of polls.
template <class Extra>
int feed(TrackingRun& run, double& now, Extra&& extra)
{
    int polls = 0;
    // Ends as soon as the run reaches an outcome; the 1000-poll cap only keeps a run that never
    // ends from looping forever.
    for (int i = 0; !run.outcome() && i < 1000; ++i) {
        // extra goes first so it can inject replies of its own, and it may end the run itself (a
        // halt), which is why the outcome is checked again before the good reply.
        extra(i);
        if (run.outcome()) break;
        // Four sidereal counts per 0.1 s poll is the 40 counts/s the run was built with.
        const double sid = 4.0 * i;
        // Polls 0 to 5 track exactly; from poll 6 the position sits 300 counts off sid and
        // alternates one count either side, an error of ±15/40 = ±0.375 arcsec.
        const double pos = i <= 5 ? sid : sid - 300 + ((i % 2) ? 1 : -1);
        const auto step = run.onPoll(readReplyStrictly(reply('T', sid, pos), 'A'), now);
        ++polls;
        now += 0.1;
        // The move goes out on poll 5 exactly, never before or after it.
        EXPECT_EQ(step.send.has_value(), i == 5) << i;
        if (step.send) {
            EXPECT_EQ(step.send->body, "A&D300");
            EXPECT_EQ(step.send->pauseMs, 200);
        }
    }
    return polls;
}

TEST(TrackingRun, RunsTheWindowsTestToItsStatistics)
{
    TrackingRun run('A', 40);
    EXPECT_EQ(run.move().graphStepText, "300");
    // The third of the four start commands carries the 4000 counts/s² acceleration.
    const auto start = run.startCommands(150, 100);
    ASSERT_EQ(start.size(), 4u);
    EXPECT_EQ(start[2].body, "A&a4000");

    double now = 0;
    feed(run, now, [](int) {});
    ASSERT_EQ(run.outcome(), Outcome::Done);
    // The counts restarted at zero: the first past 17 s × 40 = 680 is 684.
    EXPECT_EQ(run.samples(), 172);
    EXPECT_EQ(run.rejected(), 0);
    // Drawn from t = 173 to 469 px: counts 240 to 616, 95 samples of ±15/40 arcsec.
    const analysis::TrackingStats s = run.stats();
    // The alternation of one count either side gives 0.75 arcsec peak to peak and a sigma of
    // 0.375.
    EXPECT_EQ(s.n, 95);
    EXPECT_DOUBLE_EQ(s.peakToPeak(), 0.75);
    EXPECT_NEAR(s.sigma, 0.375, 1e-4);
    // With 95 samples one +1 or −1 count is left unpaired, so the mean may be off zero by one
    // sample's 0.375 / 95.
    EXPECT_NEAR(s.mean, 0, 0.375 / 95 + 1e-12);

    const analysis::FinishedRun f = run.finished();
    EXPECT_EQ(f.sid.size(), 172u);
    // The move went out on poll 5, when sid was 4 × 5 = 20.
    EXPECT_EQ(f.origins.initialSid, 20);
    EXPECT_TRUE(f.errorColumn && f.statistics);
}

TEST(TrackingRun, RejectedRepliesAreCountedAndNeverSampled)
{
    TrackingRun clean('A', 40), noisy('A', 40);
    double t1 = 0, t2 = 0;
    feed(clean, t1, [](int) {});
    // Each string differs from a good reply in one way: another address, another state letter, a
    // non-digit inside a count, or the count fields cut short.
    const char* bad[] = {"B0T01100A100B512C#", "A0Q01100A100B512C#", "A0T011x0A100B512C#", "A0T01100A100#"};
    feed(noisy, t2, [&](int i) {
        // i % 40 == 3 fires on five polls before the run's end, matching the five rejections
        // expected below.
        if (i % 40 == 3) {
            noisy.onPoll(readReplyStrictly(bad[(i / 40) % 4], 'A'), t2);
            noisy.onPoll(readReplyStrictly("RXFX", 'A'), t2); // no reply: not a rejected one
        }
    });
    EXPECT_EQ(noisy.rejected(), 5); // polls 3, 43, 83, 123, 163
    EXPECT_EQ(noisy.samples(), clean.samples());
    // Rejected replies change neither the samples nor the figures drawn from them.
    EXPECT_EQ(noisy.stats().sigma, clean.stats().sigma);
    RunResult r;
    r.rejected = noisy.rejected();
    // Five rejections mark a result unreliable; exactly kUnreliableRejected does not.
    EXPECT_TRUE(r.unreliable());
    r.rejected = kUnreliableRejected;
    EXPECT_FALSE(r.unreliable());
}

TEST(TrackingRun, AHaltOrSilenceEndsTheRun)
{
    {
        TrackingRun run('A', 40);
        double now = 0;
        feed(run, now, [&](int i) {
            if (i == 30) {
                // State 'E' in a good reply ends the run at once, with nothing to send.
                const auto s = run.onPoll(readReplyStrictly(reply('E', 120, 100), 'A'), now);
                EXPECT_TRUE(s.ended);
                EXPECT_FALSE(s.send);
            }
        });
        EXPECT_EQ(run.outcome(), Outcome::Halted);
        // Only the 30 good polls before the halt were sampled.
        EXPECT_EQ(run.samples(), 30);
        EXPECT_TRUE(run.onPoll(readReplyStrictly(reply('T', 0, 0), 'A'), now).ended); // and stays ended
    }
    {
        // Replies stop after 20 polls: given up once 5 s have passed without one.
        TrackingRun run('A', 40);
        double now = 0;
        // Twenty good replies, 0.1 s apart, before the silence.
        for (int i = 0; i < 20; ++i, now += 0.1) run.onPoll(readReplyStrictly(reply('T', 4.0 * i, 4.0 * i), 'A'), now);
        const double lastGood = now - 0.1;
        while (!run.outcome() && now < 100) {
            // Until t = 5 s another controller answers, then nothing does; neither kind of reply
            // resets the clock started by the last good one.
            run.onPoll(readReplyStrictly(now < 5 ? "B0T01100A100B512C#" : "RXFX", 'A'), now);
            now += 0.1;
        }
        EXPECT_EQ(run.outcome(), Outcome::NoReply);
        // The tolerance allows one poll interval either side.
        EXPECT_NEAR(now - 0.1 - lastGood, kNoReplySeconds, 0.15);
        EXPECT_GT(run.rejected(), 0); // another controller's replies were no help
    }
    {
        // Silence from the very first poll counts too.
        TrackingRun run('A', 40);
        // Starting the clock at 1000 shows the silence is timed from the first poll, not from
        // zero.
        double now = 1000;
        while (!run.outcome() && now < 1100) {
            run.onPoll(readReplyStrictly("RXFX", 'A'), now);
            now += 0.25;
        }
        EXPECT_EQ(run.outcome(), Outcome::NoReply);
        // With polls every 0.25 s the run gives up about 5 s after 1000, and now has already
        // stepped once more.
        EXPECT_NEAR(now, 1005.25, 0.3);
    }
}

TEST(RunawayWatch, CrossesOnAStrayErrorOrAWideSigmaAndStaysCrossed)
{
    const double nan = std::nan("");
    struct Row {
        const char* what;
        std::vector<double> errors;
        StabilityBounds bounds;
        int crossedAt; // index of the sample that crosses; -1 never
        std::string reason;
    };
    // Worked rows: 25.05 lies 25.0 from the mean 0.05 of the samples before it, past the default
    // error bound, while 34 lies only 19 from the mean 15. In "ringing that grows", −9 brings
    // sigma over 1, −1, 4, −4, 9, −9 to sqrt(196 / 6) ≈ 5.7, past the bound of 5, while no sample
    // lies 30 from the mean. In "tighter bounds", 3 lies 3.0 from a mean of 0, past a bound of 2.
    const Row rows[] = {
        {"a loop that tracks", {0.2, -0.3, 0.5, 0.1, -0.4, 0.0, 0.3}, {}, -1, ""},
        {"a constant offset is no runaway", {30, 30.4, 29.8, 30.1}, {}, -1, ""},
        {"one sample far out", {0, 0.5, -0.5, 0.2, 25.05}, {}, 4, "error 25.0 arcsec from the mean"},
        {"within 20 of the mean, not of zero", {15, 15, 15, 34}, {}, -1, ""},
        {"ringing that grows", {1, -1, 4, -4, 9, -9, 16, -16}, {30, 5}, 5, "sigma 5.7 arcsec"},
        {"tighter bounds", {0, 0.5, -0.5, 3}, {2, 10}, 3, "error 3.0 arcsec from the mean"},
        {"what cannot be computed is left out", {0, nan, 0.1, nan}, {}, -1, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        RunawayWatch w(r.bounds);
        int at = -1;
        for (std::size_t i = 0; i < r.errors.size(); ++i)
            if (w.add(r.errors[i]) && at < 0) at = int(i);
        EXPECT_EQ(at, r.crossedAt);
        EXPECT_EQ(w.reason(), r.reason);
        EXPECT_EQ(w.crossed(), r.crossedAt >= 0);
        if (w.crossed()) {
            EXPECT_TRUE(w.add(0)); // and stays so
        }
    }
}

TEST(TrackingRun, ALoopThatRingsInTheStatisticsWindowEndsAtOnceAsUnstable)
{
    TrackingRun run('A', 40);
    double now = 0;
    int polls = 0;
    // Tracks as in `feed` until 8 s after the origin, then swings by ±60
    // counts (22 arcsec).
    for (int i = 0; !run.outcome() && i < 1000; ++i, ++polls, now += 0.1) {
        const double sid = 4.0 * i;
        // From poll 86 the position swings ±60 counts, 60 × 15/40 = 22.5 arcsec.
        const double swing = i > 85 ? ((i % 2) ? 60 : -60) : ((i % 2) ? 1 : -1);
        const double pos = i <= 5 ? sid : sid - 300 + swing;
        run.onPoll(readReplyStrictly(reply('T', sid, pos), 'A'), now);
    }
    EXPECT_EQ(run.outcome(), Outcome::Unstable);
    // Polls 0 to 86 were fed; poll 86, the first swing, ends the run.
    EXPECT_EQ(polls, 87); // the first swing out of bounds, far before the run's 172 samples
    EXPECT_EQ(run.unstableReason(), "error 22.5 arcsec from the mean");

    // The same swing before the statistics window (the move and its settling) is no verdict.
    TrackingRun early('A', 40);
    now = 0;
    for (int i = 0; !early.outcome() && i < 1000; ++i, now += 0.1) {
        const double sid = 4.0 * i;
        // Polls 6 to 39 swing just as hard, but they fall in the move and its settling, before
        // statistics begin.
        const double swing = i > 5 && i < 40 ? ((i % 2) ? 60 : -60) : ((i % 2) ? 1 : -1);
        early.onPoll(readReplyStrictly(reply('T', sid, i <= 5 ? sid : sid - 300 + swing), 'A'), now);
    }
    EXPECT_EQ(early.outcome(), Outcome::Done);

    // Bounds of one's own.
    TrackingRun strict('A', 40, {0.5, 10});
    now = 0;
    feed(strict, now, [](int) {});
    EXPECT_EQ(strict.outcome(), Outcome::Unstable);
}

RunResult done(Gains g, int k, double mean, double p2p, double sigma, int n, int rejected = 0)
{
    RunResult r;
    r.gains = g;
    r.run = k;
    r.stats.n = n;
    r.stats.mean = mean;
    // Minimum and maximum are set p2p / 2 either side of the mean, so peakToPeak gives back p2p.
    r.stats.minimum = mean - p2p / 2;
    r.stats.maximum = mean + p2p / 2;
    r.stats.sigma = sigma;
    r.rejected = rejected;
    return r;
}

RunResult failed(Gains g, int k, Outcome o)
{
    // Only gains, run number and outcome are set; the statistics keep their defaults.
    RunResult r;
    r.gains = g;
    r.run = k;
    r.outcome = o;
    return r;
}

TEST(SweepTable, PairsSortedBySigmaWithTheirNotes)
{
    const std::vector<RunResult> runs = {
        done({0, 20}, 1, 0.5, 60, 20, 80),        done({0, 20}, 2, -0.1, 50, 22, 80),
        done({7, 20}, 1, 0.2, 1.0, 0.3, 87),      done({7, 20}, 2, 0.0, 1.2, 0.4, 87, 4),
        failed({60, 20}, 1, Outcome::Halted),     done({60, 20}, 2, 0.1, 5, 2, 80),
        failed({9, 20}, 1, Outcome::NoReply),     failed({9, 20}, 2, Outcome::NoReply),
        done({3, 20}, 1, 0.1, 2, 0.5, 0), // no point in the statistics window
        done({15, 20}, 1, 0.1, 0.9, 0.21, 88, 3),
    };
    const std::vector<PairSummary> t = summarize(runs);
    std::vector<std::string> order;
    for (const PairSummary& p : t) order.push_back(std::to_string(p.gains.kp) + " " + p.note);
    // Pairs with figures come first, ordered by sigma; halted pairs use the figures of their
    // finished run. Pair 3 has no samples, so it goes last even though its sigma is low.
    EXPECT_EQ(order, (std::vector<std::string>{"15 ok", "7 unreliable", "60 halted", "0 ok", "9 no-reply", "3 ok"}));

    const PairSummary& seven = t[1];
    EXPECT_EQ(seven.done, 2);
    // Sigma, mean and peak-to-peak are averages of the two runs (0.3 and 0.4 give 0.35), while
    // samples and rejected are sums (87 + 87 = 174).
    EXPECT_DOUBLE_EQ(seven.sigma, 0.35);
    EXPECT_DOUBLE_EQ(seven.mean, 0.1);
    EXPECT_DOUBLE_EQ(seven.peakToPeak, 1.1);
    EXPECT_EQ(seven.samples, 174);
    EXPECT_EQ(seven.rejected, 4);
    EXPECT_EQ(t[2].done, 1); // the halted pair's figures are those of its finished run
    EXPECT_DOUBLE_EQ(t[2].sigma, 2);

    // The best pair is the lowest-sigma pair noted ok; a table of only halted pairs, or an empty
    // one, has none.
    EXPECT_EQ(bestGains(t), (Gains{15, 20}));
    EXPECT_FALSE(bestGains(summarize(std::vector<RunResult>{failed({1, 1}, 1, Outcome::Halted)})));
    EXPECT_FALSE(bestGains({}));
}

TEST(SweepTable, APairThatRangIsNeverRankedNorBest)
{
    // Its finished run had the lowest sigma: a loop on the edge may track
    // once and ring the next time.
    const std::vector<RunResult> runs = {
        done({40, 20}, 1, 0.1, 0.8, 0.15, 88), failed({40, 20}, 2, Outcome::Unstable),
        done({7, 20}, 1, 0.2, 1.0, 0.3, 87),   failed({80, 20}, 1, Outcome::Unstable),
        failed({9, 20}, 1, Outcome::Halted),
    };
    const std::vector<PairSummary> t = summarize(runs);
    std::vector<std::string> order;
    for (const PairSummary& p : t) order.push_back(std::to_string(p.gains.kp) + " " + p.note);
    // Unstable pairs rank after every ok pair and ahead of halted ones.
    EXPECT_EQ(order, (std::vector<std::string>{"7 ok", "40 unstable", "80 unstable", "9 halted"}));
    EXPECT_EQ(bestGains(t), (Gains{7, 20}));
    // Without pair 7, the only pair left with a finished run rang, so there is no best.
    EXPECT_FALSE(bestGains(summarize(std::vector<RunResult>{runs[0], runs[1], runs[3]})));

    std::istringstream table(formatTable(t));
    std::string line;
    std::getline(table, line);
    std::getline(table, line);
    std::getline(table, line);
    std::istringstream w(line);
    std::vector<std::string> words;
    for (std::string x; w >> x;) words.push_back(x);
    // The third line, after the header and pair 7, shows pair 40 with dashes for its figures but
    // still counts its 88 samples.
    EXPECT_EQ(words, (std::vector<std::string>{"40", "20", "-", "-", "-", "88", "0", "unstable"}));
}

TEST(SweepTable, PrintedForSortAndAwk)
{
    const std::vector<RunResult> runs = {done({0, 20}, 1, -0.142, 66.375, 21.721, 87),
                                         done({7, 20}, 1, 0.2112, 1.125, 0.2993, 87),
                                         failed({9, 20}, 1, Outcome::Halted)};
    const std::string text = formatTable(summarize(runs));
    std::istringstream in(text);
    std::string line;
    std::vector<std::vector<std::string>> rows;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;) w.push_back(x);
        rows.push_back(w);
    }
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"KP", "KI", "mean", "p-p", "sigma", "samples", "rejected", "note"}));
    // Figures are rounded to three decimals (0.2112 gives 0.211, 0.2993 gives 0.299), and the
    // columns are split by whitespace alone.
    EXPECT_EQ(rows[1], (std::vector<std::string>{"7", "20", "0.211", "1.125", "0.299", "87", "0", "ok"}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"0", "20", "-0.142", "66.375", "21.721", "87", "0", "ok"}));
    EXPECT_EQ(rows[3], (std::vector<std::string>{"9", "20", "-", "-", "-", "0", "0", "halted"}));
}

TEST(SweepTable, EveryRunInTheCsvAndAProgressLine)
{
    std::vector<RunResult> runs = {done({7, 20}, 1, 0.25, 1.125, 0.5, 87, 5), failed({0, 20}, 2, Outcome::Halted),
                                   failed({80, 20}, 1, Outcome::Unstable)};
    runs[0].seconds = 19.46;
    runs[2].seconds = 0.43;
    runs[2].reason = "error 67.3 arcsec from the mean";
    runs[2].restored = {7, 20};
    // The CSV has one line per run rather than per pair: failed runs leave the figure columns
    // empty, seconds are rounded to one decimal (19.46 gives 19.5), and five rejected makes the
    // finished run "unreliable".
    EXPECT_EQ(runsCsv(runs), "kp,ki,run,outcome,mean_arcsec,peak_to_peak_arcsec,sigma_arcsec,samples,rejected,seconds\n"
                             "7,20,1,unreliable,0.25,1.125,0.5,87,5,19.5\n"
                             "0,20,2,halted,,,,0,0,0\n"
                             "80,20,1,unstable,,,,0,0,0.4\n");
    EXPECT_EQ(progressLine(5, 8, runs[2]), "run 5 of 8: KP 80 KI 20: unstable (error 67.3 arcsec from the mean), "
                                           "stopped after 0.4 s; back to KP 7 KI 20");
    EXPECT_EQ(progressLine(3, 8, runs[0]),
              "run 3 of 8: KP 7 KI 20: sigma 0.500 arcsec, 87 points, 5 rejected (unreliable)");
    EXPECT_EQ(progressLine(4, 8, runs[1]),
              "run 4 of 8: KP 0 KI 20: the controller halted (ERROR HALT); activating it again");
    // The grid takes KP in the outer loop and KI in the inner loop.
    EXPECT_EQ(gainGrid(std::vector<std::int32_t>{5, 7}, std::vector<std::int32_t>{10, 20}),
              (std::vector<Gains>{{5, 10}, {5, 20}, {7, 10}, {7, 20}}));
}

} // namespace
