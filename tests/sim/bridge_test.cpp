// SPDX-License-Identifier: GPL-3.0-or-later
// The bridge and its controllers as the tool sees them over the line.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sim_session.h"

namespace {

using simtest::Activation;
using simtest::parseStatus;
using simtest::Session;

// Builds options for a bus with one controller at index 1, which the tests address as 'A' (address
// character 64 + index, as the Bus test shows), with the given motor kind.
qvnsim::Options oneController(qvnsim::MotorKind motor = qvnsim::MotorKind::Dc)
{
    qvnsim::Options o;
    o.controllers = {1};
    o.motors = {motor};
    return o;
}

// Every case uses a fresh Session, so a partial frame from one case cannot complete in the next.
// The rules pinned down are these. A frame runs from ':' to '#', and bytes before the ':' are
// ignored. A second ':' throws away the frame begun so far. An empty, overlong or otherwise
// malformed frame gets no reply at all. ":@&Q0#" is the bridge's own connection check and is
// answered "OK#".
TEST(FrameReading, OnlyWholeFramesAreAnswered)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string reply;
    };
    const Case cases[] = {
        {"the connection check", ":@&Q0#", "OK#"},
        {"noise before the frame", "xyz#\r\n:@&Q0#", "OK#"},
        {"a new colon restarts the frame", ":A&D12:@&Q0#", "OK#"},
        {"two checks in one write", ":@&Q0#:@&Q0#", "OK#OK#"},
        {"no colon", "@&Q0#", ""},
        {"no end", ":@&Q0", ""},
        {"an empty frame", ":#", ""},
        {"a frame far too long", ":@&Q0" + std::string(100, '0') + "#", ""},
        {"the check with a trailing character", ":@&Q00#", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        // The reply is compared as exact text, so one extra or missing byte, such as a second
        // "OK#", fails the case.
        EXPECT_EQ(s.bridge.receive(c.bytes, 0.5), c.reply);
    }
}

// The bridge keeps the unfinished frame between receive calls, and the reply comes only from the
// call that delivers the closing '#'.
TEST(FrameReading, AFrameMayArriveInPieces)
{
    Session s;
    EXPECT_EQ(s.bridge.receive(":@&", 0.1), "");
    EXPECT_EQ(s.bridge.receive("Q", 0.2), "");
    EXPECT_EQ(s.bridge.receive("0#", 0.3), "OK#");
}

// For each state, the case's bodies are sent after activation, then the state is read through both
// queries. Q0 reports the motor position and Q1 the encoder. The letter must not depend on which
// one is asked for.
TEST(StatusReply, EveryStateShowsItsLetterInTheToolsLayout)
{
    struct Case {
        const char* name;
        std::vector<std::string> bodies; // after activation, 0.5 s apart
        char letter;
        qvnsim::MotorKind motor = qvnsim::MotorKind::Dc;
        double sensorLevel = 512;
        bool activate = true;
    };
    // "power-up" skips activation and shows 'X', the same letter as a controller released by Z.
    // The sensor cases pair the simulated sensor level with the threshold sent by 'h': 900 against
    // 800 gives 'U', and 100 against 200 gives 'u'.
    const Case cases[] = {
        {"power-up", {}, 'X', qvnsim::MotorKind::Dc, 512, false},
        {"stopped and locked", {}, 'S'},
        {"free", {"A&F"}, 'F'},
        {"released", {"A&Z"}, 'X'},
        {"slewing", {"A&M500"}, 'M'},
        {"moving by steps", {"A&D100000"}, 'M'},
        {"tracking", {"A&T"}, 'T'},
        {"guiding +", {"A&T", "A&P+5000"}, 'G'},
        {"guiding -", {"A&T", "A&P-5000"}, 'g'},
        {"sensor over its threshold", {"A&h800"}, 'U', qvnsim::MotorKind::Dc, 900},
        {"sensor below its threshold", {"A&y132", "A&h200"}, 'u', qvnsim::MotorKind::Dc, 100},
        {"limit + switch normally closed but wired open", {"A&y5"}, 'W'},
        {"limit - switch normally closed but wired open", {"A&y6"}, 'w'},
        {"stepper tracking", {"A&T"}, 'T', qvnsim::MotorKind::Stepper},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = oneController(c.motor);
        options.sensorLevel = c.sensorLevel;
        Session s(options);
        if (c.activate) s.activate('A');
        for (const auto& body : c.bodies) s.send(body, 0.5);
        for (const bool encoder : {false, true}) {
            const std::string reply = s.bridge.receive(encoder ? ":A&Q1#" : ":A&Q0#", s.now);
            // 7 to 36 characters is the length range the tool's reader accepts, so the layout is
            // checked before parseStatus reads the fields.
            ASSERT_GE(reply.size(), 7u);
            ASSERT_LE(reply.size(), 36u);
            const auto st = parseStatus(reply);
            ASSERT_TRUE(st.has_value()) << reply;
            EXPECT_EQ(st->address, 'A');
            EXPECT_EQ(st->motor, c.motor == qvnsim::MotorKind::Dc ? '0' : '1');
            EXPECT_EQ(st->state, c.letter);
            EXPECT_TRUE(st->index == '0' || st->index == '1');
            // The sensor field reads back the configured sensor level within 20, whichever state
            // the controller is in.
            EXPECT_NEAR(st->sensor, c.sensorLevel, 20);
        }
    }
}

// Counters are kept wider than 32 bits inside the model, but the reply carries only their low 32
// bits read as signed. For example, a count of 2^31 + 5 shows as -2^31 + 5. This keeps each field
// to at most eleven characters.
TEST(StatusReply, CountersWrapLikeThirtyTwoBitsAndTheReplyStaysShort)
{
    qvnsim::Options options = oneController(qvnsim::MotorKind::Stepper);
    Session s(options);
    Activation a;
    // Speeds are in thousandths of a step per second. At 100000 steps/s, 2^31 steps take about
    // 21475 s, and the 21600 s waited goes just past that.
    a.siderealSpeed = 100000000; // 100000 steps/s: the count passes 2^31 in about 6 hours
    s.activate('A', a);
    // Slewing at -100000 steps/s for the same 6 hours drives the position to about -2.16e9, below
    // -2^31, so both signs of wraparound are exercised.
    s.send("A&M-100000", 0);
    s.wait(6 * 3600.0);
    const std::string reply = s.bridge.receive(":A&Q0#", s.now);
    const auto st = parseStatus(reply);
    ASSERT_TRUE(st.has_value()) << reply;
    EXPECT_LE(reply.size(), 36u);
    const auto count = s.bridge.controller(1)->siderealCount();
    EXPECT_GT(count, std::int64_t{1} << 31);
    EXPECT_EQ(st->sidereal, static_cast<std::int32_t>(static_cast<std::uint32_t>(count)));
    const auto position = s.bridge.controller(1)->position();
    EXPECT_LT(position, -(std::int64_t{1} << 31));
    EXPECT_EQ(st->position, static_cast<std::int32_t>(static_cast<std::uint32_t>(position)));
}

// Checked for both motor kinds. After 5 s of tracking the counters are clearly non-zero, so a zero
// after R proves the reset rather than a counter that never started.
TEST(Counters, ResetZeroesPositionEncoderAndSiderealCount)
{
    for (const auto motor : {qvnsim::MotorKind::Dc, qvnsim::MotorKind::Stepper}) {
        Session s(oneController(motor));
        s.activate('A');
        s.send("A&T", 5.0);
        auto before = s.status('A', false);
        EXPECT_GT(before.sidereal, 150);
        EXPECT_GT(before.position, 150);
        s.send("A&R", 0);
        const auto motorPos = s.status('A', false);
        const auto encoderPos = s.status('A', true);
        EXPECT_EQ(motorPos.sidereal, 0);
        EXPECT_EQ(motorPos.position, 0);
        EXPECT_EQ(encoderPos.position, 0);
        EXPECT_EQ(motorPos.state, 'T') << "tracking goes on";
    }
}

// Values are in thousandths of a step per second. 15042 gives 150.42 steps in 10 s, and the test
// expects 150 whole steps. An offset of 1500 adds 1.5 steps/s, giving 15 over the 10 s, so 415.
// The pulse cases imply 40 steps per second of pulse here: +1000 ms adds 40, and -250 ms takes
// away 10.
TEST(Rates, CountsAndPositionsAdvanceAtTheirSpeeds)
{
    struct Case {
        const char* name;
        int sidereal;      // thousandths
        int offset;        // thousandths
        std::string pulse; // guide command, empty for none
        double seconds;
        std::int64_t count;
        std::int64_t position;
    };
    const Case cases[] = {
        {"sidereal count at 40 steps/s", 40000, 0, "", 10, 400, 400},
        {"fractional sidereal speed", 15042, 0, "", 10, 150, 150},
        {"positive offset", 40000, 1500, "", 10, 400, 415},
        {"negative offset", 40000, -500, "", 10, 400, 395},
        {"guide pulse + of one second", 40000, 0, "A&P+1000", 10, 400, 440},
        {"guide pulse - of 250 ms", 40000, 0, "A&P-250", 10, 400, 390},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(oneController(qvnsim::MotorKind::Stepper));
        Activation a;
        a.siderealSpeed = c.sidereal;
        a.offsetSpeed = c.offset;
        s.activate('A', a);
        s.send("A&T", 0);
        // Resetting right after tracking starts makes both the count and the position begin at
        // zero, so the expected values are totals over the wait.
        s.send("A&R", 0);
        if (!c.pulse.empty()) s.send(c.pulse, 0);
        s.wait(c.seconds);
        const auto st = s.status('A');
        EXPECT_EQ(st.sidereal, c.count);
        EXPECT_EQ(st.position, c.position);
        EXPECT_EQ(st.state, 'T');
    }
}

TEST(Rates, AGuidePulseShowsItsLetterForItsLengthOnly)
{
    Session s(oneController(qvnsim::MotorKind::Stepper));
    s.activate('A');
    s.send("A&T", 0.5);
    // The pulse lasts 300 ms. At 0.25 s it is still running and shows 'G'. After 0.1 s more (0.35
    // s) it is over and the state is back to 'T'.
    s.send("A&P+300", 0.25);
    EXPECT_EQ(s.status('A').state, 'G');
    s.wait(0.1);
    EXPECT_EQ(s.status('A').state, 'T');
    s.send("A&N", 0.5);
    s.send("A&P+300", 0.1);
    // After N the controller shows 'S', and a pulse sent then is ignored.
    EXPECT_EQ(s.status('A').state, 'S') << "no guiding without tracking";
}

// Runs until the controller leaves "M" (bounded), returns the final status.
simtest::Status settle(Session& s, double limitS = 60)
{
    // Polls in 50 ms steps up to limitS. The extra 0.5 s after leaving 'M' lets a DC motor's
    // encoder come to rest before the final status is taken.
    for (double t = 0; t < limitS; t += 0.05) {
        s.wait(0.05);
        const auto st = s.status('A');
        if (st.state != 'M') {
            s.wait(0.5); // let a DC motor come to rest
            return s.status('A');
        }
    }
    // On timeout the failure is recorded and a default Status is returned, so the caller's checks
    // fail instead of hanging.
    ADD_FAILURE() << "the move did not end";
    return {};
}

// measure() reads the motor position in the fixed system, and the count minus the position in the
// sidereal system. Relative cases add the command's amount to the starting measure. Absolute gotos
// must land on the value itself.
TEST(Moves, MovesAndGotosEndExactlyOnTarget)
{
    struct Case {
        const char* name;
        qvnsim::MotorKind motor;
        int refSystem;
        bool tracking;
        std::string command;
        // Fixed system: the motor position; sidereal: count - position.
        std::int64_t expected;
        bool relative; // expected is a change of it
        char after;
    };
    using qvnsim::MotorKind;
    const Case cases[] = {
        {"fixed, move by steps", MotorKind::Stepper, 0, false, "A&D6000", 6000, true, 'S'},
        {"fixed, move back", MotorKind::Dc, 0, false, "A&D-2500", -2500, true, 'S'},
        {"fixed, go to", MotorKind::Dc, 0, false, "A&G-777", -777, false, 'S'},
        {"sidereal, move while tracking", MotorKind::Stepper, 1, true, "A&D300", 300, true, 'T'},
        {"sidereal, move while tracking, DC", MotorKind::Dc, 1, true, "A&D-1200", -1200, true, 'T'},
        {"sidereal, go to while tracking", MotorKind::Stepper, 1, true, "A&G5000", 5000, false, 'T'},
        {"sidereal, go to while tracking, DC", MotorKind::Dc, 1, true, "A&G-3000", -3000, false, 'T'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(oneController(c.motor));
        Activation a;
        a.refSystem = c.refSystem;
        a.finalApproach = 50;
        s.activate('A', a);
        // Starting from 123 makes an absolute goto land somewhere different from a relative move
        // by the same amount, so the two cannot be confused.
        s.send("A&D123", 0); // start somewhere other than zero
        settle(s);
        if (c.tracking) s.send("A&T", 1.0);
        const auto start = s.status('A');
        auto measure = [&](const simtest::Status& st) {
            return c.refSystem == 1 ? st.sidereal - st.position : st.position;
        };
        // The speed is set before the command, and 0.1 s later the controller must already show
        // 'M'.
        s.send("A&s2000", 0.1);
        s.send(c.command, 0.1);
        EXPECT_EQ(s.status('A').state, 'M');
        const auto end = settle(s);
        EXPECT_EQ(end.state, c.after);
        const std::int64_t want = c.relative ? measure(start) + c.expected : c.expected;
        EXPECT_EQ(measure(end), want);
        // For a DC motor the encoder must end within 2 counts of the motor position, the set
        // point.
        if (c.motor == MotorKind::Dc) {
            const auto enc = s.status('A', true);
            EXPECT_NEAR(static_cast<double>(enc.position), static_cast<double>(end.position), 2.0);
        }
    }
}

// With accel 3000 and speed 3000 each ramp takes 1 s and covers 1500 steps. At 0.5 s that is 0.5 ×
// 3000 × 0.5² = 375 steps. The cruise of 12000 − 2 × 1500 = 9000 steps takes 3 s.
TEST(Moves, TheProfileAcceleratesAndTheFinalApproachIsSlow)
{
    auto durationOf = [](int finalApproach) {
        Session s(oneController(qvnsim::MotorKind::Stepper));
        Activation a;
        a.finalApproach = finalApproach;
        a.accel = 3000;
        s.activate('A', a);
        s.send("A&s3000", 0);
        s.send("A&D12000", 0);
        // Half a second in, a trapezoid at 3000 steps/s^2 has covered 375 steps.
        s.wait(0.5);
        EXPECT_NEAR(static_cast<double>(s.status('A').position), 375, 3);
        s.wait(3.5);
        // At 4 s the cruise ends: 1500 + 9000 steps.
        if (finalApproach == 0) {
            EXPECT_NEAR(static_cast<double>(s.status('A').position), 10500, 3);
        }
        // Polls in 1 ms steps, capped at 60 s, so the returned duration is the end of the move to
        // within 1 ms.
        double t = 4.0;
        while (s.status('A').state == 'M' && t < 60) {
            s.wait(0.001);
            t += 0.001;
        }
        EXPECT_EQ(s.status('A').position, 12000);
        return t;
    };
    // 12000 steps at 3000 steps/s with 1 s of ramp each end: 5 s.
    const double plain = durationOf(0);
    EXPECT_NEAR(plain, 5.0, 0.02);
    // The last 600 steps at a tenth of the speed take about 1.8 s longer.
    const double slow = durationOf(600);
    EXPECT_NEAR(slow - plain, 1.8, 0.15);
}

// The DC motor follows the set point through its loop: at the end of a move
// the encoder runs a few counts past the target, then settles onto it.
TEST(Moves, TheEncoderSettlesShortlyAfterAMove)
{
    struct Case {
        const char* name;
        std::vector<std::string> bodies; // 2 s apart, the last one ends the move
    };
    const Case cases[] = {
        {"move by steps", {"A&D12000"}},
        {"move back", {"A&D-2500"}},
        {"slew stopped", {"A&M2000", "A&S"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(oneController());
        s.activate('A');
        // Each body but the last is followed by 2 s of running. The last is followed by none, so
        // polling starts at once, in 10 ms steps for at most 10 s.
        for (std::size_t i = 0; i < c.bodies.size(); ++i) s.send(c.bodies[i], i + 1 < c.bodies.size() ? 2.0 : 0.0);
        for (int i = 0; i < 1000 && s.status('A').state == 'M'; ++i) s.wait(0.01);
        ASSERT_EQ(s.status('A').state, 'S');
        // Deviation of the encoder from the motor position, the set point.
        auto deviation = [&s] {
            return std::abs(static_cast<double>(s.status('A', true).position - s.status('A').position));
        };
        double early = 0, late = 0;
        // 150 samples 10 ms apart cover 1.5 s. 'early' is the worst deviation in the first 200 ms,
        // and 'late' the worst from 1.0 s to 1.5 s.
        for (int i = 0; i < 150; ++i) {
            s.wait(0.01);
            if (i < 20) early = std::max(early, deviation());
            if (i >= 100) late = std::max(late, deviation());
        }
        EXPECT_GE(early, 3) << "past the target in the first 200 ms";
        EXPECT_LE(late, 2) << "settled after a second";
    }
}

TEST(Moves, SlewRunsUntilStoppedAndChangesSpeed)
{
    Session s(oneController(qvnsim::MotorKind::Stepper));
    s.activate('A');
    // After 2 s the slew is at full speed, so the next second must add exactly 1000 steps within
    // 2.
    s.send("A&M1000", 2.0);
    const auto p1 = s.status('A').position;
    s.wait(1.0);
    EXPECT_NEAR(static_cast<double>(s.status('A').position - p1), 1000, 2);
    // 'w' changes the slew speed during the move, reversing it to -2000 steps/s while the state
    // stays 'M'.
    s.send("A&w-2000", 2.0);
    const auto p2 = s.status('A').position;
    s.wait(1.0);
    EXPECT_NEAR(static_cast<double>(s.status('A').position - p2), -2000, 2);
    EXPECT_EQ(s.status('A').state, 'M');
    // 2000 / 3000 = 0.67 s of deceleration. At 0.3 s the controller is still moving, and by 0.8 s
    // it has stopped.
    s.send("A&S", 0.3);
    EXPECT_EQ(s.status('A').state, 'M') << "decelerating from 2000 at 3000 steps/s^2 takes 0.67 s";
    s.wait(0.5);
    EXPECT_EQ(s.status('A').state, 'S');
    const auto stopped = s.status('A').position;
    s.wait(1.0);
    EXPECT_EQ(s.status('A').position, stopped);
}

TEST(Moves, FreeAtStopLeavesTheMotorFree)
{
    Session s(oneController());
    Activation a;
    // With this polarity value the test expects 'S' right after activation but 'F' after a stop. A
    // later D100 must not leave 'F'.
    a.polarity = 4 + 16;
    s.activate('A', a);
    EXPECT_EQ(s.status('A').state, 'S');
    s.send("A&M500", 1.0);
    s.send("A&S", 1.0);
    EXPECT_EQ(s.status('A').state, 'F');
    s.send("A&D100", 2.0);
    EXPECT_EQ(s.status('A').state, 'F');
}

TEST(Moves, AnIdleDcMotorStaysWhereItStopped)
{
    // The wind still pushes the telescope, but the worm does not let the
    // wheel turn an unpowered motor.
    for (const char* idle : {"A&Z", "A&F"}) {
        SCOPED_TRACE(idle);
        Session s(oneController());
        s.activate('A');
        s.send("A&M500", 1.0);
        s.send(idle, 1.0);
        const auto stopped = s.status('A', true).position;
        // One second of slewing at 500 must have moved the encoder past 300. Otherwise a zero
        // position staying at zero would pass the check after the minute of idling.
        EXPECT_GT(stopped, 300);
        s.wait(60.0);
        EXPECT_EQ(s.status('A', true).position, stopped);
    }
}

// The sequence tracks, sets 'f', resets the counters, then sets acceleration and speed, and moves
// 300 steps in the sidereal system. The error is read from the encoder. A stepper must land
// exactly, and a DC motor within 3 counts.
TEST(Moves, SiderealMoveSettlesToZeroTrackingTestError)
{
    // error = position - count + target, near zero once the move has settled.
    for (const auto motor : {qvnsim::MotorKind::Stepper, qvnsim::MotorKind::Dc}) {
        Session s(oneController(motor));
        Activation a;
        a.refSystem = 1;
        s.activate('A', a);
        s.send("A&T", 1.0);
        s.send("A&f0", 0.15);
        s.send("A&R", 0.15);
        s.send("A&a4000", 0.15);
        s.send("A&s100", 0.7);
        s.send("A&D300", 6.0);
        const auto st = s.status('A', true);
        const double error = static_cast<double>(st.position - st.sidereal + 300);
        EXPECT_NEAR(error, 0, motor == qvnsim::MotorKind::Stepper ? 0 : 3);
        EXPECT_EQ(st.state, 'T');
    }
}

TEST(Faults, AFollowingErrorPastTheLimitHaltsUntilReleaseAndActivation)
{
    Session s(oneController());
    Activation a;
    // An error limit of 5 counts with near-instant acceleration means the DC encoder lags past the
    // limit at once, so within 0.5 s the controller has halted with 'E'.
    a.errorLimit = 5;
    a.accel = 1000000;
    s.activate('A', a);
    s.send("A&s3000", 0);
    s.send("A&D10000", 0.5);
    EXPECT_EQ(s.status('A').state, 'E');
    const auto halted = s.status('A').position;
    // While halted, every command that would move the controller, start tracking, reset it or stop
    // it is ignored, and the state stays 'E'.
    for (const char* body : {"A&D500", "A&M100", "A&T", "A&R", "A&S"}) {
        s.send(body, 0.3);
        EXPECT_EQ(s.status('A').state, 'E') << body;
    }
    EXPECT_NE(halted, 10000);
    // Only Z leaves the halt, and only to 'X'. The following D500 must not move the controller,
    // and a new activation is needed to return it to 'S'.
    s.send("A&Z", 0.2);
    EXPECT_EQ(s.status('A').state, 'X');
    s.send("A&D500", 0.5);
    EXPECT_EQ(s.status('A').state, 'X') << "a released controller does not move";
    s.activate('A');
    EXPECT_EQ(s.status('A').state, 'S');
}

TEST(Bus, SixteenAddressesAnswerAndAbsentOnesAreSilent)
{
    // Sixteen controllers listed with a single motor kind are accepted. The refusals below show
    // that a motor list of any other mismatched length is refused.
    qvnsim::Options all;
    all.controllers.clear();
    for (int i = 0; i < 16; ++i) all.controllers.push_back(i);
    all.motors = {qvnsim::MotorKind::Stepper};
    Session s(all);
    for (int i = 0; i < 16; ++i) {
        // Index 0 to 15 maps to '@' to 'O', the address range the tool's status reader accepts.
        const char address = static_cast<char>(64 + i);
        const auto st = s.status(address, true);
        EXPECT_EQ(st.address, address);
    }
    // "@&Q0" stays the bridge's own check even with controller 0 present.
    EXPECT_EQ(s.bridge.receive(":@&Q0#", s.now), "OK#");

    qvnsim::Options some;
    some.controllers = {2, 5};
    // Controllers 2 and 5 answer as 'B' and 'E'. 'A' and 'D' are absent, and '?', 'P' and 0x7F lie
    // outside the sixteen addresses, so all five frames get no reply.
    Session t(some);
    for (const char* frame : {":A&Q0#", ":D&Q1#", ":?&Q0#", ":P&Q0#", ":\x7f&Q0#"}) {
        EXPECT_EQ(t.bridge.receive(frame, t.now), "") << frame;
    }
    // controller() returns nullptr for an index with no controller on the bus.
    EXPECT_EQ(t.bridge.controller(0), nullptr);
    EXPECT_NE(t.bridge.controller(5), nullptr);
}

TEST(Bus, BadSetUpsAreRefusedWithAReason)
{
    struct Case {
        std::vector<int> controllers;
        std::vector<qvnsim::MotorKind> motors;
        const char* reason;
    };
    using qvnsim::MotorKind;
    const Case cases[] = {
        {{16}, {MotorKind::Dc}, "not in 0..15"}, {{-1}, {MotorKind::Dc}, "not in 0..15"},
        {{3, 3}, {MotorKind::Dc}, "twice"},      {{1, 2, 3}, {MotorKind::Dc, MotorKind::Stepper}, "one for each"},
        {{}, {MotorKind::Dc}, "no controller"},
    };
    // The Bridge constructor must throw std::invalid_argument, and its message must contain the
    // case's reason. A constructor that returns is reported as a failure naming the reason.
    for (const auto& c : cases) {
        qvnsim::Options o;
        o.controllers = c.controllers;
        o.motors = c.motors;
        try {
            qvnsim::Bridge b(o);
            ADD_FAILURE() << "accepted: " << c.reason;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
    qvnsim::Options mounts;
    mounts.controllers = {1, 2, 3};
    mounts.mounts = {qvnsim::Mount{}, qvnsim::Mount{}};
    EXPECT_THROW(qvnsim::Bridge{mounts}, std::invalid_argument) << "two mounts for three controllers";
}

TEST(Commands, GarbageUnknownCommandsAndBadArgumentsChangeNothing)
{
    const char* bodies[] = {
        "A&s0",      "A&s",   "A&s12x", "A&h1024", "A&h-1", "A&y256", "A&C2",           "A&a0",
        "A&e0",      "A&p-1", "A&D1.5", "A&D",     "A&D+5", "A&D 5",  "A&D99999999999", "A&G2147483648",
        "A&P+20000", "A&P+0", "A&P5",   "A&Sx",    "A&Rx",  "A&X",    "A&Q2",           "A&Q",
        "A&",        "A",     "AD100",  "A&M",     "A&w12", "A&r-1",  "A&k-5",          "A&j-1",
    };
    Session s(oneController(qvnsim::MotorKind::Stepper));
    s.activate('A');
    s.send("A&T", 1.0);
    // The copy is a snapshot to compare against. Every body is sent at s.now without advancing
    // time, so tracking cannot move the position between the checks.
    const auto before = *s.bridge.controller(1);
    for (const char* body : bodies) {
        s.bridge.receive(std::string(":") + body + "#", s.now);
        const auto* after = s.bridge.controller(1);
        // Params are compared byte for byte, so any field touched by a rejected command shows up.
        EXPECT_EQ(std::memcmp(&before.params(), &after->params(), sizeof(qvnsim::Params)), 0) << body;
        EXPECT_EQ(after->mode(), qvnsim::Mode::Tracking) << body;
        EXPECT_EQ(after->position(), before.position()) << body;
        EXPECT_FALSE(after->guiding()) << body;
    }
    // A bad query between two good ones gets no reply, so the combined output is exactly two
    // status replies.
    EXPECT_EQ(s.bridge.receive(":A&Q0#:A&Q3#:A&Q0#", s.now).size(), 2 * s.bridge.receive(":A&Q0#", s.now).size());
}

TEST(Commands, ParametersAreTakenAsSent)
{
    Session s(oneController());
    Activation a;
    a.polarity = 251;
    a.sensorThreshold = 700;
    a.kp = 12;
    a.ki = 0;
    a.siderealSpeed = 15042;
    a.offsetSpeed = -250;
    a.guideSpeed = 62;
    a.refSystem = 1;
    // Each activation value must arrive in Params unchanged, including the negative offset and the
    // zero ki.
    s.activate('A', a);
    const auto& p = s.bridge.controller(1)->params();
    EXPECT_EQ(p.polarity, 251);
    EXPECT_EQ(p.sensorThreshold, 700);
    EXPECT_EQ(p.kp, 12);
    EXPECT_EQ(p.ki, 0);
    EXPECT_EQ(p.siderealSpeed, 15042);
    EXPECT_EQ(p.offsetSpeed, -250);
    EXPECT_EQ(p.guideSpeed, 62);
    EXPECT_EQ(p.refSystem, 1);
}

TEST(Index, TurnsOnOncePerWormTurnAndIsClearedByJ)
{
    qvnsim::Options o = oneController();
    o.mounts[0].wormTeeth = 17280; // 4000 counts a motor turn x 864 / 17280: 200 counts a worm turn
    Session s(o);
    s.activate('A');
    // After 2 s of tracking the index is still '0'. By 5 s the position has passed the mark, half
    // a worm turn (100 counts) from zero.
    s.send("A&T", 2.0);
    EXPECT_EQ(s.status('A').index, '0');
    s.wait(3.0); // the mark is half a turn from zero
    EXPECT_EQ(s.status('A').index, '1');
    // J clears the index at once. With 200 counts to a worm turn, the mark comes round again
    // within the next 5 s and sets it back to '1'.
    s.send("A&J", 0.1);
    EXPECT_EQ(s.status('A').index, '0');
    s.wait(5.0);
    EXPECT_EQ(s.status('A').index, '1');
}

} // namespace
