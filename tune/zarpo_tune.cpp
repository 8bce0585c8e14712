// SPDX-License-Identifier: GPL-3.0-or-later
// zarpo-tune: the tracking test of the ANALYZE tab without the window, over a
// grid of gains or a search that chooses them (--auto), and a long tracking
// record with the periodic components of its error (--record). This file does the
// serial exchanges and the waiting; every decision is in options.*, sweep.*,
// auto_search.* and auto_report.*, every command and reading in the core
// library the window uses.

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "analysis/live_buffer.h"
#include "analysis/sampler.h"
#include "analysis/spectrum.h"
#include "auto_report.h"
#include "auto_plot.h"
#include "tuning/auto_search.h"
#include "controller/poll.h"
#include "options.h"
#include "pictures.h"
#include "protocol/parameters.h"
#include "protocol/wire.h"
#include "serial/serial.h"
#include "settings/numbers.h"
#include "settings/record.h"
#include "mount.h"
#include "tuning/engine.h"
#include "tuning/sweep.h"
#include "zarpo_version.h"

namespace {

volatile std::sig_atomic_t g_signal = 0;

extern "C" void onSignal(int sig) { g_signal = sig; }

// Ends the sweep where it stands: Ctrl-C or SIGTERM.
struct Interrupted {};

// A failure that ends the program with a one-line message.
struct Failure {
    std::string message;
};

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

constexpr double kTrackingWaitSeconds = 5; // for the "T" after the tracking command

double now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A full pause whatever signal comes: the protocol paces the controller by
// pauses, and the restoring commands need theirs too.
void pauseMs(int ms)
{
    const double until = now() + ms / 1000.0;
    for (double left = until - now(); left > 0; left = until - now())
        std::this_thread::sleep_for(std::chrono::duration<double>(left));
}

// The port, the pauses and the poll on the wall clock; the conversation
// itself is the engine's (tune/engine.*), driven here tick by tick.
class Session {
public:
    Session(const tune::Options& o, const settings::TMYSETTINGS& rec)
        : opt_(o), rec_(rec), address_(protocol::addressChar(o.address)),
          timing_(controller::pollTiming(rec.setting_reqFreqIdx)),
          sidSpeed_(settings::fromThousandths(rec.setting_sidSpeed))
    {}

    void open()
    {
        if (!serial::openComPort(opt_.port))
            throw Failure{"cannot open port " + opt_.port + ": missing, not allowed, or held by another program"};
        portOpen_ = true;
        std::string setupMessage;
        if (!serial::setupComPort(opt_.baud, 25, [&](const std::string& m) { setupMessage = m; }))
            throw Failure{"cannot set up port " + opt_.port + " at " + opt_.baud + " baud (" + setupMessage + ")"};
        // What a program before us left unread is not the bridge's answer.
        serial::readComPort();
        // The bridge's own check, paced as CONNECT paces it.
        send({std::string(protocol::kConnectionCheckBody), 100});
        pauseMs(400);
        checkStop();
        const std::string rx = serial::readComPort();
        if (rx != protocol::kConnectionOk)
            throw Failure{"no bridge answers on " + opt_.port + " (expected \"OK#\", read \"" + rx + "\")"};
    }

    // The engine to its end, its commands sent with their pauses and a
    // status request every tick; `onStep` sees each step before its commands
    // go. Ctrl-C stops it: what the engine sends to put the controller back
    // goes whatever signal comes, then Interrupted goes on.
    template <class OnStep>
    void drive(tune::TuningEngine& engine, OnStep&& onStep)
    {
        const auto apply = [&](const tune::EngineStep& step) {
            onStep(step);
            activated_ = activated_ || engine.activated();
            for (const analysis::Command& c : step.send) send(c);
            if (step.done) activated_ = engine.activated();
        };
        try {
            apply(engine.start(now()));
            if (!engine.done())
                poll([&](const controller::StrictReply& r) {
                    apply(engine.onPoll(r, now()));
                    return engine.done();
                });
        } catch (const Interrupted&) {
            restoredOnInterrupt_ = activated_;
            for (const analysis::Command& c : engine.stop(now()).send) rawSend(c.body, c.pauseMs);
            activated_ = false;
            throw;
        }
    }

    // ACTIVATE in the sidereal system, then TRACK. Whether the controller
    // tracks within a few seconds.
    bool activateAndTrack()
    {
        for (const analysis::Command& c : tune::activateAndTrackCommands(rec_, address_)) {
            send(c);
            activated_ = true; // from the first command on, something may run
        }
        // The first tick reads the answer to a request sent before the
        // commands (a halted controller's "E", say): it tells nothing yet.
        const double until = now() + kTrackingWaitSeconds;
        int ticks = 0;
        char seen = 0;
        poll([&](const controller::StrictReply& r) {
            if (++ticks > 1 && r.verdict == controller::ReplyVerdict::Accepted) seen = r.state;
            return seen == 'T' || seen == 'E' || now() > until;
        });
        return seen == 'T';
    }

    // The settings' gains, stop tracking, free, release, close the port.
    // Runs whatever happened; no signal cuts it short.
    void restore(bool close)
    {
        if (portOpen_ && activated_) {
            for (const analysis::Command& c : tune::releaseCommands(rec_, address_)) rawSend(c.body, c.pauseMs);
            activated_ = false;
        }
        if (close && portOpen_) {
            // The answer to the last status request may still wait in the
            // input queue, which outlives the port on a pseudo-terminal: the
            // next program to open it (the window's CONNECT) would read it
            // before its "OK#".
            serial::readComPort();
            serial::closeComPort();
            portOpen_ = false;
        }
    }

    // Active now, or put back by the engine when Ctrl-C came.
    bool wasActive() const { return activated_ || restoredOnInterrupt_; }

    // Polls for `seconds`, every accepted reply kept, with a progress line
    // every ten seconds. Ctrl-C ends it early: what was recorded stands.
    // True when interrupted.
    template <class Tell>
    bool record(double seconds, analysis::LiveBuffer& out, Tell&& tell)
    {
        const double start = now(), end = start + seconds;
        double nextTell = start + 10;
        try {
            poll([&](const controller::StrictReply& r) {
                if (r.verdict == controller::ReplyVerdict::Accepted) {
                    analysis::LiveSample s;
                    s.sidTime = r.sidTime;
                    s.position = r.posit;
                    s.state = r.state;
                    s.sidSpeed = sidSpeed_;
                    s.sidereal = true;
                    s.encoder = encoder_;
                    s.session = 1;
                    out.append(s, timing_.interval1 / 1000.0);
                }
                if (now() >= nextTell) {
                    tell(now() - start, out.size());
                    nextTell += 10;
                }
                return now() >= end;
            });
        } catch (const Interrupted&) {
            return true;
        }
        return false;
    }

private:
    static void checkStop()
    {
        if (g_signal != 0) throw Interrupted{};
    }

    void rawSend(const std::string& body, int pauseMs_)
    {
        serial::writeComPort(protocol::frame(body));
        pauseMs(pauseMs_);
    }

    void send(const analysis::Command& c)
    {
        checkStop();
        rawSend(c.body, c.pauseMs);
    }

    // The status poll as Timer1 runs it: each tick pauses delay100, reads the
    // reply to the previous request, hands it on, then sends the next
    // request; ticks start every interval1 (at once when a tick ran longer).
    // Ends when `handle` says so.
    template <class F>
    void poll(F&& handle)
    {
        for (;;) {
            checkStop();
            const double start = now();
            pauseMs(timing_.delay100);
            const controller::StrictReply r = controller::readReplyStrictly(serial::readComPort(), address_);
            if (r.verdict != controller::ReplyVerdict::NoReply && r.verdict != controller::ReplyVerdict::WrongAddress)
                encoder_ = r.motorType == '0'; // a servo's motor position is its set point
            const bool done = handle(r);
            serial::writeComPort(protocol::statusRequest(address_, encoder_));
            if (done) return;
            const double next = start + timing_.interval1 / 1000.0;
            if (now() < next) pauseMs(int((next - now()) * 1000));
        }
    }

    const tune::Options opt_; // a copy: --auto makes one per controller
    settings::TMYSETTINGS rec_;
    char address_;
    controller::PollTiming timing_;
    double sidSpeed_ = 0;
    bool portOpen_ = false;
    bool activated_ = false;
    bool restoredOnInterrupt_ = false;
    bool encoder_ = true;
};

void say(const tune::Options& o, const std::string& line)
{
    if (!o.quiet) std::fprintf(stderr, "%s\n", line.c_str());
}

settings::TMYSETTINGS readSettings(const tune::Options& o)
{
    settings::TMYSETTINGS rec = settings::defaultSettings();
    std::string path;
    if (o.settings)
        path = *o.settings;
    else if (std::filesystem::exists("qvnsettings.dat"))
        path = "qvnsettings.dat";
    else
        return rec;
    errno = 0;
    if (!settings::readRecordFile(path, rec))
        throw Failure{"cannot read the settings file \"" + path + "\": " + std::strerror(errno ? errno : EIO)};
    return rec;
}

// A file that will be written at the end: its folder must take it now, not
// after an hour of sweeping.
void checkWritable(const std::string& path, const char* what)
{
    std::filesystem::path dir = std::filesystem::path(path).parent_path();
    if (dir.empty()) dir = ".";
    if (::access(dir.c_str(), W_OK) != 0)
        throw Failure{std::string("cannot write the ") + what + " \"" + path + "\": " + std::strerror(errno)};
}

// The settings, checked, and the files to write checked before any run.
settings::TMYSETTINGS prepare(const tune::Options& opt)
{
    const settings::TMYSETTINGS rec = readSettings(opt);
    if (rec.setting_sidSpeed <= 0)
        throw Failure{"the sidereal speed of the settings is " +
                      settings::formatThousandths(rec.setting_sidSpeed, '.') +
                      " steps/s: the tracking test needs a positive one"};
    if (opt.csv) checkWritable(*opt.csv, "CSV file");
    for (int n : opt.addresses) {
        if (opt.writeBest) checkWritable(tune::nameForAddress(*opt.writeBest, n), "model file");
        if (opt.plot) checkWritable(tune::nameForAddress(*opt.plot, n), "picture");
    }
    return rec;
}

// Opens the port, activates the controller of --address and starts it
// tracking; its address character, or a failure that says it does not track.
char startTracking(const tune::Options& opt, const settings::TMYSETTINGS& rec, std::optional<Session>& session)
{
    session.emplace(opt, rec);
    session->open();
    const char a = protocol::addressChar(opt.address);
    if (!session->activateAndTrack())
        throw Failure{std::string("controller ") + a + " does not track after activation (is it there, and powered?)"};
    return a;
}

// The engine's setup for the command line: activate first, release at the end.
tune::EngineSetup engineSetup(const tune::Options& opt, const settings::TMYSETTINGS& rec, int address,
                              double maxSeconds)
{
    tune::EngineSetup setup;
    setup.address = protocol::addressChar(address);
    setup.settings = rec;
    setup.bounds = {opt.maxDeviation, opt.maxSigma};
    setup.maxSeconds = maxSeconds;
    setup.activate = true;
    setup.leave = tune::Leave::Released;
    return setup;
}

// What every mode says of a run that halted or did not calm down.
void sayReactivating(const tune::Options& opt, const tune::EngineStep& step, char a)
{
    if (step.reactivating && step.ended && step.ended->outcome == tune::Outcome::Unstable)
        say(opt, std::string("controller ") + a + " halted or did not calm down; activating it again");
}

void printError(const std::string& message) { std::fprintf(stderr, "zarpo-tune: %s\n", message.c_str()); }

// How a mode ended: 0, or the failure and its exit status.
struct Ending {
    int status = 0;
    std::string failure;
};

// The end of every mode: the controller put back whatever happened, then
// the one line that says why it stopped early.
void finish(std::optional<Session>& session, const Ending& e)
{
    const bool wasActive = session && session->wasActive();
    if (session) session->restore(true);
    if (e.status == kExitInterrupted)
        std::fprintf(stderr, "zarpo-tune: interrupted%s\n",
                     wasActive ? "; gains restored, controller stopped, freed and released" : "");
    else if (e.status != 0)
        printError(e.failure);
}

template <class F>
Ending guardedRun(F&& body)
{
    Ending e;
    try {
        body();
    } catch (const Failure& f) {
        e = {kExitFailed, f.message};
    } catch (const Interrupted&) {
        e = {kExitInterrupted, "interrupted"};
    } catch (const std::exception& ex) {
        e = {kExitFailed, ex.what()};
    }
    return e;
}

// Writes a file of results; a failure is told and makes the status 1.
template <class F>
void writeResult(int& status, F&& write)
{
    try {
        write();
    } catch (const std::exception& e) {
        printError(e.what());
        if (status == 0) status = kExitFailed;
    }
}

int runGrid(const tune::Options& opt)
{
    std::vector<tune::RunResult> results;
    settings::TMYSETTINGS rec{};
    std::optional<Session> session;
    const Ending ending = guardedRun([&] {
        rec = prepare(opt);
        const std::vector<std::int32_t> kp = opt.kp.value_or(std::vector<std::int32_t>{rec.setting_KP});
        const std::vector<std::int32_t> ki = opt.ki.value_or(std::vector<std::int32_t>{rec.setting_KI});
        tune::GridPlan plan(tune::gainGrid(kp, ki), opt.runs);
        const int total = plan.total();
        const char a = protocol::addressChar(opt.address);
        session.emplace(opt, rec);
        session->open();
        tune::TuningEngine engine(engineSetup(opt, rec, opt.address, 1e30), plan);
        int k = 0;
        session->drive(engine, [&](const tune::EngineStep& step) {
            if (step.activated)
                say(opt, std::string("controller ") + a + " on " + opt.port + " active and tracking: " +
                             std::to_string(total) + (total == 1 ? " run" : " runs") + " to go, about 20 s each");
            if (step.ended) {
                results.push_back(*step.ended);
                say(opt, tune::progressLine(++k, total, results.back()));
            }
            sayReactivating(opt, step, a);
        });
        if (engine.trouble() == tune::Trouble::NoTrackAfterActivation)
            throw Failure{std::string("controller ") + a +
                          " does not track after activation (is it there, and powered?)"};
        if (engine.trouble() == tune::Trouble::NoTrackAfterReactivation)
            throw Failure{std::string("controller ") + a +
                          " does not track again after a new activation; sweep stopped"};
    });
    finish(session, ending);
    int status = ending.status;

    // What was measured is never lost: the table, the CSV, the best gains.
    if (!results.empty()) {
        const std::vector<tune::PairSummary> table = tune::summarize(results);
        std::fputs(tune::formatTable(table).c_str(), stdout);
        std::fflush(stdout);
        if (opt.csv) writeResult(status, [&] { settings::writeFileAtomically(*opt.csv, tune::runsCsv(results)); });
        if (opt.writeBest) {
            const std::optional<tune::Gains> best = tune::bestGains(table);
            if (!best) {
                std::fprintf(stderr, "zarpo-tune: no gain pair gave tracking statistics; %s not written\n",
                             opt.writeBest->c_str());
                if (status == 0) status = kExitFailed;
            } else {
                settings::TMYSETTINGS model = rec;
                model.setting_KP = best->kp;
                model.setting_KI = best->ki;
                writeResult(status, [&] {
                    settings::writeRecordFile(*opt.writeBest, model);
                    say(opt, "best gains KP " + std::to_string(best->kp) + " KI " + std::to_string(best->ki) +
                                 " saved in " + *opt.writeBest);
                });
            }
        }
        if (status == 0 && !tune::bestGains(table)) {
            printError("no gain pair gave tracking statistics");
            status = kExitFailed;
        }
    }
    return status;
}

// One controller's search, as far as it went.
struct Tuned {
    int address = 1;
    double started = 0, seconds = 0;
    tune::Findings findings;
    std::vector<tune::PairRecord> pairs;
    int runs = 0;
    std::string stopped; // why it ended before the search did: "time up", "interrupted"
};

// The search of every controller asked for, one after the other, and what
// each left.
struct AutoRun {
    explicit AutoRun(const tune::Options& o) : opt(o) {}
    const tune::Options& opt;
    std::vector<tune::AddressedRun> runs;
    std::vector<Tuned> tuned;
    settings::TMYSETTINGS rec{};
    tune::AutoOptions ao;
    std::optional<Session> session;
    std::optional<tune::AutoSearch> search; // of the controller in hand
    std::optional<Tuned> current;

    // Ends the controller in hand: its findings kept, whatever stopped it.
    void close(const std::string& stopped, const std::string& trouble);
    // Activates controller n, searches its gains and puts back what tracked.
    void tuneOne(int n);
};

void AutoRun::close(const std::string& stopped, const std::string& trouble)
{
    if (!current) return;
    if (search) {
        current->findings = search->findings();
        current->pairs = search->pairs();
        current->runs = search->runs();
    }
    if (!trouble.empty() && !current->findings.recommendation) current->findings.trouble = trouble;
    current->stopped = stopped;
    current->seconds = now() - current->started;
    tuned.push_back(*current);
    current.reset();
    search.reset();
}

void AutoRun::tuneOne(int n)
{
    const char a = protocol::addressChar(n);
    current.emplace();
    current->address = n;
    current->started = now();
    search.emplace(ao);
    tune::Options one = opt;
    one.address = n;
    session.emplace(one, rec);
    session->open();
    tune::TuningEngine engine(engineSetup(opt, rec, n, opt.maxMinutes * 60), *search);
    tune::Phase phase = search->phase();
    session->drive(engine, [&](const tune::EngineStep& step) {
        if (step.activated) say(opt, std::string("controller ") + a + " on " + opt.port + " active and tracking");
        if (step.ended) {
            runs.push_back({n, *step.ended});
            say(opt, tune::autoProgressLine(a, search->runs(), opt.maxRuns, phase, *step.ended));
        }
        sayReactivating(opt, step, a);
        if (step.began) phase = search->phase();
    });
    session->restore(true);
    session.reset();
    switch (engine.trouble()) {
    case tune::Trouble::NoTrackAfterActivation:
        close("", "the controller does not track after activation (is it there, and powered?)");
        return;
    case tune::Trouble::NoTrackAfterReactivation: {
        const std::string trouble = "the controller does not track again after a new activation";
        close("stopped: " + trouble, trouble);
        return;
    }
    case tune::Trouble::TimeUp: close("stopped at the time limit", ""); return;
    case tune::Trouble::None:
    case tune::Trouble::Stopped: close("", ""); return;
    }
}

// Each controller's table of runs, then its recommendation line; the lines.
std::vector<std::string> printAutoResults(const AutoRun& run)
{
    for (const Tuned& t : run.tuned) {
        std::vector<tune::RunResult> own;
        for (const tune::AddressedRun& r : run.runs)
            if (r.address == t.address) own.push_back(r.run);
        if (own.empty()) continue;
        std::printf("controller %c:\n%s", protocol::addressChar(t.address),
                    tune::formatTable(tune::summarize(own)).c_str());
    }
    std::vector<std::string> verdicts;
    for (const Tuned& t : run.tuned) {
        std::string line =
            tune::recommendationLine(protocol::addressChar(t.address), t.findings, run.ao, t.runs, t.seconds);
        if (!t.stopped.empty()) line += " (" + t.stopped + ")";
        std::printf("%s\n", line.c_str());
        verdicts.push_back(line);
    }
    std::fflush(stdout);
    return verdicts;
}

void writeAutoPictures(const AutoRun& run, const std::vector<std::string>& verdicts, int& status)
{
    const tune::PictureSupport drawing;
    for (std::size_t k = 0; k < run.tuned.size(); ++k) {
        const Tuned& t = run.tuned[k];
        if (t.pairs.empty()) continue;
        const std::string path = tune::nameForAddress(*run.opt.plot, t.address);
        writeResult(status, [&] {
            tune::writePng(path, tune::drawAutoPlot(tune::autoPlot(protocol::addressChar(t.address), t.pairs,
                                                                   t.findings, run.ao, verdicts[k])));
            say(run.opt, std::string("controller ") + protocol::addressChar(t.address) + ": picture in " + path);
        });
    }
}

// The settings file with each controller's recommended gains.
void writeAutoModels(const AutoRun& run, int& status)
{
    for (const Tuned& t : run.tuned) {
        const auto& best = t.findings.recommendation;
        const std::string path = tune::nameForAddress(*run.opt.writeBest, t.address);
        if (!best) {
            std::fprintf(stderr, "zarpo-tune: controller %c has no recommendation; %s not written\n",
                         protocol::addressChar(t.address), path.c_str());
            continue;
        }
        settings::TMYSETTINGS model = run.rec;
        model.setting_KP = best->gains.kp;
        model.setting_KI = best->gains.ki;
        writeResult(status, [&] {
            settings::writeRecordFile(path, model);
            say(run.opt, std::string("controller ") + protocol::addressChar(t.address) + ": KP " +
                             std::to_string(best->gains.kp) + " KI " + std::to_string(best->gains.ki) + " saved in " +
                             path);
        });
    }
}

int runAuto(const tune::Options& opt)
{
    AutoRun run(opt);
    const Ending ending = guardedRun([&] {
        run.rec = prepare(opt);
        const tune::Gains file{run.rec.setting_KP, run.rec.setting_KI};
        run.ao = tune::autoOptions(opt, file);
        // The plan is told whatever --quiet says: an unattended run on a
        // real mount says what it will do before it does it.
        std::fprintf(stderr, "%s\n", tune::planText(opt, file).c_str());
        for (int n : opt.addresses) run.tuneOne(n);
    });
    finish(run.session, ending);
    if (ending.status == kExitInterrupted)
        run.close("interrupted", "");
    else if (ending.status != 0)
        run.close("stopped: " + ending.failure, "");
    int status = ending.status;

    // What was measured is never lost: the tables, the recommendations, the
    // CSV, the models and the pictures.
    const std::vector<std::string> verdicts = printAutoResults(run);
    if (opt.plot) writeAutoPictures(run, verdicts, status);
    if (opt.csv && !run.runs.empty())
        writeResult(status, [&] { settings::writeFileAtomically(*opt.csv, tune::autoRunsCsv(run.runs)); });
    if (opt.writeBest) writeAutoModels(run, status);
    const bool everyOne = run.tuned.size() == opt.addresses.size() &&
                          std::all_of(run.tuned.begin(), run.tuned.end(),
                                      [](const Tuned& t) { return t.findings.recommendation.has_value(); });
    if (status == 0 && !everyOne) {
        printError("no recommendation for every controller");
        status = kExitFailed;
    }
    return status;
}

// "4:05" of a time in seconds, whole seconds gone by: a progress line told
// a little after ten seconds says 0:10.
std::string clock(double seconds)
{
    const long s = long(std::floor(std::max(0.0, seconds) + 1e-6));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

// The drive train that names the periods: a qvnsim mount's, then each key
// given on its own, at the settings' sidereal speed.
analysis::DriveTrain driveTrain(const tune::Options& opt, double sidSpeed)
{
    analysis::DriveTrain t;
    t.sidSpeed = sidSpeed;
    if (opt.mount) {
        const qvnsim::MountResult m = qvnsim::loadMount(*opt.mount);
        if (!m.mount) throw Failure{m.error};
        t.wormTeeth = m.mount->wormTeeth;
        t.beltTeeth = m.mount->beltTeeth;
        t.cogsPerTurn = m.mount->cogsPerTurn;
        t.countsPerMotorTurn = m.mount->countsPerMotorTurn();
    }
    if (opt.wormTeeth) t.wormTeeth = *opt.wormTeeth;
    if (opt.beltTeeth) t.beltTeeth = *opt.beltTeeth;
    if (opt.cogsPerTurn) t.cogsPerTurn = *opt.cogsPerTurn;
    if (opt.countsPerMotorTurn) t.countsPerMotorTurn = *opt.countsPerMotorTurn;
    return t;
}

int runRecord(const tune::Options& opt)
{
    settings::TMYSETTINGS rec{};
    std::optional<Session> session;
    // Room for the whole record at the fastest poll rate, and a little more.
    analysis::LiveBuffer buffer(std::size_t(*opt.recordSeconds * 1000 / analysis::kLiveFastestPollMs * 1.1) + 100);
    analysis::DriveTrain train;
    bool interrupted = false;
    const Ending ending = guardedRun([&] {
        rec = prepare(opt);
        train = driveTrain(opt, settings::fromThousandths(rec.setting_sidSpeed));
        const char a = startTracking(opt, rec, session);
        say(opt, std::string("controller ") + a + " on " + opt.port + " active and tracking at KP " +
                     std::to_string(rec.setting_KP) + " KI " + std::to_string(rec.setting_KI) + ": recording " +
                     clock(*opt.recordSeconds) + "; Ctrl-C ends it early");
        interrupted = session->record(*opt.recordSeconds, buffer, [&](double at, std::size_t n) {
            say(opt,
                "recording: " + clock(at) + " of " + clock(*opt.recordSeconds) + ", " + std::to_string(n) + " samples");
        });
    });
    // A record cut short by Ctrl-C is still analysed; the controller is put
    // back first either way.
    Ending shown = ending;
    if (interrupted) shown = {kExitInterrupted, "interrupted"};
    finish(session, shown);
    int status = shown.status;
    if (buffer.empty()) return status;

    const std::vector<analysis::LiveSample> samples = buffer.samples(0, buffer.size());
    analysis::TrackingSpectrum spectrum = analysis::analyseTracking(samples);
    if (train.wormTeeth > 0 || train.beltTeeth > 0 || train.cogsPerTurn > 0 || train.countsPerMotorTurn > 0)
        analysis::nameComponents(spectrum, train);
    std::printf("%s\n", analysis::spectrumSummary(spectrum).c_str());
    for (const std::string& line : analysis::componentTable(spectrum)) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    if (opt.csv) writeResult(status, [&] { analysis::writeLiveCsv(*opt.csv, buffer); });
    if (opt.plot && spectrum.problem.empty()) {
        const tune::PictureSupport drawing;
        writeResult(status, [&] {
            tune::writePng(*opt.plot, tune::drawRecordPlot(spectrum, protocol::addressChar(opt.address)));
            say(opt, "picture in " + *opt.plot);
        });
    }
    if (status == 0 && !spectrum.problem.empty()) {
        printError("no analysis: " + spectrum.problem);
        status = kExitFailed;
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    tune::Options opt;
    try {
        opt = tune::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const tune::UsageError& e) {
        std::fprintf(stderr, "zarpo-tune: %s\nTry 'zarpo-tune --help'.\n", e.what());
        return kExitUsage;
    }
    if (opt.help) {
        std::fputs(tune::usageText().c_str(), stdout);
        return 0;
    }
    if (opt.version) {
        std::printf("zarpo-tune %s\n%s", zarpo::kVersion, zarpo::kLicenceNotice);
        return 0;
    }

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    if (opt.recordSeconds) return runRecord(opt);
    return opt.autoTune ? runAuto(opt) : runGrid(opt);
}
