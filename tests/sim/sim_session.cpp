// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim_session.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace simtest {

// Expects five header characters (address, motor, state, internal, index), then sidereal digits,
// 'A', position, 'B', sensor and "C#"; for example "@0T0012A-5B3C#" gives sidereal 12, position -5
// and sensor 3.
std::optional<Status> parseStatus(const std::string& reply)
{
    // Seven is the five header characters plus "C#"; the first byte must lie between '@' and 'O'.
    if (reply.size() < 7 || reply.size() > 36 || reply.back() != '#') return std::nullopt;
    const auto first = static_cast<unsigned char>(reply[0]);
    if (first < 64 || first > 79) return std::nullopt;
    Status s;
    s.address = reply[0];
    s.motor = reply[1];
    s.state = reply[2];
    s.internal = reply[3];
    s.index = reply[4];
    const std::string data = reply.substr(5);
    const auto a = data.find('A');
    const auto b = data.find('B');
    const auto c = data.find('C');
    // find gives the first occurrence of each letter, and the three must appear in that order.
    if (a == std::string::npos || b == std::string::npos || c == std::string::npos || !(a < b && b < c)) {
        return std::nullopt;
    }
    // Parses into whatever integer type out has, and rejects empty text, trailing characters and
    // values out of range.
    auto number = [](std::string_view t, auto& out) {
        const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
        return ec == std::errc{} && p == t.data() + t.size() && !t.empty();
    };
    const std::string_view view(data);
    if (!number(view.substr(0, a), s.sidereal) || !number(view.substr(a + 1, b - a - 1), s.position) ||
        !number(view.substr(b + 1, c - b - 1), s.sensor) || data.substr(c) != "C#") {
        return std::nullopt;
    }
    return s;
}

// Frames the body, delivers it at the current virtual time, then advances; the returned text holds
// the reply and anything emitted during the pause.
std::string Session::send(const std::string& body, double pauseS)
{
    std::string out = bridge.receive(":" + body + "#", now);
    out += wait(pauseS);
    return out;
}

// Moves the virtual clock forward and returns whatever the bridge emitted up to the new time.
std::string Session::wait(double seconds)
{
    now += seconds;
    return bridge.advance(now);
}

Status Session::status(char address, bool encoder)
{
    // &Q1 asks for the encoder reading and &Q0 does not; an unparsable reply fails the expectation
    // but yields a default Status, so the caller keeps running.
    const std::string reply = bridge.receive(std::string(":") + address + (encoder ? "&Q1#" : "&Q0#"), now);
    const auto parsed = parseStatus(reply);
    EXPECT_TRUE(parsed.has_value()) << "no status reply, got \"" << reply << "\"";
    return parsed.value_or(Status{});
}

void Session::activate(char address, const Activation& a)
{
    const std::string p(1, address);
    const double pause = 0.15;
    // Reset comes first so every later parameter is applied to a fresh controller, and the
    // reference system is chosen last.
    send(p + "&R", pause);
    send(p + "&y" + std::to_string(a.polarity), pause);
    send(p + "&h" + std::to_string(a.sensorThreshold), pause);
    send(p + "&s" + std::to_string(a.gotoSpeed), pause);
    send(p + "&a" + std::to_string(a.accel), pause);
    send(p + "&f" + std::to_string(a.finalApproach), pause);
    send(p + "&u" + std::to_string(a.pulseWidth), pause);
    send(p + "&p" + std::to_string(a.kp), pause);
    send(p + "&i" + std::to_string(a.ki), pause);
    send(p + "&e" + std::to_string(a.errorLimit), pause);
    send(p + "&j" + std::to_string(a.integralLimit), pause);
    send(p + "&k" + std::to_string(a.integralMaxSpeed), pause);
    send(p + "&r" + std::to_string(a.siderealSpeed), pause);
    send(p + "&t" + std::to_string(a.offsetSpeed), pause);
    send(p + "&g" + std::to_string(a.guideSpeed), pause);
    send(p + "&C" + std::to_string(a.refSystem), pause);
}

TrackingStats runTrackingTest(const Activation& gains, std::uint64_t seed, qvnsim::MotorKind motor,
                              const qvnsim::Mount& mount)
{
    qvnsim::Options options;
    options.controllers = {1};
    options.motors = {motor};
    options.seed = seed;
    options.mounts = {mount};
    Session s(options);
    Activation a = gains;
    a.refSystem = 1;
    s.activate('A', a);
    s.send("A&t0", 0.15);
    s.send("A&T", 0.1);
    s.wait(2.0);

    const double sidSpeed = a.siderealSpeed / 1000.0;
    // With sidSpeed 100 counts/s this gives speed 250, acceleration 10000 and target 750 counts.
    const double speed = std::nearbyint(2.5 * sidSpeed);
    const double target = 3 * 2.5 * sidSpeed;
    s.send("A&f0", 0.15);
    s.send("A&R", 0.15);
    s.send("A&a" + std::to_string(std::lround(2.5 * sidSpeed * 40)), 0.15);
    s.send("A&s" + std::to_string(std::lround(speed)), 0.1);

    std::vector<double> sid, pos;
    double initialSid = 0;
    TrackingStats stats;
    for (int i = 0; i < 600; ++i) {
        const auto st = s.status('A', true);
        stats.lastState = st.state;
        sid.push_back(static_cast<double>(st.sidereal));
        pos.push_back(static_cast<double>(st.position));
        if (i == 5) {
            initialSid = sid[5];
            s.send("A&D" + std::to_string(std::lround(target)), 0.2);
        }
        // Stops once the sidereal counter has passed 17 seconds' worth of counts, but never before
        // the move has been commanded at sample 5.
        if (i > 6 && sid[i] > 17 * sidSpeed) break;
        s.wait(0.125);
    }
    // The samples drawn between x = 191 and 489 enter the statistics.
    const double x = 30 / sidSpeed * 1.05;
    std::vector<double> errors;
    for (std::size_t j = 6; j < sid.size(); ++j) {
        const double t = std::nearbyint((sid[j] - initialSid) * x);
        // The position's offset from sidereal, less the commanded target, in counts; dividing by
        // sidSpeed gives seconds of sidereal motion and 15 arcsec per second turns that into
        // arcseconds.
        if (t > 170 && t < 470) errors.push_back((pos[j] - sid[j] + target) * 15 / sidSpeed);
    }
    stats.count = static_cast<int>(errors.size());
    // With no sample in the window, count is 0 and the other fields keep their defaults.
    if (errors.empty()) return stats;
    double sum = 0, hi = -1e300, lo = 1e300;
    for (double e : errors) {
        sum += e;
        hi = std::max(hi, e);
        lo = std::min(lo, e);
    }
    stats.mean = sum / static_cast<double>(errors.size());
    double sq = 0;
    for (double e : errors) sq += (e - stats.mean) * (e - stats.mean);
    // Population deviation: divides by the sample count, not one less.
    stats.sd = std::sqrt(sq / static_cast<double>(errors.size()));
    stats.peakToPeak = hi - lo;
    return stats;
}

} // namespace simtest
