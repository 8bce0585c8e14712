// SPDX-License-Identifier: GPL-3.0-or-later
// The real status poll (the window's Timer1Timer on its own timer, offscreen)
// against the qvnsim program on a pseudo-terminal, at one stored poll rate.
//
//   poll_bench [--seconds S] [--rate-index I] [--live-plot [--view curves|spectrum]] [--auto-tune]
//   poll_bench --compare [--seconds S] [--rounds N] [--rate-index I]
//
// With --auto-tune the auto-tune window's search runs on the poll's ticks
// (Start, then the stretch; it is stopped after it). Before the last line:
//   tune: runs=N searching=yes|no
//
// Last line:
//   poll: rate_index=I requests=R accepted=P% period_median_ms=M period_p99_ms=Q tick_cpu_us=C
//
// With --live-plot the live plot is open on the view chosen (curves by
// default), showing ten minutes: its record is filled first with ten minutes
// of tracking at the fastest poll rate, then the poll appends to it. Before
// the last line:
//   live: repaints=N repaints_per_s=F repaint_cpu_us=C repaint_ms=W points=P other_cpu_pct=O
// repaint_cpu_us and repaint_ms are the medians of 30 repaints of the full
// span after the run (CPU and wall time; of the Spectrum view, the request
// and the drawing of its result, the analysis being on a worker);
// other_cpu_pct is the event thread's CPU outside the ticks (repaints, paint
// events, the loop itself) as a share of the run's time.
//
// --compare runs the poll in rounds of S seconds each with the live plot
// closed, open on its curves and open on its spectrum, in turn, N rounds
// (default 5), so that whatever else the machine does falls on all three
// alike; one line for each:
//   compare: rate_index=I view=closed|curves|spectrum requests=R accepted=P% period_median_ms=M period_p99_ms=Q

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QTableWidget>
#include <QTimer>

#include "analysis/live_buffer.h"
#include "app/TForm1.h"
#include "liveplot/live_plot.h"
#include "event_loop.h"
#include "qvnsim_process.h"
#include "scoped_env.h"
#include "stub_platform.h"
#include "autotune/auto_tune.h"
#include "bench_options.h"

namespace {

using Clock = std::chrono::steady_clock;

double threadCpuUs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

double wallMs() { return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count(); }

// Ten minutes of tracking at the fastest poll before the newest sample and in
// its segment, so that the span's tracking record (and its spectrum) is the
// whole ten minutes: the count 2 steps a sample on, the encoder a few steps
// about the sky.
void fillTenMinutes(analysis::LiveBuffer& b)
{
    analysis::LiveSample newest;
    newest.state = 'T';
    newest.sidSpeed = 40;
    newest.sidereal = true;
    newest.encoder = true;
    if (!b.empty()) newest = b.back().sample;
    b.clear();
    const std::size_t n = b.capacity() - 1;
    for (std::size_t i = 0; i < n; ++i) {
        const auto back = static_cast<std::int32_t>(2 * (n - i));
        analysis::LiveSample s = newest;
        s.sidTime = newest.sidTime - back;
        s.position = newest.position - back + static_cast<std::int32_t>((i * 7919) % 5) - 2;
        s.state = 'T';
        b.append(s, analysis::kLiveFastestPollMs / 1000.0);
    }
    b.append(newest, analysis::kLiveFastestPollMs / 1000.0);
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// What a stretch of the poll gave.
struct Stretch {
    long requests = 0, accepted = 0;
    std::vector<double> periods, cpu;
    double cpuUs = 0, ms = 0; // the event thread's CPU and the wall time of the stretch

    void add(const Stretch& o)
    {
        requests += o.requests;
        accepted += o.accepted;
        periods.insert(periods.end(), o.periods.begin(), o.periods.end());
        cpu.insert(cpu.end(), o.cpu.begin(), o.cpu.end());
        cpuUs += o.cpuUs;
        ms += o.ms;
    }
    double acceptedPct() const
    {
        // The first tick of a stretch has no reply waiting: it is not counted.
        const long replies = std::max(1L, requests - 1);
        return 100.0 * static_cast<double>(std::min(accepted, replies)) / static_cast<double>(replies);
    }
};

// Runs the poll for `ms` of real time.
class PollRunner {
public:
    PollRunner(TForm1& form, StubPlatform& platform) : form_(form)
    {
        platform.beforeSleep = [this](int) { atSleep(); };
        // Connected after the window's handler, this slot sees a tick's end.
        QObject::connect(&form.Timer1, &QTimer::timeout, &form, [this] { atTickEnd(); });
    }

    Stretch run(int ms)
    {
        Stretch s;
        current_ = &s;
        starts_.clear();
        tickStarted_ = false;
        const double cpu0 = threadCpuUs(), wall0 = wallMs();
        form_.Timer1.start(form_.interval1);
        runFor(ms);
        form_.Timer1.stop();
        s.cpuUs = threadCpuUs() - cpu0;
        s.ms = wallMs() - wall0;
        for (std::size_t i = 1; i < starts_.size(); ++i)
            s.periods.push_back(std::chrono::duration<double, std::milli>(starts_[i] - starts_[i - 1]).count());
        current_ = nullptr;
        return s;
    }

private:
    // The first sleep of a tick marks its start.
    void atSleep()
    {
        if (!current_ || tickStarted_) return;
        tickStarted_ = true;
        starts_.push_back(Clock::now());
        cpuAtStart_ = threadCpuUs();
    }
    void atTickEnd()
    {
        if (!current_) return;
        const double end = threadCpuUs();
        ++current_->requests;
        if (form_.LabelComErr->text() == QLatin1String("........") &&
            form_.LabelRX->text() != QLatin1String("Waiting 1"))
            ++current_->accepted;
        form_.LabelComErr->setText(QString());
        // The tick's own work: CPU from its start to its end (sleeps and the
        // read's wait use none).
        if (tickStarted_) current_->cpu.push_back(end - cpuAtStart_);
        tickStarted_ = false;
    }

    TForm1& form_;
    Stretch* current_ = nullptr;
    std::vector<Clock::time_point> starts_;
    bool tickStarted_ = false;
    double cpuAtStart_ = 0;
};

enum class View { Closed, Curves, Spectrum };
const char* viewName(View v) { return v == View::Closed ? "closed" : v == View::Curves ? "curves" : "spectrum"; }

void show(TForm1& form, View v)
{
    if (v == View::Closed) {
        if (form.livePlot) form.livePlot->hide();
        return;
    }
    if (!form.livePlot) form.LivePlotClick();
    form.livePlot->ComboSpan->setCurrentIndex(4); // 10 min
    form.livePlot->ComboView->setCurrentIndex(v == View::Spectrum ? 1 : 0);
    form.livePlot->show();
    runUntil([&] { return !form.livePlot->working(); }, 5000);
}

// Activated at the stored rate and tracking, the live record holding ten
// minutes of it; false when no bridge answers.
bool startTracking(TForm1& form, int rateIndex)
{
    form.ComboBoxComPort->setEditText(QStringLiteral("COM99"));
    form.ButtonConnect->click();
    if (!form.isConnected) return false;
    // The stored rate index, as a settings file may hold it (rows 8 and 9
    // are not in the list).
    form.mySettings.setting_reqFreqIdx = rateIndex;
    form.UpdateDisplaysFromSettings();
    // Tracking in the sidereal system on the encoder: a record the
    // spectrum analyses.
    TForm1::setRadioIndex(form.RadioGroupRefSyst, 1);
    TForm1::setRadioIndex(form.RadioGroupPosReq, 1);
    form.ButtonActivate->click();
    // ACTIVATE reads the list back; a stored-only row has no item.
    form.mySettings.setting_reqFreqIdx = rateIndex;
    form.updateTimer1();
    form.PageControl1->setCurrentWidget(form.TabSheetControl);
    form.ButtonTrack->click();
    form.Timer1.start(form.interval1);
    runFor(1000);
    form.Timer1.stop();
    fillTenMinutes(form.liveBuffer);
    return true;
}

void printPoll(int rateIndex, const Stretch& s)
{
    std::printf("poll: rate_index=%d requests=%ld accepted=%.1f%% period_median_ms=%.1f period_p99_ms=%.1f "
                "tick_cpu_us=%.0f\n",
                rateIndex, s.requests, s.acceptedPct(), percentile(s.periods, 0.5), percentile(s.periods, 0.99),
                percentile(s.cpu, 0.5));
}

// Thirty repaints of the full span after the run: the event thread's CPU
// and the wall time of each (of the spectrum, until its result is drawn).
void printRepaints(TForm1& form, const Stretch& s, long repaints)
{
    LivePlotWindow* live = form.livePlot;
    double ticksCpu = 0;
    for (double c : s.cpu) ticksCpu += c;
    std::vector<double> repaintCpu, repaintMs;
    for (int i = 0; i < 30; ++i) {
        const double c0 = threadCpuUs(), w0 = wallMs();
        live->repaintNow();
        while (live->working()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        repaintCpu.push_back(threadCpuUs() - c0);
        repaintMs.push_back(wallMs() - w0);
    }
    const std::size_t points = live->spectrumView() ? live->shownSpectrum().samples : live->shown().keys.size();
    if (live->spectrumView() && !live->shownSpectrum().problem.empty())
        std::printf("spectrum: %s\n", live->shownSpectrum().problem.c_str());
    std::printf("live: repaints=%ld repaints_per_s=%.1f repaint_cpu_us=%.0f repaint_ms=%.2f points=%zu "
                "other_cpu_pct=%.1f\n",
                repaints, 1000.0 * static_cast<double>(repaints) / s.ms, percentile(repaintCpu, 0.5),
                percentile(repaintMs, 0.5), points, 100.0 * (s.cpuUs - ticksCpu) / (s.ms * 1000));
}

struct Args {
    double seconds = 10;
    int rateIndex = 6;
    int rounds = 5;
    bool livePlot = false;
    bool compare = false;
    bool autoTune = false;
    View view = View::Curves;
};

void storeView(Args& a, const cli::Value& v) { a.view = v.whole == 1 ? View::Spectrum : View::Curves; }

const cli::Option<Args> kOptions[] = {
    {{.name = "--seconds",
      .argument = "S",
      .kind = cli::Kind::Decimal,
      .low = 0.1,
      .high = 86400,
      .help = "time polled, of each round with --compare (default 10)"},
     cli::into<&Args::seconds>},
    {{.name = "--rate-index",
      .argument = "I",
      .kind = cli::Kind::Whole,
      .low = 0,
      .high = 9,
      .help = "the stored poll rate, a row of the rate table (default 6)"},
     cli::into<&Args::rateIndex>},
    {{.name = "--rounds",
      .argument = "N",
      .kind = cli::Kind::Whole,
      .low = 1,
      .high = 1000,
      .help = "rounds of --compare (default 5)"},
     cli::into<&Args::rounds>},
    {{.name = "--live-plot", .help = "the live plot open"}, cli::into<&Args::livePlot>},
    {{.name = "--view",
      .argument = "curves|spectrum",
      .kind = cli::Kind::Choice,
      .choices = {"curves", "spectrum"},
      .help = "the live plot's view (default curves)"},
     storeView},
    {{.name = "--compare", .help = "the poll closed, on curves and on spectrum in turn"}, cli::into<&Args::compare>},
    {{.name = "--auto-tune", .help = "a search of the auto-tune window running on the poll's ticks"},
     cli::into<&Args::autoTune>},
};

const char* const kSynopsis =
    "usage: poll_bench [--seconds S] [--rate-index I] [--live-plot [--view curves|spectrum]] [--auto-tune]\n"
    "       poll_bench --compare [--seconds S] [--rounds N] [--rate-index I]\n";

// The rounds of --compare, one line for each view.
void compareViews(TForm1& form, PollRunner& poll, const Args& args)
{
    const int ms = static_cast<int>(args.seconds * 1000);
    std::printf("interval1=%d delay100=%d\n", form.interval1, form.delay100);
    const View views[] = {View::Closed, View::Curves, View::Spectrum};
    Stretch total[3];
    for (int r = 0; r < args.rounds; ++r) {
        for (std::size_t v = 0; v < 3; ++v) {
            show(form, views[v]);
            total[v].add(poll.run(ms));
        }
    }
    for (std::size_t v = 0; v < 3; ++v)
        std::printf("compare: rate_index=%d view=%s requests=%ld accepted=%.1f%% period_median_ms=%.1f "
                    "period_p99_ms=%.1f\n",
                    args.rateIndex, viewName(views[v]), total[v].requests, total[v].acceptedPct(),
                    percentile(total[v].periods, 0.5), percentile(total[v].periods, 0.99));
}

// One stretch of polling, the live plot open on its view when asked, a
// search of the auto-tune window running on the ticks when asked.
void pollOnce(TForm1& form, PollRunner& poll, const Args& args)
{
    if (args.livePlot) show(form, args.view);
    if (args.autoTune) {
        form.AutoTuneClick();
        form.autoTune->ButtonStartClick();
    }
    const long repaintsBefore = form.livePlot ? form.livePlot->repaints() : 0;
    const Stretch s = poll.run(static_cast<int>(args.seconds * 1000));
    std::printf("interval1=%d delay100=%d\n", form.interval1, form.delay100);
    if (args.livePlot) printRepaints(form, s, form.livePlot->repaints() - repaintsBefore);
    if (args.autoTune)
        std::printf("tune: runs=%d searching=%s\n", form.autoTune->TableRuns->rowCount(),
                    form.autoTune->searching() ? "yes" : "no");
    printPoll(args.rateIndex, s);
    if (args.autoTune) form.stopTuning();
}

// The window against the simulator on COM99: 0 when the bench ran.
int benchWindow(int argc, char** argv, const Args& args)
{
    QApplication app(argc, argv);
    StubPlatform platform;
    platform.echoMessages = true;
    TForm1 form(platform);
    form.FormActivate();
    PollRunner poll(form, platform);
    int status = 1;
    if (!startTracking(form, args.rateIndex)) {
        std::fprintf(stderr, "poll_bench: no bridge on COM99\n");
    } else {
        if (args.compare)
            compareViews(form, poll, args);
        else
            pollOnce(form, poll, args);
        status = 0;
    }
    if (form.isConnected) {
        form.ButtonRelease->click();
        form.ButtonDisconnect->click();
    }
    form.hide();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    Args args;
    if (!readBenchOptions("poll_bench", kSynopsis, kOptions, argc, argv, args)) return 2;

    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A private working folder and port folder: no real port, no settings file touched.
    const auto work = std::filesystem::temp_directory_path() / ("zarpo-poll-bench-" + std::to_string(::getpid()));
    const auto ports = work / "config/ZARPO/ports";
    std::filesystem::create_directories(ports);
    std::filesystem::current_path(work);
    ScopedEnv xdg("XDG_CONFIG_HOME", (work / "config").string());

    std::optional<QvnsimProcess> sim;
    try {
        sim.emplace(QVNSIM_PATH, ports.string() + "/");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "poll_bench: %s\n", e.what());
    }
    const int status = sim ? benchWindow(argc, argv, args) : 1;

    sim.reset();
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(work);
    return status;
}
