// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tuner's conversation with one controller, as pure code: activate it,
// run tracking tests of the gains a plan asks for, cut a ringing run and
// calm the loop, activate again after a halt, and in the end put back what
// tracked. It is told each poll's reply (or that none came) with the time
// and answers with the commands to send, each with its pause; it never
// sleeps and never reads a clock. zarpo-tune drives it on the wall clock,
// the window on Timer1's ticks, the tests on the simulator's virtual clock.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/sampler.h"
#include "controller/poll.h"
#include "settings/record.h"
#include "tuning/sweep.h"

namespace tune {

// Seconds a tracking run takes, settling included, for the estimates and the
// time budget.
inline constexpr double kRunSeconds = 20;

// The gains to run, one at a time: a fixed grid, or the automatic search.
class RunPlan {
public:
    virtual ~RunPlan() = default;
    // The gains of the next run; none when the plan is done.
    virtual std::optional<Gains> next() = 0;
    // The result of the run of the gains `next` gave last.
    virtual void record(const RunResult& run) = 0;
    // Ends the plan early: what was measured stands.
    virtual void stop() = 0;
};

// Every pair of a grid `runs` times, in order.
class GridPlan : public RunPlan {
public:
    GridPlan(std::vector<Gains> grid, int runs) : grid_(std::move(grid)), runs_(runs) {}
    std::optional<Gains> next() override;
    void record(const RunResult&) override {}
    void stop() override { stopped_ = true; }
    int total() const { return int(grid_.size()) * runs_; }

private:
    std::vector<Gains> grid_;
    int runs_;
    int given_ = 0;
    bool stopped_ = false;
};

// What the controller is left doing when the engine ends.
enum class Leave : std::uint8_t {
    Released, // gains of the settings, tracking stopped, freed, released (the command line)
    Tracking, // gains of the settings, tracking at the settings' offset speed (the window)
    Stopped,  // gains of the settings, tracking stopped (the window, when it was not tracking)
};

struct EngineSetup {
    char address = 'A';
    settings::TMYSETTINGS settings{}; // the activation's values; its KP and KI are put back at the end
    StabilityBounds bounds;
    double maxSeconds = 1e30; // no run is begun that this would not hold, counted from start()
    bool activate = true;     // activate first; false: the controller is active already
    Leave leave = Leave::Released;
};

// Why the engine ended before its plan did.
enum class Trouble : std::uint8_t {
    None,
    NoTrackAfterActivation,   // the first activation: is it there, and powered?
    NoTrackAfterReactivation, // after a halt or a loop that did not calm
    TimeUp,                   // the next run would not fit the time left
    Stopped,                  // stop() was called
};

struct EngineStep {
    std::vector<analysis::Command> send; // in order, each followed by its pause
    bool activated = false;              // the first activation tracks
    std::optional<Gains> began;          // a run of these gains began
    std::optional<RunResult> ended;      // a run ended (recorded in the plan)
    bool reactivating = false;           // a run halted or did not calm: activating again
    bool done = false;                   // the engine has ended; `send` puts the controller back
};

// The sixteen commands of ACTIVATE for a tracking test (the sidereal system,
// no offset speed), then TRACK, each with its pause.
std::vector<analysis::Command> activateAndTrackCommands(const settings::TMYSETTINGS& s, char address);
// The settings' gains back, then tracking stopped, the motor freed and the
// controller released.
std::vector<analysis::Command> releaseCommands(const settings::TMYSETTINGS& s, char address);

class TuningEngine {
public:
    TuningEngine(EngineSetup setup, RunPlan& plan);

    // The commands that begin: activation and tracking, or the first run.
    EngineStep start(double now);
    // The reply read at one poll tick (verdict NoReply when none came).
    EngineStep onPoll(const controller::StrictReply& reply, double now);
    // Ends at once (Stop, Esc, a closing window, Ctrl-C): the commands that
    // put back what tracked and leave the controller as the setup says.
    // Nothing to send when it had ended already.
    EngineStep stop(double now);

    bool done() const { return stage_ == Stage::Done; }
    Trouble trouble() const { return trouble_; }
    // Something has been sent that may have set a motor going.
    bool activated() const { return activated_; }
    // The time the engine has run, from start() to now or to its end.
    double seconds(double now) const { return (done() ? endedAt_ : now) - startedAt_; }
    // Which status request to send: the encoder (a servo's motor position
    // is its set point), learnt from the replies.
    bool encoder() const { return encoder_; }
    // Seconds of one run as measured so far (a first guess before any).
    double secondsPerRun() const;

private:
    enum class Stage : std::uint8_t { Idle, Tracking, Settling, Testing, Calming, Done };
    enum class Waiting : std::uint8_t { Activation, Reactivation, Run };

    void sendAll(EngineStep& step, std::vector<analysis::Command> cmds);
    std::vector<analysis::Command> trackCommands() const;
    std::vector<analysis::Command> activationCommands();
    std::vector<analysis::Command> restoreCommands(bool keepTracking) const;
    void waitForTracking(EngineStep& step, Waiting why, double now);
    void beginNextRun(EngineStep& step, double now);
    void sendGains(EngineStep& step, double now);
    void beginTest(EngineStep& step, double now);
    void calm(EngineStep& step, bool testStarted, double now);
    void endRun(EngineStep& step, double now);
    void finish(EngineStep& step, double now);
    // The time after the pauses of what `step` sends.
    static double afterPauses(const EngineStep& step, double now);

    void onTracking(const controller::StrictReply& r, EngineStep& step, double now);
    void onSettling(const controller::StrictReply& r, EngineStep& step, double now);
    void onTesting(const controller::StrictReply& r, EngineStep& step, double now);
    void onCalming(const controller::StrictReply& r, EngineStep& step, double now);

    EngineSetup setup_;
    RunPlan& plan_;
    settings::TMYSETTINGS activation_{};
    controller::PollTiming timing_;
    double sidSpeed_ = 0;
    Gains lastTracked_; // the settings', then those of each run that tracked

    Stage stage_ = Stage::Idle;
    Trouble trouble_ = Trouble::None;
    double startedAt_ = 0, endedAt_ = 0;
    bool activated_ = false;
    bool encoder_ = true;
    char lastState_ = 0;

    // Waiting for "T" after the tracking command.
    Waiting waiting_ = Waiting::Run;
    double waitUntil_ = 0;
    int waitTicks_ = 0;

    // The run under way.
    RunResult run_;
    std::vector<std::pair<Gains, int>> runsOfPair_;
    double runStart_ = 0, settleEnd_ = 0;
    RunawayWatch watch_;
    std::optional<TrackingRun> test_;
    bool testStarted_ = false;
    double calmUntil_ = 0, quietSince_ = 0;
    bool needsActivation_ = false;
    double runSeconds_ = 0;
    int runsEnded_ = 0;
};

} // namespace tune
