// SPDX-License-Identifier: GPL-3.0-or-later
// The end of a tracking test: DrawGraph of a recorded run, then "Save Image"
// as JPEG and as PNG. The run is recorded first from the simulated mount in
// process (sidereal system, encoder position, default gains), with the same
// sampler the window uses. Offscreen; prints the median of each step.
//
//   graph_bench [--runs N]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>

#include "analysis/graph.h"
#include "analysis/picture.h"
#include "analysis/sampler.h"
#include "app/TForm1.h"
#include "bridge.h"
#include "charts/image.h"
#include "controller/poll.h"
#include "protocol/wire.h"
#include "stub_platform.h"
#include "bench_options.h"

namespace {

// The recorded run as the window keeps it: sidereal time, position and error of each kept sample
// in the same order in three parallel vectors, the origins that sampleStep hands from one sample
// to the next, and the index of the last sample kept.
struct Recorded {
    std::vector<double> sid, pos, err;
    analysis::RunOrigins origins;
    int last = 0;
};

// A tracking test on the simulated mount, polled every 108 ms (8 requests a second).
Recorded recordTrackingRun()
{
    // `now` is the simulated mount's clock in seconds, and it moves only when send and the
    // sampling loop advance it, so the recording never waits in real time.
    qvnsim::Bridge bridge(qvnsim::Options{}, 0);
    double now = 0;
    // Frames the body, hands it to the bridge at the current time, then moves the clock on by the
    // pause and lets the bridge catch up, so each command gets its pause before the next one
    // arrives.
    auto send = [&](const std::string& body, double pauseS) {
        bridge.receive(protocol::frame(body), now);
        now += pauseS;
        bridge.advance(now);
    };
    const settings::TMYSETTINGS s = settings::defaultSettings();
    namespace cmd = protocol::cmd;
    const char a = 'A';
    // The default settings are set up on axis 'A', each command followed by 0.1 s of simulated
    // time, ending with the sidereal reference system.
    for (const std::string& b :
         {cmd::resetCounters(a), cmd::moveSpeed(a, s.setting_gotoSpeed), cmd::acceleration(a, s.setting_accel),
          cmd::kp(a, s.setting_KP), cmd::ki(a, s.setting_KI), cmd::errorLimit(a, s.setting_ErrLim),
          cmd::integralLimit(a, s.setting_intLim), cmd::integralMaxSpeed(a, s.setting_intMaxSpeed),
          cmd::siderealSpeed(a, s.setting_sidSpeed), cmd::offsetTrackSpeed(a, 0),
          cmd::guideSpeed(a, s.setting_guideSpeed), cmd::refSystem(a, 1)})
        send(b, 0.1);
    // Tracking starts with a second to settle before the test move is set up.
    send(cmd::startTracking(a), 1.0);

    // S is carried in every sample as its sidereal speed; trackingMove derives the test move's
    // target and its speed, acceleration and step texts from it.
    const double S = s.setting_sidSpeed / 1000.0;
    const analysis::TrackingMove m = analysis::trackingMove(S);
    // The move's approach, counter reset, acceleration and speed go out before the first poll,
    // which comes 0.06 s after the last of them.
    send(cmd::finalApproach(a, "0"), 0.1);
    send(cmd::resetCounters(a), 0.1);
    send(cmd::acceleration(a, m.accelText), 0.1);
    send(cmd::moveSpeed(a, m.graphSpeedText), 0.06);

    Recorded r;
    // The clock moves 108 ms on every pass, but `i` counts only the samples kept. A missing or
    // unconverted reply therefore costs a poll but not a sample slot, and `i` stays equal to the
    // position in the vectors.
    for (int i = 0; i < analysis::kSampleCount; now += 0.108) {
        bridge.advance(now);
        const std::string reply = bridge.receive(protocol::statusRequest(a, true), now);
        const auto d = controller::readStatusReply(reply, 1, 1);
        if (!d || !d->converted) continue;
        analysis::Sample smp;
        smp.index = i;
        smp.sidTime = d->sidTime;
        smp.position = d->posit;
        smp.sidSpeed = S;
        smp.target = m.target;
        // The first sample gets default origins; each later one gets the origins returned by the
        // step before it.
        smp.origins = r.origins;
        smp.address = a;
        smp.graphStepText = m.graphStepText;
        const analysis::SampleResult res = analysis::sampleStep(smp);
        r.sid.push_back(smp.sidTime);
        r.pos.push_back(smp.position);
        r.err.push_back(res.error);
        r.origins = res.origins;
        // A move that the step asks for is sent at once, with its pause converted from ms to
        // seconds, so the clock passes that pause before the next poll.
        if (res.move) send(res.move->body, res.move->pauseMs / 1000.0);
        // `last` is the index of the final sample, so the run holds last + 1 samples, as printed
        // below.
        if (res.ends) {
            r.last = i;
            break;
        }
        ++i;
    }
    return r;
}

// Takes its own copy to sort. For an even count it returns the upper middle value, so four values
// give index 2. Runs is at least 1, so no vector passed here is empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const std::optional<int> asked =
        readRunsOption("graph_bench", 50, "pictures drawn and encoded (default 50)", argc, argv);
    if (!asked) return 2;
    const int runs = *asked;
    // The variable must be set before QApplication is built so that Qt picks the offscreen
    // platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The folder is named by process id so that concurrent benches do not share files; it is
    // removed at the end.
    const auto work = std::filesystem::temp_directory_path() / ("zarpo-graph-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(work);
    QApplication app(argc, argv);

    const Recorded run = recordTrackingRun();
    StubPlatform platform(StubPlatform::Sleeps::None);
    platform.echoMessages = true;
    TForm1 form(platform);
    form.show(); // the start-up fills the edits from the default settings
    while (!form.startedUp()) QCoreApplication::processEvents();
    // Cleared so that nothing from the start-up is left as a pending answer; the save loop sets a
    // fresh answer before each save.
    platform.saveAnswer.reset();
    // The window's state is set as a tracking test at 108 ms on axis A would leave it, so that
    // DrawGraph draws the recorded run.
    form.i2cAddress = QLatin1Char('A');
    form.interval1 = 108;
    form._refSyst = 1;
    form.isTracking = true;
    form.analyze = anaTrack;
    form.EditGraphSpeed->setText("100");
    form.EditGraphStep->setText("300");
    // The window's point arrays must hold at least as many entries as the run, which keeps at most
    // kSampleCount samples.
    std::copy(run.sid.begin(), run.sid.end(), form.point_sid.begin());
    std::copy(run.pos.begin(), run.pos.end(), form.point_pos.begin());
    std::copy(run.err.begin(), run.err.end(), form.point_err.begin());
    form.initial_pointsid = run.origins.initialSid;
    form.initial_pointpos = run.origins.initialPos;
    form.final_pointsid = run.origins.finalSid;
    form.lastpointidx = run.last;

    std::vector<double> draw, jpeg, png;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        form.DrawGraph();
        draw.push_back(t.nsecsElapsed() / 1e6);
        // Each save is answered with its file path and a filter index, then timed into the vector
        // that the tuple points to.
        for (auto [file, filter, times] : {std::tuple{"graph.jpg", 1, &jpeg}, std::tuple{"graph.png", 3, &png}}) {
            platform.saveAnswer = FileDialogAnswer{QString::fromStdString((work / file).string()), filter};
            t.restart();
            form.ButtonImageSaveClick();
            times->push_back(t.nsecsElapsed() / 1e6);
        }
    }
    // The encoders alone, in memory: the rest of a save is the disc (fsync).
    const analysis::RgbImage rgb = charts::rgbImage(form.Image1->pixmap().toImage());
    std::vector<double> jpegEncode, pngEncode;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        (void)analysis::encodeJpeg(rgb, analysis::kJpegQuality);
        jpegEncode.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        (void)analysis::encodePng(rgb);
        pngEncode.push_back(t.nsecsElapsed() / 1e6);
    }

    // The error statistics use the window's track_err from index 1, with trackerrcount entries.
    const auto stats =
        analysis::trackingStats(std::span<const double>(form.track_err.data() + 1, std::size_t(form.trackerrcount)));
    std::printf("graph: samples=%d stats_points=%d sigma_arcsec=%.3f runs=%d\n", run.last + 1, stats.n, stats.sigma,
                runs);
    std::printf("graph: median_draw_ms=%.2f median_jpeg_ms=%.2f median_png_ms=%.2f total_ms=%.2f (target < 50)\n",
                median(draw), median(jpeg), median(png), median(draw) + median(jpeg) + median(png));
    std::printf("graph: encoders alone: median_jpeg_ms=%.2f median_png_ms=%.2f\n", median(jpegEncode),
                median(pngEncode));
    // The last saves of both files still exist at this point, before the folder is removed.
    std::printf("graph: jpeg_bytes=%lld png_bytes=%lld\n", (long long)std::filesystem::file_size(work / "graph.jpg"),
                (long long)std::filesystem::file_size(work / "graph.png"));
    std::filesystem::remove_all(work);
    return 0;
}
