// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tuning engine driven against the simulated bridge on a virtual clock,
// as zarpo-tune drives it on the wall clock: each tick pauses delay100,
// reads what came back, hands the reply to the engine, sends its commands
// with their pauses, then the status request; a tick every interval1. A
// whole search takes seconds of CPU instead of minutes.

#include <functional>
#include <string>
#include <vector>

#include "bridge.h"
#include "settings/record.h"
#include "tuning/engine.h"

// The tool's default settings with the sidereal speed `mount` needs.
settings::TMYSETTINGS settingsForMount(const qvnsim::Mount& mount);

class VirtualLine {
public:
    explicit VirtualLine(qvnsim::Bridge& bridge, double now = 0) : bridge_(bridge), now_(now) {}

    // Frames the body, sends it, then lets its pause go by.
    void send(const std::string& body, int pauseMs);
    // Bytes as they are (a status request is framed already).
    void sendRaw(const std::string& bytes) { input_ += bridge_.receive(bytes, now_); }
    // Lets time go by; what the bridge answers meanwhile is kept for read().
    void wait(double seconds);
    // Everything received since the last read.
    std::string read();

    double now() const { return now_; }
    // Every body sent (not the status requests), in order.
    const std::vector<std::string>& sent() const { return sent_; }

private:
    qvnsim::Bridge& bridge_;
    double now_;
    std::string input_;
    std::vector<std::string> sent_;
};

// Runs `engine` to its end on `line`. `onStep` sees every step before its
// commands go and the time; returning true stops the engine there (its
// restoring commands are then sent). Returns the virtual seconds it took.
double driveVirtually(tune::TuningEngine& engine, VirtualLine& line, char address, int reqFreqIdx,
                      const std::function<bool(const tune::EngineStep&, double now)>& onStep = {});
