// SPDX-License-Identifier: GPL-3.0-or-later
// Mounts: the file reader, the presets, and one physical check per term of
// the model that a mount file can change, so that a key read but not used
// (or used in the wrong units) fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "controller.h"
#include "mount.h"
#include "scratch_dir.h"
#include "sim_session.h"

namespace {

using qvnsim::MotorKind;
using qvnsim::Mount;

constexpr double kPi = 3.141592653589793;

// ---------------------------------------------------------------- the file

TEST(MountFile, KeysOverrideTheDefaultAndTheRestKeepsIt)
{
    const std::string text = "# my mount\r\n"
                             "\n"
                             "encoder_lines = 2500   # the new encoder\r\n"
                             "   reduction=432\n"
                             "\tstiffness =\t1.5e5\n"
                             "wind = 0\n"
                             "damping_ratio = 0.1"; // no newline at the end
    const auto r = qvnsim::parseMount(text, "my.mount");
    ASSERT_TRUE(r.mount) << r.error;
    const Mount& m = *r.mount;
    const Mount d;
    EXPECT_EQ(m.name, "my.mount");
    EXPECT_EQ(m.encoderLines, 2500);
    EXPECT_EQ(m.reduction, 432);
    EXPECT_EQ(m.stiffness, 150000);
    EXPECT_EQ(m.wind, 0);
    EXPECT_EQ(m.dampingRatio, 0.1);
    // Left out: the default's values, in the file's (axis) units.
    EXPECT_EQ(m.mountInertia, d.mountInertia);
    EXPECT_EQ(m.wormTeeth, d.wormTeeth);
    EXPECT_EQ(m.friction, d.friction);
    EXPECT_DOUBLE_EQ(m.countsPerAxisTurn(), 10000.0 * 432);

    const auto empty = qvnsim::parseMount("# nothing but a comment\n\n", "empty");
    ASSERT_TRUE(empty.mount) << empty.error;
    const auto keys = [](const std::string& text) { return text.substr(text.find("\n\n")); };
    EXPECT_EQ(keys(qvnsim::mountText(*empty.mount)), keys(qvnsim::mountText(Mount{})));
}

TEST(MountFile, BadLinesAreRefusedNamingTheFileLineKeyAndRange)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"encoder_lines 1000", "m.txt:1: not \"key = value\": \"encoder_lines 1000\""},
        {"\n\n= 5", "m.txt:3: not \"key = value\": \"= 5\""},
        {"reduction =", "m.txt:1: not \"key = value\": \"reduction =\""},
        {"worm teeth = 5", "m.txt:1: not \"key = value\""},
        {"gear_ratio = 3", "m.txt:1: unknown key \"gear_ratio\""},
        {"Reduction = 3", "m.txt:1: unknown key \"Reduction\""},
        {"reduction = 3x", "m.txt:1: reduction wants a number, not \"3x\""},
        {"reduction = 3,5", "m.txt:1: reduction wants a number, not \"3,5\""},
        {"reduction = nan", "m.txt:1: reduction wants a number, not \"nan\""},
        {"reduction = 1e400", "m.txt:1: reduction wants a number, not \"1e400\""},
        {"# fine\nreduction = 0", "m.txt:2: reduction wants motor turns per axis turn, from 1 to 100000, not \"0\""},
        {"encoder_lines = 1000.5",
         "m.txt:1: encoder_lines wants a whole number of lines per motor turn, from 1 to 100000, not \"1000.5\""},
        {"worm_teeth = -360", "m.txt:1: worm_teeth wants a whole number of teeth of the wheel, from 1 to 10000"},
        {"belt_teeth = 0", "m.txt:1: belt_teeth wants a whole number of belt teeth per worm turn, from 1 to 10000"},
        {"cogs_per_turn = 1001", "m.txt:1: cogs_per_turn wants a whole number of cogging steps per motor turn"},
        {"supply_volts = 0", "m.txt:1: supply_volts wants volts, above 0 up to 100, not \"0\""},
        {"winding_ohms = -2", "m.txt:1: winding_ohms wants ohms, above 0 up to 1000"},
        {"torque_constant = 0", "m.txt:1: torque_constant wants N m/A, above 0 up to 10"},
        {"current_limit = 0", "m.txt:1: current_limit wants amperes, above 0 up to 100"},
        {"rotor_inertia = 0", "m.txt:1: rotor_inertia wants kg m2 at the motor, above 0 up to 1"},
        {"mount_inertia = 0", "m.txt:1: mount_inertia wants kg m2 about the axis, above 0 up to 100000"},
        {"stiffness = -1", "m.txt:1: stiffness wants N m/rad at the axis, above 0 up to 1000000000"},
        {"damping_ratio = 1.5", "m.txt:1: damping_ratio wants a ratio, from 0 to 1, not \"1.5\""},
        {"friction = -0.001", "m.txt:1: friction wants N m at the motor, from 0 to 10"},
        {"load_worm = 11", "m.txt:1: load_worm wants N m at the motor, from 0 to 10"},
        {"load_belt = -1", "m.txt:1: load_belt wants N m at the motor, from 0 to 10"},
        {"load_cogging = 20", "m.txt:1: load_cogging wants N m at the motor, from 0 to 10"},
        {"wind = -0.1", "m.txt:1: wind wants N m at the axis, from 0 to 10000"},
        {"friction = 0\nfriction = 0.001", "m.txt:2: friction is given twice (first on line 1)"},
        // Each value in range, together a train the 1 ms cycle cannot follow.
        {"stiffness = 1e9\n# note\nrotor_inertia = 1e-7",
         "m.txt:3: stiffness, mount_inertia, rotor_inertia and reduction make a resonance of"},
        {"rotor_inertia = 1e-7\ntorque_constant = 1",
         "m.txt:2: rotor_inertia x winding_ohms / torque_constant^2 makes a motor time constant of 0.2 us"},
    };
    for (const auto& c : cases) {
        const auto r = qvnsim::parseMount(c.text, "m.txt");
        EXPECT_FALSE(r.mount) << c.text;
        EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << c.text << "\n  got: " << r.error;
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << "one line";
    }
}

TEST(MountFile, ShowPrintsAFileThatReadsBackAsTheSameMount)
{
    for (const Mount& p : qvnsim::presets()) {
        SCOPED_TRACE(p.name);
        const std::string text = qvnsim::mountText(p);
        const auto back = qvnsim::parseMount(text, p.name);
        ASSERT_TRUE(back.mount) << back.error;
        // Every field exactly: the text holds the shortest digits that read back the same.
        EXPECT_EQ(qvnsim::mountText(*back.mount), text);
        // The sidereal speed the user's settings need.
        const long thousandths = std::lround(p.countsPerAxisTurn() / 86164.0905 * 1000);
        EXPECT_NE(text.find("\"&r" + std::to_string(thousandths) + "\""), std::string::npos) << text;
    }
    EXPECT_NE(qvnsim::mountText(Mount{}).find("\"&r40110\""), std::string::npos);
}

TEST(MountFile, PresetsByNameAndFilesByPath)
{
    std::vector<std::string> names;
    for (const Mount& p : qvnsim::presets()) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"default", "portable", "observatory", "stiff"}));
    for (const auto& n : names) {
        const auto r = qvnsim::loadMount(n);
        ASSERT_TRUE(r.mount) << r.error;
        EXPECT_EQ(r.mount->name, n);
    }

    ScratchDir dir("qvnsim-mount");
    const std::string good = (dir / "mine.txt").string();
    std::ofstream(good) << "reduction = 1728\n";
    const auto r = qvnsim::loadMount(good);
    ASSERT_TRUE(r.mount) << r.error;
    EXPECT_EQ(r.mount->name, good);
    EXPECT_EQ(r.mount->reduction, 1728);

    const std::string bad = (dir / "bad.txt").string();
    std::ofstream(bad) << "reduction = 1728\nworm = 3\n";
    EXPECT_EQ(qvnsim::loadMount(bad).error.rfind(bad + ":2: unknown key \"worm\"", 0), 0u);

    const auto missing = qvnsim::loadMount((dir / "nowhere.txt").string());
    EXPECT_FALSE(missing.mount);
    EXPECT_NE(missing.error.find("nowhere.txt: neither a preset (default, portable, observatory, stiff) nor a file"),
              std::string::npos)
        << missing.error;
    EXPECT_EQ(qvnsim::loadMount(dir.path().string()).error, dir.path().string() + ": a folder, not a mount file");
}

// ------------------------------------------------------- the default mount

// Recorded from the simulator before it had mounts: the default mount, with
// or without naming it, must replay a seeded run to the last bit.
TEST(DefaultMount, ReplaysTheSeededRunsOfTheFixedModel)
{
    for (const auto& mounts : {std::vector<Mount>{},
                               {*qvnsim::preset("default")},
                               {*qvnsim::parseMount(qvnsim::mountText(Mount{}), "copy").mount}}) {
        qvnsim::Options o;
        o.controllers = {1, 2};
        o.seed = 7;
        if (!mounts.empty()) o.mounts = mounts;
        simtest::Session s(o);
        s.activate('A');
        s.activate('B');
        s.send("A&T", 20.0);
        s.send("B&M3000", 3.0);
        s.send("B&S", 1.0);
        s.send("A&D500", 4.0);
        EXPECT_EQ(s.bridge.controller(1)->exactEncoder(), 0x1.952a085972c91p+10);
        EXPECT_EQ(s.bridge.controller(2)->exactEncoder(), 0x1.193f8f2b6c3aap+13);
        EXPECT_EQ(s.bridge.receive(":A&Q1#", s.now), "A0T601312A1620B514C#");
        EXPECT_EQ(s.bridge.receive(":B&Q1#", s.now), "B0S111216A8999B514C#");
    }
}

// ------------------------------------------------------------- the presets

struct Sweep {
    std::vector<double> sd; // mean over the seeds, per KP of the grid
    std::size_t best = 0;   // index of the least
    int ringing = 0;        // least KP of the grid whose sigma is ten times the best's, or that trips
};

constexpr int kGrid[] = {2, 3, 5, 7, 10, 14, 20, 28, 40, 56, 80, 112, 160};

Sweep sweep(const Mount& m)
{
    Sweep s;
    std::vector<bool> tripped;
    for (const int kp : kGrid) {
        simtest::Activation a;
        a.kp = kp;
        a.siderealSpeed = static_cast<int>(std::lround(m.siderealCountsPerSecond() * 1000));
        double sum = 0;
        bool trip = false;
        for (std::uint64_t seed : {1u, 2u}) {
            const auto st = simtest::runTrackingTest(a, seed, MotorKind::Dc, m);
            sum += st.sd;
            trip = trip || st.lastState == 'E';
        }
        s.sd.push_back(sum / 2);
        tripped.push_back(trip);
    }
    for (std::size_t i = 1; i < s.sd.size(); ++i) {
        if (s.sd[i] < s.sd[s.best]) s.best = i;
    }
    for (std::size_t i = s.best; i < s.sd.size() && !s.ringing; ++i) {
        if (tripped[i] || s.sd[i] > 10 * s.sd[s.best]) s.ringing = kGrid[i];
    }
    return s;
}

// The same KP is a harder loop where a count is a finer angle and the motor
// faster (the controller's output is a duty): the stiff mount's fine encoder
// rings first, then the observatory's 24 V motor, the default, and the
// portable mount's coarse encoder and slow motor last. Each has its optimum
// below its own ringing gain, so a tuner learns each mount's answer.
TEST(Presets, EachHasItsOwnOptimumAndRingingGainInTheOrderOfTheirBuilds)
{
    std::vector<Sweep> sweeps;
    std::string table;
    for (const Mount& m : qvnsim::presets()) {
        sweeps.push_back(sweep(m));
        const Sweep& s = sweeps.back();
        table += m.name + ": best KP " + std::to_string(kGrid[s.best]) + " (" + std::to_string(s.sd[s.best]) +
                 "), rings at KP " + std::to_string(s.ringing) + "\n";
    }
    SCOPED_TRACE(table);
    const Sweep &def = sweeps[0], &portable = sweeps[1], &observatory = sweeps[2], &stiff = sweeps[3];
    for (const Sweep& s : sweeps) {
        ASSERT_GT(s.ringing, 0) << "every preset rings somewhere on the grid";
        EXPECT_LT(kGrid[s.best], s.ringing);
        EXPECT_LT(s.sd[s.best], 0.6) << "arcsec: each tracks well at its best";
        EXPECT_GT(s.sd[0], 1.5 * s.sd[s.best]) << "a soft gain is clearly worse";
    }
    EXPECT_LT(stiff.ringing, observatory.ringing);
    EXPECT_LT(observatory.ringing, def.ringing);
    EXPECT_LT(def.ringing, portable.ringing);
    EXPECT_GE(portable.ringing, 3 * stiff.ringing);
    EXPECT_LE(stiff.ringing, 20) << "a short search for a tuner's test";
    EXPECT_LT(kGrid[stiff.best], kGrid[def.best]);
    EXPECT_LT(kGrid[observatory.best], kGrid[portable.best]);
}

// ------------------------------------------------------------- the physics

// A mount with nothing but the term under test: no friction, loads or wind.
Mount clean(void (*set)(Mount&) = nullptr, void (*also)(Mount&) = nullptr)
{
    Mount m;
    m.friction = m.loadWorm = m.loadBelt = m.loadCogging = m.wind = 0;
    if (also) also(m);
    if (set) set(m);
    return m;
}

// The mount's constants at the motor, from the file's, by the physics.
struct AtMotor {
    explicit AtMotor(const Mount& m)
        : cpr(4 * m.encoderLines / (2 * kPi)), jr(m.rotorInertia), jm(m.mountInertia / (m.reduction * m.reduction)),
          k(m.stiffness / (m.reduction * m.reduction))
    {}
    double cpr; // counts a radian
    double jr, jm, k;
    double total() const { return jr + jm; }
};

// A controller activated with a stiff loop and no error limit, so that a
// far set point saturates the drive at once.
qvnsim::Controller runaway(const Mount& m)
{
    qvnsim::Controller c(1, MotorKind::Dc, m, qvnsim::Options{}, 1);
    for (const char* body : {"&R", "&e1000000000", "&p100000", "&i0", "&a10000000"}) c.command(body);
    c.command("&M1000000");
    return c;
}

// Position of the centre of mass of rotor and mount, counts: the spring
// between them is an inner force, so this moves by the outer ones alone.
double centre(const qvnsim::Controller& c, const AtMotor& a)
{
    return (a.jr * c.exactEncoder() + a.jm * c.exactMount()) / a.total();
}

// Full drive from rest: current-limited acceleration Kt I / J, then the speed
// approaches the no-load speed V / Kt with the time constant J R / Kt^2.
TEST(MountPhysics, RunUpFollowsTheMotorAndTheInertias)
{
    struct Case {
        const char* name;
        void (*set)(Mount&);
    };
    const Case cases[] = {
        {"default", nullptr},
        {"encoder_lines", [](Mount& m) { m.encoderLines = 2500; }},
        {"supply_volts", [](Mount& m) { m.supplyVolts = 24; }},
        {"torque_constant", [](Mount& m) { m.torqueConstant = 0.07; }},
        {"current_limit", [](Mount& m) { m.currentLimit = 1; }},
        {"winding_ohms", [](Mount& m) { m.windingOhms = 3; }},
        {"rotor_inertia", [](Mount& m) { m.rotorInertia = 2e-5; }},
        {"mount_inertia", [](Mount& m) { m.mountInertia = 30; }},
        {"reduction", [](Mount& m) { m.reduction = 1200; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A stiff, damped spring: rotor and mount run up as one.
        const Mount m = clean(c.set, [](Mount& m) {
            m.stiffness *= 100;
            m.dampingRatio = 1;
        });
        const AtMotor a(m);
        const double accel = m.torqueConstant * m.currentLimit / a.total() * a.cpr; // counts/s^2
        const double noLoad = m.supplyVolts / m.torqueConstant * a.cpr;             // counts/s
        const double tau = a.total() * m.windingOhms / (m.torqueConstant * m.torqueConstant);
        // The current stays at its limit until the back-EMF leaves less.
        const double limitedUntil = (noLoad - m.currentLimit * m.windingOhms * a.cpr / m.torqueConstant) / accel;
        ASSERT_GT(limitedUntil, 0.012);

        auto ctl = runaway(m);
        std::vector<double> p; // the centre each cycle
        for (int cycle = 1; cycle <= 2000; ++cycle) {
            ctl.advanceTo(cycle);
            p.push_back(centre(ctl, a));
        }
        const auto speed = [&](double t) { // counts/s over the cycle ending at t seconds
            const auto i = static_cast<std::size_t>(std::lround(t * 1000)) - 1;
            return (p[i] - p[i - 1]) * 1000;
        };
        const double t0 = 0.003, t1 = std::floor(limitedUntil * 1000 - 3) / 1000; // whole cycles
        EXPECT_NEAR((speed(t1) - speed(t0)) / (t1 - t0), accel, 0.02 * accel);
        EXPECT_NEAR(speed(2.0), noLoad, 0.01 * noLoad);
        // One time constant after the limit, the gap to the no-load speed
        // has shrunk by e.
        const double ta = std::ceil(limitedUntil * 1000 + 3) / 1000, tb = ta + std::round(tau * 1000) / 1000;
        EXPECT_NEAR((noLoad - speed(tb)) / (noLoad - speed(ta)), std::exp(-(tb - ta) / tau), 0.02);
    }
}

struct Swing {
    double hz = 0;      // from the zero crossings of the spring's stretch
    double damping = 0; // from the decay of its peaks: ln(first / last) / (2 pi periods)
};

// The spring's stretch (mount less rotor) after the drive is cut near full
// speed, with the swing the run-up started: with friction the rotor stops
// and holds, without it rotor and mount swing against each other as they
// coast (the rotor too fast ever to stop).
Swing swingAfterRelease(const Mount& m)
{
    auto ctl = runaway(m);
    ctl.advanceTo(200);
    ctl.command("&Z");
    std::vector<double> x;
    for (int cycle = 201; cycle <= 1600; ++cycle) {
        ctl.advanceTo(cycle);
        if (cycle > 210) x.push_back(ctl.exactMount() - ctl.exactEncoder());
    }
    std::vector<double> crossings, peaks;
    double peak = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        peak = std::max(peak, std::abs(x[i]));
        if ((x[i - 1] < 0) != (x[i] < 0)) {
            crossings.push_back(static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
            if (crossings.size() > 1) peaks.push_back(peak);
            peak = 0;
        }
    }
    Swing s;
    if (crossings.size() < 5) return s;
    const double halfPeriods = static_cast<double>(crossings.size() - 1);
    s.hz = halfPeriods / 2 / ((crossings.back() - crossings.front()) / 1000);
    s.damping = std::log(peaks.front() / peaks.back()) / (kPi * static_cast<double>(peaks.size() - 1));
    return s;
}

TEST(MountPhysics, TheMountSwingsOnItsSpringAtItsResonances)
{
    struct Case {
        const char* name;
        void (*set)(Mount&);
    };
    const Case cases[] = {
        {"default", nullptr},
        {"stiffness", [](Mount& m) { m.stiffness = 200000; }},
        {"mount_inertia", [](Mount& m) { m.mountInertia = 3; }},
        {"rotor_inertia", [](Mount& m) { m.rotorInertia = 1.5e-5; }},
        {"reduction", [](Mount& m) { m.reduction = 500; }},
        {"damping_ratio", [](Mount& m) { m.dampingRatio = 0.05; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mount m = clean(c.set);
        const AtMotor a(m);
        // Against the free rotor: sqrt(k (1/Jr + 1/Jm)) at the motor, and
        // there the damping ratio is the file's.
        const double free = std::sqrt(a.k * (1 / a.jr + 1 / a.jm)) / (2 * kPi);
        const Swing f = swingAfterRelease(m);
        EXPECT_NEAR(f.hz, free, 0.01 * free);
        EXPECT_NEAR(f.damping, m.dampingRatio, 0.1 * m.dampingRatio);
        // With the rotor held by friction: sqrt(stiffness / mount_inertia),
        // the axis's own figures.
        m.friction = 0.05;
        const double locked = std::sqrt(m.stiffness / m.mountInertia) / (2 * kPi);
        const Swing l = swingAfterRelease(m);
        EXPECT_NEAR(l.hz, locked, 0.01 * locked);
        EXPECT_GT(l.damping, 0);
    }
}

// Coasting after the drive is cut, Coulomb friction slows rotor and mount
// together at friction / J.
TEST(MountPhysics, FrictionBrakesACoastingMotor)
{
    for (const double friction : {0.5e-3, 2e-3}) {
        SCOPED_TRACE(friction);
        Mount f = clean();
        f.friction = friction;
        const AtMotor a(f);
        auto ctl = runaway(f);
        ctl.advanceTo(200);
        ctl.command("&Z");
        ctl.advanceTo(210);
        const double p0 = centre(ctl, a);
        ctl.advanceTo(211);
        const double v0 = (centre(ctl, a) - p0) * 1000;
        ctl.advanceTo(260);
        const double p1 = centre(ctl, a);
        ctl.advanceTo(261);
        const double v1 = (centre(ctl, a) - p1) * 1000;
        const double decel = friction / a.total() * a.cpr;
        EXPECT_NEAR((v0 - v1) / 0.05, decel, 0.02 * decel);
    }
}

// Tracking fast with a proportional loop alone: each periodic load shows in
// the following error with its own period in counts (a worm turn, a belt
// tooth, a cog) and an amplitude near load x R / (Kt^2 x the loop's gain).
TEST(MountPhysics, PeriodicLoadsRepeatAsTheDriveTrainSays)
{
    struct Case {
        const char* name;
        void (*set)(Mount&);
        double countsPerPeriod;
    };
    const Case cases[] = {
        {"worm", [](Mount& m) { m.loadWorm = 2e-3; }, 4000.0 * 864 / 360},
        {"worm_teeth", [](Mount& m) { m.loadWorm = 2e-3, m.wormTeeth = 720; }, 4000.0 * 864 / 720},
        {"worm, reduction", [](Mount& m) { m.loadWorm = 2e-3, m.reduction = 432; }, 4000.0 * 432 / 360},
        {"belt", [](Mount& m) { m.loadBelt = 2e-3; }, 4000.0 * 864 / 360 / 48},
        {"belt_teeth", [](Mount& m) { m.loadBelt = 2e-3, m.beltTeeth = 30; }, 4000.0 * 864 / 360 / 30},
        {"cogging", [](Mount& m) { m.loadCogging = 2e-3; }, 4000.0 / 14},
        {"cogs_per_turn", [](Mount& m) { m.loadCogging = 2e-3, m.cogsPerTurn = 9; }, 4000.0 / 9},
        {"cogging, encoder_lines", [](Mount& m) { m.loadCogging = 2e-3, m.encoderLines = 500; }, 2000.0 / 14},
    };
    const int kp = 7;
    const double rate = 400; // counts/s, "&r400000"
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Mount m = clean(c.set);
        const double period = c.countsPerPeriod / rate;
        const double load = std::max({m.loadWorm, m.loadBelt, m.loadCogging});
        const AtMotor a(m);
        const double noLoad = m.supplyVolts / m.torqueConstant * a.cpr;
        const double gain = 16 * kp * noLoad / (12 / 0.0577 * 4000 / (2 * kPi)); // counts/s per count
        const double expected = load * m.windingOhms * a.cpr / (m.torqueConstant * m.torqueConstant * gain);

        qvnsim::Controller ctl(1, MotorKind::Dc, m, qvnsim::Options{}, 1);
        for (const std::string body : {"&R", "&p7", "&i0", "&r400000"}) ctl.command(body);
        ctl.command("&T");
        const auto start = static_cast<std::int64_t>(1000 + 3000 * period); // settled
        const auto cycles = static_cast<std::int64_t>(std::lround(1000 * 6 * period));
        std::vector<double> e;
        for (std::int64_t i = 1; i <= start + cycles; ++i) {
            ctl.advanceTo(i);
            if (i > start) e.push_back(ctl.exactPosition() - ctl.exactEncoder());
        }
        double mean = 0;
        for (double v : e) mean += v / static_cast<double>(e.size());
        std::vector<double> rising; // upward crossings of the mean, with a count of hysteresis
        bool low = false;
        double hi = -1e9, lo = 1e9;
        for (std::size_t i = 0; i < e.size(); ++i) {
            hi = std::max(hi, e[i]);
            lo = std::min(lo, e[i]);
            if (e[i] < mean - 1) low = true;
            if (low && e[i] > mean) {
                rising.push_back(static_cast<double>(i));
                low = false;
            }
        }
        ASSERT_GE(rising.size(), 4u);
        const double measured = (rising.back() - rising.front()) / 1000 / static_cast<double>(rising.size() - 1);
        EXPECT_NEAR(measured, period, 0.02 * period);
        EXPECT_NEAR((hi - lo) / 2, expected, 0.25 * expected);
    }
}

// With the rotor at rest and idle (the worm holds it), the gusts bend the
// spring: quasi-statically by wind / stiffness at the axis, which is
// reduction x counts a radian times as much at the motor's counts.
TEST(MountPhysics, WindBendsTheMountOnItsSpring)
{
    const auto deflection = [](const Mount& m) {
        qvnsim::Controller ctl(1, MotorKind::Dc, m, qvnsim::Options{}, 3);
        double sum = 0, sq = 0;
        const int n = 60000;
        for (int i = 1; i <= n; ++i) {
            ctl.advanceTo(i);
            const double x = ctl.exactMount() - ctl.exactEncoder();
            sum += x;
            sq += x * x;
        }
        EXPECT_EQ(ctl.exactEncoder(), 0) << "the worm does not let the wind turn the rotor";
        return std::sqrt(sq / n - (sum / n) * (sum / n));
    };
    Mount m = clean();
    m.wind = 0.15;
    m.dampingRatio = 1;  // little resonant swing on top of the bending
    m.stiffness = 7.5e5; // swinging at 45 Hz, well above the gusts
    Mount windier = m, geared = m, softer = m;
    windier.wind = 0.4;
    geared.reduction = 1728;
    softer.stiffness = 3e5;
    for (const Mount* c : {&m, &windier, &geared, &softer}) {
        const double quasiStatic = c->wind / c->stiffness * (4 * c->encoderLines / (2 * kPi)) * c->reduction;
        const double sd = deflection(*c);
        EXPECT_GT(sd, 0.9 * quasiStatic) << c->wind << " " << c->reduction << " " << c->stiffness;
        EXPECT_LT(sd, 1.3 * quasiStatic) << c->wind << " " << c->reduction << " " << c->stiffness;
    }
    // The same gusts (the same seed) twice as strong: exactly twice the bending.
    EXPECT_NEAR(deflection(windier) / deflection(m), 0.4 / 0.15, 1e-9);
}

// The index comes once a worm turn of the mount, whatever its build.
TEST(MountPhysics, TheIndexFollowsTheWormTurn)
{
    Mount m = clean();
    m.wormTeeth = 2880;   // 0.3 motor turns a worm turn
    m.encoderLines = 500; // 2000 counts a motor turn: 600 counts a worm turn
    qvnsim::Controller ctl(1, MotorKind::Dc, m, qvnsim::Options{}, 1);
    for (const char* body : {"&R", "&r100000"}) ctl.command(body);
    ctl.command("&T");
    std::vector<std::int64_t> at; // encoder positions where the index turned on
    for (std::int64_t i = 1; i <= 40000; ++i) {
        ctl.advanceTo(i);
        if (ctl.indexIndicator() == '1') {
            at.push_back(ctl.encoder());
            ctl.command("&J");
        }
    }
    ASSERT_GE(at.size(), 5u);
    for (std::size_t i = 1; i < at.size(); ++i) EXPECT_NEAR(at[i] - at[i - 1], 600, 2);
    EXPECT_NEAR(at.front() % 600, 300, 2) << "half a turn from the counters' zero";
}

} // namespace
