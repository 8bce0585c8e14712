// SPDX-License-Identifier: GPL-3.0-or-later
#include "virtual_tuner.h"

#include <cmath>

#include "controller/poll.h"
#include "protocol/wire.h"

settings::TMYSETTINGS settingsForMount(const qvnsim::Mount& mount)
{
    settings::TMYSETTINGS s = settings::defaultSettings();
    // Counts per second are stored in thousandths and rounded: 40.0004 counts/s gives 40000.
    s.setting_sidSpeed = int(std::lround(mount.siderealCountsPerSecond() * 1000));
    return s;
}

void VirtualLine::send(const std::string& body, int pauseMs)
{
    sent_.push_back(body);
    // The reply is appended to any bytes not yet read; the pause then advances the clock, so
    // answers that arrive during it are appended too.
    input_ += bridge_.receive(protocol::frame(body), now_);
    wait(pauseMs / 1000.0);
}

void VirtualLine::wait(double seconds)
{
    // The clock moves first, and advance is given the new time.
    now_ += seconds;
    input_ += bridge_.advance(now_);
}

std::string VirtualLine::read()
{
    std::string out;
    // swap empties input_ and returns what it held, so each byte is read once.
    out.swap(input_);
    return out;
}

double driveVirtually(tune::TuningEngine& engine, VirtualLine& line, char address, int reqFreqIdx,
                      const std::function<bool(const tune::EngineStep&, double now)>& onStep)
{
    const controller::PollTiming timing = controller::pollTiming(reqFreqIdx);
    const double started = line.now();
    bool stopping = false;
    const auto apply = [&](const tune::EngineStep& step) {
        // onStep is asked only until it first returns true; the step's commands are still sent
        // after that.
        if (!stopping && onStep && onStep(step, line.now())) stopping = true;
        for (const analysis::Command& c : step.send) line.send(c.body, c.pauseMs);
    };
    apply(engine.start(line.now()));
    while (!engine.done()) {
        // A stop is handled at the top of the next turn: the engine's stop step is sent and the
        // loop ends even if the engine was not done.
        if (stopping) {
            apply(engine.stop(line.now()));
            break;
        }
        const double tick = line.now();
        // With a delay100 of 60 ms and an interval1 of 150 ms, a tick starting at 1.000 reads at
        // 1.060, and the next tick starts at 1.150.
        line.wait(timing.delay100 / 1000.0);
        apply(engine.onPoll(controller::readReplyStrictly(line.read(), address), line.now()));
        line.sendRaw(protocol::statusRequest(address, engine.encoder()));
        const double next = tick + timing.interval1 / 1000.0;
        // When the pauses of the commands have already run past the next tick, there is no wait
        // and the tick starts late; the clock never goes back.
        if (line.now() < next) line.wait(next - line.now());
    }
    return line.now() - started;
}
