// SPDX-License-Identifier: GPL-3.0-or-later
#include "tuning/engine.h"

#include <algorithm>

#include "analysis/sky.h"
#include "protocol/parameters.h"
#include "protocol/wire.h"
#include "settings/numbers.h"

namespace tune {

namespace {

// Both waits are counted from the moment the pauses of the commands queued in the same step have
// run out (afterPauses), not from the poll that queued them. A long batch of commands therefore
// never eats into the settling time or the wait for "T".
constexpr double kSettleSeconds = 2;       // after new gains, before the test
constexpr double kTrackingWaitSeconds = 5; // for the "T" after the tracking command
// Any out-of-bounds sample while calming moves quietSince_ forward. Example: a sample out of
// bounds 3 s into the window lets the loop count as quiet at 4.5 s at the earliest. Another at 5 s
// pushes that to 6.5 s, past kCalmSeconds, so the controller is activated again.
constexpr double kQuietSeconds = 1.5;      // within the bounds after a ringing run...
constexpr double kCalmSeconds = 6;         // ...found within this, or it is activated again

using V = controller::ReplyVerdict;
using protocol::Param;
using protocol::parameterBody;
namespace cmd = protocol::cmd;

} // namespace

namespace {

// Takes the settings by value, so only this copy has the sidereal system and zero offset speed.
// The engine keeps the caller's settings for putting back at the end.
settings::TMYSETTINGS forTheTest(settings::TMYSETTINGS s)
{
    // The test needs the sidereal system and no offset speed.
    s.setting_refSyst = 1;
    s.setting_offsetTrackSpeed = 0;
    return s;
}

// Offset speed 0 first, then the tracking command. The last command gets the shorter pause.
std::vector<analysis::Command> trackCommandsFor(char a, const controller::PollTiming& t)
{
    return {{parameterBody(Param::TrackSpeed, a, 0), t.delay150}, {cmd::startTracking(a), t.delay100}};
}

} // namespace

// The same sequence as the engine's start() with activation on, built for callers that drive the
// controller themselves. Each activation body is followed by the longer pause.
std::vector<analysis::Command> activateAndTrackCommands(const settings::TMYSETTINGS& s, char address)
{
    const controller::PollTiming t = controller::pollTiming(s.setting_reqFreqIdx);
    std::vector<analysis::Command> out;
    for (std::string& b : protocol::activationBodies(forTheTest(s), address)) out.push_back({std::move(b), t.delay150});
    for (analysis::Command& c : trackCommandsFor(address, t)) out.push_back(std::move(c));
    return out;
}

// The settings' KP and KI are written before tracking is stopped and the controller released, so
// it is left with the gains it was activated with.
std::vector<analysis::Command> releaseCommands(const settings::TMYSETTINGS& s, char a)
{
    const controller::PollTiming t = controller::pollTiming(s.setting_reqFreqIdx);
    return {{parameterBody(Param::KP, a, s.setting_KP), t.delay150},
            {parameterBody(Param::KI, a, s.setting_KI), t.delay150},
            {cmd::stopTracking(a), t.delay150},
            {cmd::freeMotor(a), t.delay150},
            {cmd::releaseController(a), t.delay100}};
}

// given_ counts the runs handed out, and integer division gives each pair runs_ runs in a row.
// With runs_ 3, given_ 0, 1 and 2 give grid_[0] and 3 gives grid_[1]. A runs_ below 1 gives
// nothing, which also keeps the division away from zero.
std::optional<Gains> GridPlan::next()
{
    if (stopped_ || runs_ < 1 || given_ >= total()) return std::nullopt;
    return grid_[std::size_t(given_++ / runs_)];
}

// lastTracked_ starts as the settings' gains, so a first run that rings is sent back to them.
TuningEngine::TuningEngine(EngineSetup setup, RunPlan& plan)
    : setup_(std::move(setup)), plan_(plan), timing_(controller::pollTiming(setup_.settings.setting_reqFreqIdx)),
      watch_(setup_.bounds)
{
    activation_ = forTheTest(setup_.settings);
    sidSpeed_ = settings::fromThousandths(setup_.settings.setting_sidSpeed);
    lastTracked_ = {setup_.settings.setting_KP, setup_.settings.setting_KI};
}

// The mean of the measured durations of the runs ended so far. kRunSeconds stands in until one has
// ended.
double TuningEngine::secondsPerRun() const { return runsEnded_ > 0 ? runSeconds_ / runsEnded_ : kRunSeconds; }

void TuningEngine::sendAll(EngineStep& step, std::vector<analysis::Command> cmds)
{
    for (analysis::Command& c : cmds) step.send.push_back(std::move(c));
}

// Sums every pause in step.send, including commands queued earlier in the same step. Example:
// pauses of 150, 150 and 100 ms at now 10 give 10.4.
double TuningEngine::afterPauses(const EngineStep& step, double now)
{
    double ms = 0;
    for (const analysis::Command& c : step.send) ms += c.pauseMs;
    return now + ms / 1000;
}

std::vector<analysis::Command> TuningEngine::trackCommands() const { return trackCommandsFor(setup_.address, timing_); }

std::vector<analysis::Command> TuningEngine::activationCommands()
{
    std::vector<analysis::Command> out;
    for (std::string& b : protocol::activationBodies(activation_, setup_.address))
        out.push_back({std::move(b), timing_.delay150});
    // lastState_ is cleared: a state read before the activation no longer says whether the
    // controller tracks.
    activated_ = true; // from the first command on, something may run
    lastState_ = 0;
    return out;
}

std::vector<analysis::Command> TuningEngine::restoreCommands(bool release) const
{
    const char a = setup_.address;
    const settings::TMYSETTINGS& s = setup_.settings;
    // With release true the controller is always released, whatever the setup says. So the
    // Released case in the switch below is never reached.
    const Leave leave = release ? Leave::Released : setup_.leave;
    if (leave == Leave::Released) return releaseCommands(s, a);
    std::vector<analysis::Command> out = {{parameterBody(Param::KP, a, s.setting_KP), timing_.delay150},
                                          {parameterBody(Param::KI, a, s.setting_KI), timing_.delay150}};
    switch (leave) {
    case Leave::Released: break;
    case Leave::Tracking:
        // The test ran at zero offset speed, so the settings' offset speed goes back before
        // tracking resumes.
        out.push_back({parameterBody(Param::TrackSpeed, a, s.setting_offsetTrackSpeed), timing_.delay150});
        out.push_back({cmd::startTracking(a), timing_.delay100});
        break;
    case Leave::Stopped: out.push_back({cmd::stopTracking(a), timing_.delay150}); break;
    }
    return out;
}

EngineStep TuningEngine::start(double now)
{
    EngineStep step;
    startedAt_ = now;
    if (setup_.activate) {
        sendAll(step, activationCommands());
        sendAll(step, trackCommands());
        waitForTracking(step, Waiting::Activation, now);
        return step;
    }
    // Without activation the controller is taken to be active already. activated_ is set so that
    // finish() still puts the settings' gains back.
    activated_ = true;
    beginNextRun(step, now);
    return step;
}

EngineStep TuningEngine::onPoll(const controller::StrictReply& r, double now)
{
    EngineStep step;
    if (stage_ == Stage::Idle || stage_ == Stage::Done) return step;
    // Any reply that really came from this address updates the status kind. Only accepted replies
    // update the last state.
    if (r.verdict != V::NoReply && r.verdict != V::WrongAddress) encoder_ = r.motorType == '0';
    if (r.verdict == V::Accepted) lastState_ = r.state;
    switch (stage_) {
    case Stage::Tracking: onTracking(r, step, now); break;
    case Stage::Settling: onSettling(r, step, now); break;
    case Stage::Testing: onTesting(r, step, now); break;
    case Stage::Calming: onCalming(r, step, now); break;
    case Stage::Idle:
    case Stage::Done: break;
    }
    return step;
}

EngineStep TuningEngine::stop(double now)
{
    EngineStep step;
    if (stage_ == Stage::Done) return step;
    plan_.stop();
    // A trouble found earlier is kept rather than overwritten by Stopped. A second call after the
    // end sends nothing.
    if (trouble_ == Trouble::None) trouble_ = Trouble::Stopped;
    // A test under way changed the acceleration and the final approach.
    if (stage_ == Stage::Testing) {
        step.send.push_back({cmd::acceleration(setup_.address, setup_.settings.setting_accel), timing_.delay150});
        step.send.push_back({cmd::finalApproach(setup_.address, setup_.settings.setting_final), timing_.delay150});
    }
    finish(step, now);
    return step;
}

void TuningEngine::waitForTracking(EngineStep& step, Waiting why, double now)
{
    stage_ = Stage::Tracking;
    waiting_ = why;
    waitUntil_ = afterPauses(step, now) + kTrackingWaitSeconds;
    waitTicks_ = 0;
}

void TuningEngine::onTracking(const controller::StrictReply& r, EngineStep& step, double now)
{
    // The first tick reads the answer to a request sent before the commands
    // (a halted controller's "E", say): it tells nothing yet.
    char seen = 0;
    // waitTicks_ was cleared by waitForTracking, so the first tick never counts.
    if (++waitTicks_ > 1 && r.verdict == V::Accepted) seen = r.state;
    // The wait ends early only on "T" or "E". At the deadline any other state, or none, counts as
    // not tracking.
    if (seen != 'T' && seen != 'E' && !(now > waitUntil_)) return;
    lastState_ = seen;
    const bool tracks = seen == 'T';
    switch (waiting_) {
    case Waiting::Activation:
        if (!tracks) {
            trouble_ = Trouble::NoTrackAfterActivation;
            finish(step, now);
            return;
        }
        step.activated = true;
        beginNextRun(step, now);
        return;
    case Waiting::Reactivation:
        if (!tracks) {
            // After a failed reactivation the plan is stopped too. A failed first activation
            // simply finishes, since no run has begun.
            plan_.stop();
            trouble_ = Trouble::NoTrackAfterReactivation;
            finish(step, now);
            return;
        }
        beginNextRun(step, now);
        return;
    case Waiting::Run:
        if (!tracks) {
            // A run whose tracking command never showed "T" ends here. Since its outcome is
            // neither Done nor Unstable, endRun activates the controller again.
            run_.outcome = seen == 'E' ? Outcome::Halted : Outcome::NoReply;
            run_.seconds = now - runStart_;
            endRun(step, now);
            return;
        }
        sendGains(step, now);
        return;
    }
}

void TuningEngine::beginNextRun(EngineStep& step, double now)
{
    const std::optional<Gains> g = plan_.next();
    if (!g) {
        finish(step, now);
        return;
    }
    // A run is not begun that the time left cannot hold.
    if (now - startedAt_ + kRunSeconds > setup_.maxSeconds) {
        plan_.stop();
        trouble_ = Trouble::TimeUp;
        finish(step, now);
        return;
    }
    // runsOfPair_ numbers each pair's runs from 1 in the order they begin, searched linearly.
    auto it = std::find_if(runsOfPair_.begin(), runsOfPair_.end(), [&](const auto& p) { return p.first == *g; });
    if (it == runsOfPair_.end()) it = runsOfPair_.insert(runsOfPair_.end(), {*g, 0});
    run_ = RunResult{};
    run_.gains = *g;
    run_.run = ++it->second;
    runStart_ = now;
    test_.reset();
    testStarted_ = false;
    needsActivation_ = false;
    step.began = *g;
    // When the controller is not known to track as the test needs, the tracking command goes
    // first, and the gains wait for "T" in onTracking.
    const bool allowed = analysis::trackingTestAllowed(activation_.setting_refSyst, lastState_ == 'T',
                                                       activation_.setting_offsetTrackSpeed);
    if (!allowed) {
        sendAll(step, trackCommands());
        waitForTracking(step, Waiting::Run, now);
        return;
    }
    sendGains(step, now);
}

void TuningEngine::sendGains(EngineStep& step, double now)
{
    step.send.push_back({parameterBody(Param::KP, setup_.address, run_.gains.kp), timing_.delay150});
    step.send.push_back({parameterBody(Param::KI, setup_.address, run_.gains.ki), timing_.delay150});
    stage_ = Stage::Settling;
    settleEnd_ = afterPauses(step, now) + kSettleSeconds;
    // A fresh watch, so the settling samples are judged without those of an earlier run.
    watch_ = RunawayWatch(setup_.bounds);
}

void TuningEngine::onSettling(const controller::StrictReply& r, EngineStep& step, double now)
{
    // A loop that rings while it settles is stopped at once.
    if (r.verdict == V::Accepted) {
        if (r.state == 'E') {
            run_.outcome = Outcome::Halted;
            run_.seconds = now - runStart_;
            endRun(step, now);
            return;
        }
        // The error comes from the position against the sidereal time, in arcseconds. A crossing
        // during settling calls calm with false because the test's acceleration and final approach
        // have not been sent yet.
        if (watch_.add(analysis::trackingErrorArcsec(double(r.posit) - r.sidTime, sidSpeed_))) {
            run_.reason = watch_.reason();
            run_.seconds = now - runStart_;
            calm(step, false, now);
            return;
        }
    }
    // The settling time ends even without accepted replies.
    if (now >= settleEnd_) beginTest(step, now);
}

void TuningEngine::beginTest(EngineStep& step, double /*now*/)
{
    test_.emplace(setup_.address, sidSpeed_, setup_.bounds);
    testStarted_ = true;
    sendAll(step, test_->startCommands(timing_.delay150, timing_.delay100));
    stage_ = Stage::Testing;
}

void TuningEngine::onTesting(const controller::StrictReply& r, EngineStep& step, double now)
{
    const TrackingRun::Step s = test_->onPoll(r, now);
    if (s.send) step.send.push_back(*s.send);
    if (!s.ended) return;
    // Halted and NoReply fall through to endRun, which releases and activates again.
    run_.outcome = *test_->outcome();
    run_.rejected = test_->rejected();
    run_.seconds = now - runStart_;
    if (run_.outcome == Outcome::Unstable) {
        run_.reason = test_->unstableReason();
        calm(step, true, now);
        return;
    }
    if (run_.outcome == Outcome::Done) {
        run_.stats = test_->stats();
        // Only a run that finished becomes the fallback that calm() sends back.
        lastTracked_ = run_.gains;
        // What the end of a run sends in the window: the settings'
        // acceleration and final approach again.
        step.send.push_back({cmd::acceleration(setup_.address, setup_.settings.setting_accel), timing_.delay150});
        step.send.push_back({cmd::finalApproach(setup_.address, setup_.settings.setting_final), timing_.delay150});
    }
    endRun(step, now);
}

// A ringing loop is stopped at once: the last gains that tracked go back,
// with the acceleration and final approach a started test changed, and the
// controller must then hold within the bounds for kQuietSeconds. A halted
// one, or one still ringing after kCalmSeconds, is activated again before
// the next run.
void TuningEngine::calm(EngineStep& step, bool testStarted, double now)
{
    const char a = setup_.address;
    step.send.push_back({parameterBody(Param::KP, a, lastTracked_.kp), timing_.delay150});
    step.send.push_back({parameterBody(Param::KI, a, lastTracked_.ki), timing_.delay150});
    if (testStarted) {
        step.send.push_back({cmd::acceleration(a, setup_.settings.setting_accel), timing_.delay150});
        step.send.push_back({cmd::finalApproach(a, setup_.settings.setting_final), timing_.delay150});
    }
    testStarted_ = false; // put back already
    // The calm window and the quiet count both start once the restoring commands have been sent.
    const double t = afterPauses(step, now);
    calmUntil_ = t + kCalmSeconds;
    quietSince_ = t;
    watch_ = RunawayWatch(setup_.bounds);
    stage_ = Stage::Calming;
}

void TuningEngine::onCalming(const controller::StrictReply& r, EngineStep& step, double now)
{
    bool halted = false, quiet = false;
    if (r.verdict == V::Accepted) {
        halted = r.state == 'E';
        // The ringing dies away: watch afresh from the last sample out of bounds.
        if (watch_.add(analysis::trackingErrorArcsec(double(r.posit) - r.sidTime, sidSpeed_))) {
            watch_ = RunawayWatch(setup_.bounds);
            quietSince_ = now;
        }
        quiet = r.state == 'T' && now - quietSince_ >= kQuietSeconds;
    }
    // A halt ends the calm at once. A halt or a timeout without quiet leaves needsActivation_ set.
    if (!(halted || quiet || now > calmUntil_)) return;
    needsActivation_ = !quiet;
    run_.restored = lastTracked_;
    // The run stays Unstable even when the controller halted while calming.
    run_.outcome = Outcome::Unstable;
    endRun(step, now);
}

// After a run: the next, or, when the controller halted, went silent or did
// not calm down, a new activation first.
void TuningEngine::endRun(EngineStep& step, double now)
{
    // The plan records the run before the next is asked for, so next() can use this result.
    plan_.record(run_);
    step.ended = run_;
    ++runsEnded_;
    runSeconds_ += now - runStart_;
    test_.reset();
    const Outcome o = run_.outcome;
    if (o == Outcome::Done || (o == Outcome::Unstable && !needsActivation_)) {
        beginNextRun(step, now);
        return;
    }
    step.reactivating = true;
    // Released first, then activated afresh and told to track, waiting for "T".
    sendAll(step, restoreCommands(true));
    sendAll(step, activationCommands());
    sendAll(step, trackCommands());
    waitForTracking(step, Waiting::Reactivation, now);
}

// The gains of the settings back, and the controller left as the setup says.
void TuningEngine::finish(EngineStep& step, double now)
{
    // Nothing is put back if nothing was ever sent. After a release, activated_ is cleared because
    // the motor was freed.
    if (activated_) sendAll(step, restoreCommands(false));
    if (setup_.leave == Leave::Released) activated_ = false;
    stage_ = Stage::Done;
    endedAt_ = afterPauses(step, now);
    step.done = true;
}

} // namespace tune
