// The real status poll (the window's Timer1Timer on its own timer, offscreen)
// against the qvnsim program on a pseudo-terminal, at one stored poll rate.
//
//   poll_bench [--seconds S] [--rate-index I] [--live-plot]
//
// Last line:
//   poll: rate_index=I requests=R accepted=P% period_median_ms=M period_p99_ms=Q tick_cpu_us=C
//
// With --live-plot the live plot is open, showing ten minutes: its record is
// filled first with ten minutes of tracking at the fastest poll rate, then
// the poll appends to it. Before the last line:
//   live: repaints=N repaints_per_s=F repaint_cpu_us=C repaint_ms=W points=P other_cpu_pct=O
// repaint_cpu_us and repaint_ms are the medians of 30 repaints of the full
// span after the run (CPU and wall time); other_cpu_pct is the event
// thread's CPU outside the ticks (repaints, paint events, the loop itself)
// as a share of the run's time.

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
#include <QTimer>

#include "analysis/live_buffer.h"
#include "app/TForm1.h"
#include "liveplot/live_plot.h"
#include "event_loop.h"
#include "qvnsim_process.h"
#include "scoped_env.h"
#include "stub_platform.h"

namespace {

using Clock = std::chrono::steady_clock;

double threadCpuUs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

// The first sleep of a tick marks its start.
struct TickTimes {
    bool inTick = false;
    bool tickStarted = false;
    double cpuAtStart = 0;
    std::vector<Clock::time_point> starts;

    void atSleep()
    {
        if (inTick && !tickStarted) {
            tickStarted = true;
            starts.push_back(Clock::now());
            cpuAtStart = threadCpuUs();
        }
    }
};

double wallMs() { return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count(); }

// Ten minutes of tracking at the fastest poll: the count 2 steps a sample
// on, the encoder a few steps about the sky; a session of its own, as an
// earlier activation would have left it.
void fillTenMinutes(analysis::LiveBuffer& b)
{
    for (std::size_t i = 0; i < b.capacity(); ++i) {
        analysis::LiveSample s;
        s.sidTime = static_cast<std::int32_t>(2 * i);
        s.position = static_cast<std::int32_t>(2 * i + (i * 7919) % 5) - 1002;
        s.state = 'T';
        s.sidSpeed = 40;
        s.sidereal = true;
        s.encoder = true;
        s.session = 0;
        b.append(s, analysis::kLiveFastestPollMs / 1000.0);
    }
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 10;
    int rateIndex = 6;
    bool livePlot = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (a == "--rate-index" && i + 1 < argc)
            rateIndex = std::atoi(argv[++i]);
        else if (a == "--live-plot")
            livePlot = true;
        else {
            std::fprintf(stderr, "usage: poll_bench [--seconds S] [--rate-index I] [--live-plot]\n");
            return 2;
        }
    }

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

    int status = 1;
    if (sim) {
        QApplication app(argc, argv);
        StubPlatform platform;
        platform.echoMessages = true;
        TickTimes ticks;
        platform.beforeSleep = [&ticks](int) { ticks.atSleep(); };
        TForm1 form(platform);
        form.FormActivate();

        form.ComboBoxComPort->setEditText(QStringLiteral("COM99"));
        form.ButtonConnect->click();
        if (!form.isConnected) {
            std::fprintf(stderr, "poll_bench: no bridge on COM99\n");
        } else {
            // The stored rate index, as a settings file may hold it (rows 8
            // and 9 are not in the list).
            form.mySettings.setting_reqFreqIdx = rateIndex;
            form.UpdateDisplaysFromSettings();
            form.ButtonActivate->click();
            // ACTIVATE reads the list back; a stored-only row has no item.
            form.mySettings.setting_reqFreqIdx = rateIndex;
            form.updateTimer1();
            LivePlotWindow* live = nullptr;
            if (livePlot) {
                fillTenMinutes(form.liveBuffer);
                form.LivePlotClick();
                live = form.livePlot;
                live->ComboSpan->setCurrentIndex(4); // 10 min
            }
            const long repaintsBefore = live ? live->repaints() : 0;
            form.Timer1.start(form.interval1);

            long requests = 0, accepted = 0;
            std::vector<double> cpu;
            // Mark the tick so that its first sleep is taken as its start;
            // connected after the window's handler, this slot sees its end.
            QObject::connect(&form.Timer1, &QTimer::timeout, &form, [&] {
                const double end = threadCpuUs();
                ++requests;
                if (form.LabelComErr->text() == QLatin1String("........") &&
                    form.LabelRX->text() != QLatin1String("Waiting 1"))
                    ++accepted;
                form.LabelComErr->setText(QString());
                // The tick's own work: CPU from its start to its end (sleeps
                // and the read's wait use none).
                if (ticks.tickStarted) cpu.push_back(end - ticks.cpuAtStart);
                ticks.tickStarted = false;
            });
            ticks.inTick = true;

            const double cpuAtRun = threadCpuUs();
            const double wallAtRun = wallMs();
            runFor(static_cast<int>(seconds * 1000));
            form.Timer1.stop();
            ticks.inTick = false;
            const double runCpuUs = threadCpuUs() - cpuAtRun;
            const double runMs = wallMs() - wallAtRun;

            std::vector<double> periods;
            for (std::size_t i = 1; i < ticks.starts.size(); ++i)
                periods.push_back(
                    std::chrono::duration<double, std::milli>(ticks.starts[i] - ticks.starts[i - 1]).count());
            // The first tick has no reply waiting: it is not counted.
            const long replies = std::max(1L, requests - 1);
            std::printf("interval1=%d delay100=%d\n", form.interval1, form.delay100);
            if (live) {
                const long repaints = live->repaints() - repaintsBefore;
                double ticksCpu = 0;
                for (double c : cpu) ticksCpu += c;
                std::vector<double> repaintCpu, repaintMs;
                for (int i = 0; i < 30; ++i) {
                    const double c0 = threadCpuUs(), w0 = wallMs();
                    live->repaintNow();
                    repaintCpu.push_back(threadCpuUs() - c0);
                    repaintMs.push_back(wallMs() - w0);
                }
                std::printf("live: repaints=%ld repaints_per_s=%.1f repaint_cpu_us=%.0f repaint_ms=%.2f points=%zu "
                            "other_cpu_pct=%.1f\n",
                            repaints, 1000.0 * static_cast<double>(repaints) / runMs, percentile(repaintCpu, 0.5),
                            percentile(repaintMs, 0.5), live->shown().keys.size(),
                            100.0 * (runCpuUs - ticksCpu) / (runMs * 1000));
            }
            std::printf("poll: rate_index=%d requests=%ld accepted=%.1f%% period_median_ms=%.1f period_p99_ms=%.1f "
                        "tick_cpu_us=%.0f\n",
                        rateIndex, requests, 100.0 * static_cast<double>(std::min(accepted, replies)) / replies,
                        percentile(periods, 0.5), percentile(periods, 0.99), percentile(cpu, 0.5));
            status = 0;
            form.ButtonRelease->click();
            form.ButtonDisconnect->click();
        }
        form.hide();
    }

    sim.reset();
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(work);
    return status;
}
