// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/sampler.h"

#include <cmath>

#include "protocol/wire.h"
#include "settings/numbers.h"

namespace analysis {

namespace {

// The decimal text of a value rounded half to even.
std::string roundedText(double v) { return settings::formatRounded(v, '.'); }

} // namespace

TrackingMove trackingMove(double siderealSpeed)
{
    TrackingMove m;
    // With S = 10 steps a second: speed 25, target 75, acceleration 1000, the texts rounded half
    // to even.
    const double s = 2.5 * siderealSpeed;
    m.graphSpeedText = roundedText(s);
    m.target = 3 * s;
    m.graphStepText = roundedText(m.target);
    m.accelText = roundedText(s * 40);
    return m;
}

std::vector<Command> trackingStartCommands(char a, const TrackingMove& m, int delay150, int delay100)
{
    namespace cmd = protocol::cmd;
    // Sent in this order, each command followed by its pause in milliseconds.
    return {{cmd::finalApproach(a, "0"), delay150},
            {cmd::resetCounters(a), delay150},
            {cmd::acceleration(a, m.accelText), delay150},
            {cmd::moveSpeed(a, m.graphSpeedText), delay100}};
}

bool trackingTestAllowed(int refSyst, bool tracking, std::int32_t offsetTrackSpeed)
{
    return refSyst != 0 && tracking && offsetTrackSpeed == 0;
}

SampleResult sampleStep(const Sample& s)
{
    SampleResult r;
    r.origins = s.origins;
    // Steps ahead are the position less the sidereal count plus the target offset, converted to
    // arcseconds and then to 40 pixels each.
    r.error = trackingErrorArcsec(s.position - s.sidTime + s.target, s.sidSpeed) * kPixelsPerArcsec;

    // Sample 5 resets all three origins and carries the one move of the run.
    if (s.index == kOriginSample) {
        r.origins.initialSid = s.sidTime;
        r.origins.initialPos = s.position;
        r.origins.finalSid = s.sidTime + kRunSeconds * s.sidSpeed;
        const char a = s.address;
        // A goto test sends "goTo", every other kind "moveBy", with the step text as typed.
        r.move = Command{s.kind == anaGoto ? protocol::cmd::goTo(a, s.graphStepText)
                                           : protocol::cmd::moveBy(a, s.graphStepText),
                         kMovePauseMs};
    }

    // 105, not 100: the label reaches 100 where the curve reaches the right
    // end of the time axis.
    const double p = (s.sidTime - r.origins.initialSid) * 105 / (s.sidSpeed * kRunSeconds);
    // With a zero or undefined sidereal speed the progress is not finite, and no percent is given.
    if (std::isfinite(p)) r.percent = roundedText(p) + " %";

    const double limit = r.origins.finalSid - r.origins.initialSid;
    // Written as a negation so that a NaN count counts as past.
    const bool past = !(s.sidTime <= limit);
    // Only samples after index 6 may end the run early; sample 599 always ends it.
    r.ends = (past && s.index > 6) || s.index >= kSampleCount - 1;
    return r;
}

} // namespace analysis
