// SPDX-License-Identifier: GPL-3.0-or-later
// zarpo-tune against the qvnsim program in real time: a short sweep to its
// table and best-gains model file, and Ctrl-C in the middle of one. Every
// wait is bounded, with room for a loaded machine.

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "file_bytes.h"
#include "child_process.h"
#include "pty_master_port.h"
#include "qvnsim_process.h"
#include "scoped_env.h"
#include "scratch_dir.h"
#include "serial/serial.h"
#include "settings/record.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

class TuneE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(ports);
        xdg.set((dir / "config").string());
        // Settings whose gains are not the ones the sweep will find best.
        settings::TMYSETTINGS s = settings::defaultSettings();
        s.setting_KP = 3;
        s.setting_KI = 20;
        settings::writeRecordFile((dir / "qvnsettings.dat").string(), s);
    }

    // qvnsim on COM99, printing the commands it receives.
    void startSim(std::vector<std::string> extra = {})
    {
        sim.emplace(QVNSIM_PATH, ports.string(), 99, std::move(extra), dir / "qvnsim.out");
    }

    void TearDown() override
    {
        tuner.reset();
        sim.reset();
    }

    // Runs zarpo-tune in the test folder, its output into `out` and `err`.
    ChildOptions tuneOutput(const fs::path& out, const fs::path& err) const { return {out, err, dir}; }

    // The state letter of a controller, asked through the tool's own serial routines.
    static char controllerState(char address = 'A')
    {
        if (!serial::openComPort("COM99")) return '?';
        char state = '?';
        if (serial::setupComPort("57600", 25, [](const std::string&) {})) {
            // Nothing may wait in the input queue: the tuner reads what its
            // last request brought before it closes the port.
            if (serial::readComPort() != "RXFX") state = '!';
            for (int i = 0; i < 5 && state == '?'; ++i) {
                serial::writeComPort(std::string(":") + address + "&Q0#");
                std::this_thread::sleep_for(150ms);
                const std::string r = serial::readComPort();
                if (r.size() > 3 && r[0] == address) state = r[2];
            }
        }
        serial::closeComPort();
        return state;
    }

    // The commands qvnsim received, as it printed them.
    std::vector<std::string> simCommands() const
    {
        std::vector<std::string> out;
        for (const std::string& l : lines(fileBytes(dir / "qvnsim.out")))
            if (l.rfind("qvnsim: :", 0) == 0) out.push_back(l.substr(8));
        return out;
    }

    // The last `n` commands qvnsim received for one controller.
    std::vector<std::string> lastCommandsOf(char address, std::size_t n) const
    {
        std::vector<std::string> own;
        for (const std::string& c : simCommands())
            if (c.size() > 2 && c[1] == address) own.push_back(c);
        return std::vector<std::string>(own.end() - std::ptrdiff_t(std::min(n, own.size())), own.end());
    }

    ScratchDir scratch{"zarpo-tune-e2e"};
    const fs::path dir = scratch.path();
    const fs::path ports = dir / "config" / "ZARPO" / "ports";
    ScopedEnv xdg{"XDG_CONFIG_HOME"}; // put back when the test ends
    std::optional<QvnsimProcess> sim;
    std::optional<ChildProcess> tuner;
};

TEST_F(TuneE2E, SweepPutsTheGoodGainsFirstAndSavesThem)
{
    startSim();
    tuner.emplace(ZARPO_TUNE_PATH,
                  std::vector<std::string>{"--port", "COM99", "--kp", "1,7", "--ki", "20", "--csv", "runs.csv",
                                           "--write-best", "best.qvm"},
                  tuneOutput(dir / "tune.out", dir / "tune.err"));
    const int status = tuner->wait(180s);
    const std::string out = fileBytes(dir / "tune.out"), err = fileBytes(dir / "tune.err");
    std::printf("%s%s", err.c_str(), out.c_str());
    ASSERT_EQ(status, 0) << err;

    const std::vector<std::string> table = lines(out);
    ASSERT_EQ(table.size(), 3u) << out;
    EXPECT_EQ(words(table[0]),
              (std::vector<std::string>{"KP", "KI", "mean", "p-p", "sigma", "samples", "rejected", "note"}));
    const auto best = words(table[1]), worse = words(table[2]);
    ASSERT_EQ(best.size(), 8u);
    ASSERT_EQ(worse.size(), 8u);
    EXPECT_EQ(best[0], "7");
    EXPECT_EQ(best[1], "20");
    EXPECT_EQ(worse[0], "1");
    EXPECT_EQ(worse[1], "20");
    // KP 1 tracks, but the loads push the motor about.
    const double sigma7 = std::stod(best[4]), sigma1 = std::stod(worse[4]);
    EXPECT_GT(sigma7, 0);
    EXPECT_LT(sigma7, 1.0);
    EXPECT_GT(sigma1, 2 * sigma7);
    EXPECT_EQ(worse[7], "ok");
    EXPECT_GT(std::stoi(best[5]), 40); // about 9.5 s at 6 samples a second
    EXPECT_EQ(best[7], "ok");

    // Progress on standard error, one line per run.
    EXPECT_NE(err.find("run 1 of 2: KP 1 KI 20: sigma "), std::string::npos) << err;
    EXPECT_NE(err.find("run 2 of 2: KP 7 KI 20: sigma "), std::string::npos) << err;

    // The model file: the settings read, with the best gains.
    settings::TMYSETTINGS model = settings::defaultSettings();
    model.setting_KP = -1;
    ASSERT_TRUE(settings::readRecordFile((dir / "best.qvm").string(), model));
    EXPECT_EQ(fs::file_size(dir / "best.qvm"), 240u);
    EXPECT_EQ(model.setting_KP, 7);
    EXPECT_EQ(model.setting_KI, 20);
    EXPECT_EQ(model.setting_refSyst, settings::defaultSettings().setting_refSyst);

    const auto csv = lines(fileBytes(dir / "runs.csv"));
    ASSERT_EQ(csv.size(), 3u);
    EXPECT_EQ(csv[1].rfind("1,20,1,ok,", 0), 0u) << csv[1];
    EXPECT_EQ(csv[2].rfind("7,20,1,ok,", 0), 0u) << csv[2];

    // Nothing is left running: the settings' gains back, stopped, freed, released.
    const auto cmds = simCommands();
    ASSERT_GE(cmds.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(cmds.end() - 5, cmds.end()),
              (std::vector<std::string>{":A&p3#", ":A&i20#", ":A&N#", ":A&F#", ":A&Z#"}));
    EXPECT_EQ(controllerState(), 'X');
}

TEST_F(TuneE2E, ARingingLoopIsCalledUnstableStoppedAtOnceAndNeverTheBest)
{
    startSim();
    tuner.emplace(ZARPO_TUNE_PATH,
                  std::vector<std::string>{"--port", "COM99", "--kp", "7,80", "--ki", "20", "--csv", "runs.csv",
                                           "--write-best", "best.qvm"},
                  tuneOutput(dir / "tune.out", dir / "tune.err"));
    const int status = tuner->wait(180s);
    const std::string out = fileBytes(dir / "tune.out"), err = fileBytes(dir / "tune.err");
    std::printf("%s%s", err.c_str(), out.c_str());
    ASSERT_EQ(status, 0) << err;

    const std::vector<std::string> table = lines(out);
    ASSERT_EQ(table.size(), 3u) << out;
    const auto best = words(table[1]), rang = words(table[2]);
    ASSERT_EQ(best.size(), 8u);
    EXPECT_EQ(best[0], "7");
    EXPECT_EQ(best[7], "ok");
    EXPECT_EQ(rang, (std::vector<std::string>{"80", "20", "-", "-", "-", "0", "0", "unstable"}));
    EXPECT_NE(err.find("run 2 of 2: KP 80 KI 20: unstable ("), std::string::npos) << err;
    EXPECT_NE(err.find("; back to KP 7 KI 20"), std::string::npos) << err;

    // Cut short: a few seconds at most, not the 17 s of a test.
    const auto csv = lines(fileBytes(dir / "runs.csv"));
    ASSERT_EQ(csv.size(), 3u);
    EXPECT_EQ(csv[2].rfind("80,20,1,unstable,,,,0,0,", 0), 0u) << csv[2];
    EXPECT_LT(std::stod(csv[2].substr(csv[2].rfind(',') + 1)), 5.0) << csv[2];

    settings::TMYSETTINGS model = settings::defaultSettings();
    ASSERT_TRUE(settings::readRecordFile((dir / "best.qvm").string(), model));
    EXPECT_EQ(model.setting_KP, 7);

    // KP 80 went out, then the gains that had tracked came back at once.
    const auto cmds = simCommands();
    const auto kp80 = std::find(cmds.begin(), cmds.end(), ":A&p80#");
    ASSERT_NE(kp80, cmds.end());
    auto next = std::find_if(kp80 + 1, cmds.end(), [](const std::string& c) { return c.rfind(":A&p", 0) == 0; });
    ASSERT_NE(next, cmds.end());
    EXPECT_EQ(*next, ":A&p7#");
    EXPECT_EQ(std::vector<std::string>(cmds.end() - 5, cmds.end()),
              (std::vector<std::string>{":A&p3#", ":A&i20#", ":A&N#", ":A&F#", ":A&Z#"}));
    EXPECT_EQ(controllerState(), 'X');
}

TEST_F(TuneE2E, CtrlCInTheMiddleLeavesTheControllerReleased)
{
    startSim();
    tuner.emplace(ZARPO_TUNE_PATH, std::vector<std::string>{"--port", "COM99", "--kp", "7", "--ki", "10:40:10"},
                  tuneOutput(dir / "tune.out", dir / "tune.err"));
    // Once it tracks, a little into the first run's settling or test.
    bool tracking = false;
    for (int i = 0; i < 600 && !tracking; ++i) {
        std::this_thread::sleep_for(50ms);
        tracking = fileBytes(dir / "tune.err").find("active and tracking") != std::string::npos;
    }
    ASSERT_TRUE(tracking) << fileBytes(dir / "tune.err");
    std::this_thread::sleep_for(3s);
    tuner->signal(SIGINT);
    const int status = tuner->wait(30s);
    const std::string err = fileBytes(dir / "tune.err");
    EXPECT_EQ(status, 130) << err;
    EXPECT_NE(err.find("zarpo-tune: interrupted; gains restored, controller stopped, freed and released"),
              std::string::npos)
        << err;
    EXPECT_EQ(fileBytes(dir / "tune.out"), ""); // no run finished: no table

    const auto cmds = simCommands();
    ASSERT_GE(cmds.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(cmds.end() - 5, cmds.end()),
              (std::vector<std::string>{":A&p3#", ":A&i20#", ":A&N#", ":A&F#", ":A&Z#"}));
    EXPECT_EQ(controllerState(), 'X');
}

TEST_F(TuneE2E, AHaltIsReportedForItsPairAndTheSweepGoesOn)
{
    // The controller halts once, 7 s after qvnsim starts: after the
    // activation (2.4 s), inside the first pair's settling or test.
    startSim({"--halt-after", "7"});
    tuner.emplace(ZARPO_TUNE_PATH, std::vector<std::string>{"--port", "COM99", "--kp", "7", "--ki", "10,20"},
                  tuneOutput(dir / "tune.out", dir / "tune.err"));
    const int status = tuner->wait(180s);
    const std::string out = fileBytes(dir / "tune.out"), err = fileBytes(dir / "tune.err");
    std::printf("%s%s", err.c_str(), out.c_str());
    ASSERT_EQ(status, 0) << err;
    EXPECT_NE(err.find("run 1 of 2: KP 7 KI 10: the controller halted (ERROR HALT); activating it again"),
              std::string::npos);
    const std::vector<std::string> table = lines(out);
    ASSERT_EQ(table.size(), 3u) << out;
    const auto done = words(table[1]);
    ASSERT_EQ(done.size(), 8u);
    EXPECT_EQ(done[1], "20");
    EXPECT_LT(std::stod(done[4]), 1.0);
    EXPECT_EQ(done[7], "ok");
    EXPECT_EQ(words(table[2]), (std::vector<std::string>{"7", "10", "-", "-", "-", "0", "0", "halted"}));
    EXPECT_EQ(controllerState(), 'X');
}

TEST_F(TuneE2E, PlainErrorsAUserWillMeet)
{
    startSim();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::string missing = "cannot open port COM98: missing, not allowed, or held by another program";
    const Case cases[] = {
        {{"--port", "COM98"}, 1, "zarpo-tune: " + missing + "\n"},
        {{"--port", "COM99", "--settings", "none.qvm"},
         1,
         "zarpo-tune: cannot read the settings file \"none.qvm\": No such file or directory\n"},
        {{"--port", "COM99", "--kp", "9:1:1"},
         2,
         "zarpo-tune: --kp: the range \"9:1:1\" runs backwards\nTry 'zarpo-tune --help'.\n"},
        {{"--port", "COM99", "--csv", "missing/runs.csv"},
         1,
         "zarpo-tune: cannot write the CSV file \"missing/runs.csv\": No such file or directory\n"},
        {{"--port", "COM99", "--settings", "still.qvm"},
         1,
         "zarpo-tune: the sidereal speed of the settings is 0 steps/s: the tracking test needs a positive one\n"},
        {{"--record", "1m", "--port", "COM99", "--mount", "bad.txt"},
         1,
         "zarpo-tune: bad.txt:2: worm_teeth wants a whole number of teeth of the wheel, from 1 to 10000, not "
         "\"-3\"\n"},
        {{"--auto", "--port", "COM99", "--plot", "missing/tune.png"},
         1,
         "zarpo-tune: cannot write the picture \"missing/tune.png\": No such file or directory\n"},
    };
    std::ofstream(dir / "bad.txt") << "# a typo\nworm_teeth = -3\n";
    settings::TMYSETTINGS still = settings::defaultSettings();
    still.setting_sidSpeed = 0;
    settings::writeRecordFile((dir / "still.qvm").string(), still);
    for (const Case& c : cases) {
        ChildProcess p(ZARPO_TUNE_PATH, c.args, tuneOutput(dir / "e.out", dir / "e.err"));
        EXPECT_EQ(p.wait(30s), c.status) << c.message;
        EXPECT_EQ(fileBytes(dir / "e.err"), c.message);
        EXPECT_EQ(fileBytes(dir / "e.out"), "");
    }
    // The port held by another program (the window, say).
    ASSERT_TRUE(serial::openComPort("COM99"));
    ChildProcess held(ZARPO_TUNE_PATH, {"--port", "COM99"}, tuneOutput(dir / "e.out", dir / "e.err"));
    EXPECT_EQ(held.wait(30s), 1);
    EXPECT_EQ(fileBytes(dir / "e.err"),
              "zarpo-tune: cannot open port COM99: missing, not allowed, or held by another program\n");
    serial::closeComPort();

    // A port that answers, but no bridge on it: a folder link to a plain
    // pseudo-terminal nobody reads.
    {
        PtyMasterPort silent((ports / "").string(), 97);
        ChildProcess p(ZARPO_TUNE_PATH, {"--port", "COM97"}, tuneOutput(dir / "e.out", dir / "e.err"));
        EXPECT_EQ(p.wait(30s), 1);
        EXPECT_EQ(fileBytes(dir / "e.err"),
                  "zarpo-tune: no bridge answers on COM97 (expected \"OK#\", read \"RXFX\")\n");
    }
    EXPECT_EQ(controllerState(), 'X'); // nothing was sent to the simulator's controllers
}

// The width and height a PNG file's header gives, or none for a file that
// is not a PNG.
std::optional<std::pair<std::uint32_t, std::uint32_t>> pngSize(const fs::path& p)
{
    const std::string b = fileBytes(p);
    if (b.size() < 24 || b.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || b.compare(12, 4, "IHDR") != 0)
        return std::nullopt;
    auto word = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = v << 8 | std::uint8_t(b[at + i]);
        return v;
    };
    return std::make_pair(word(16), word(20));
}

TEST_F(TuneE2E, AutoTunesEachControllerInTurnAndLeavesThemReleased)
{
    // The stiff mount rings from about KP 17. From the settings' KP 14 the
    // search doubles KP to 28, which rings at once: with two runs a
    // controller it knows where the loop rings and keeps the settings'
    // gains, the only safe ones measured.
    settings::TMYSETTINGS stiff = settings::defaultSettings();
    stiff.setting_KP = 14;
    stiff.setting_KI = 20;
    stiff.setting_sidSpeed = 133698; // counts a second, as qvnsim --mount-show stiff says
    settings::writeRecordFile((dir / "stiff.qvm").string(), stiff);
    startSim({"--mount", "stiff"});
    tuner.emplace(ZARPO_TUNE_PATH,
                  std::vector<std::string>{"--auto", "--port", "COM99", "--address", "1,2", "--settings", "stiff.qvm",
                                           "--max-runs", "2", "--csv", "auto.csv", "--write-best",
                                           "tuned-{address}.qvm", "--plot", "tune-{address}.png"},
                  tuneOutput(dir / "tune.out", dir / "tune.err"));
    const int status = tuner->wait(240s);
    const std::string out = fileBytes(dir / "tune.out"), err = fileBytes(dir / "tune.err");
    std::printf("%s%s", err.c_str(), out.c_str());
    ASSERT_EQ(status, 0) << err;

    // The plan first, then the runs.
    EXPECT_EQ(err.rfind("plan: tune controllers A and B in turn, from KP 14 KI 20 (the settings')\n", 0), 0u) << err;
    for (const char* run : {"A: run 1 of at most 2, finding where the loop rings: KP 14 KI 20: sigma ",
                            "A: run 2 of at most 2, finding where the loop rings: KP 28 KI 20: unstable (",
                            "B: run 1 of at most 2, finding where the loop rings: KP 14 KI 20: sigma ",
                            "B: run 2 of at most 2, finding where the loop rings: KP 28 KI 20: unstable ("})
        EXPECT_NE(err.find(run), std::string::npos) << run;

    // A table per controller, then one line each that says what to use.
    const std::vector<std::string> o = lines(out);
    ASSERT_EQ(o.size(), 10u) << out;
    EXPECT_EQ(o[0], "controller A:");
    EXPECT_EQ(words(o[2])[0], "14");
    EXPECT_EQ(words(o[3]), (std::vector<std::string>{"28", "20", "-", "-", "-", "0", "0", "unstable"}));
    EXPECT_EQ(o[4], "controller B:");
    EXPECT_EQ(words(o[7]), words(o[3]));
    for (const auto& [line, a] : {std::pair{o[8], 'A'}, std::pair{o[9], 'B'}}) {
        EXPECT_EQ(line.rfind(std::string(1, a) + ": keep the file's KP 14 KI 20: sigma 0.", 0), 0u) << line;
        EXPECT_NE(line.find(" (one run) arcsec, the best measured; rings from KP 28; margin 2.0; 2 runs, "),
                  std::string::npos)
            << line;
    }

    // The model of each controller, its CSV lines and its picture.
    for (const char* model : {"tuned-1.qvm", "tuned-2.qvm"}) {
        settings::TMYSETTINGS m = settings::defaultSettings();
        ASSERT_TRUE(settings::readRecordFile((dir / model).string(), m)) << model;
        EXPECT_EQ(m.setting_KP, 14);
        EXPECT_EQ(m.setting_KI, 20);
        EXPECT_EQ(m.setting_sidSpeed, 133698);
    }
    const auto csv = lines(fileBytes(dir / "auto.csv"));
    ASSERT_EQ(csv.size(), 5u);
    EXPECT_EQ(csv[0].rfind("address,kp,ki,run,outcome,", 0), 0u) << csv[0];
    EXPECT_EQ(csv[1].rfind("1,14,20,1,ok,", 0), 0u) << csv[1];
    EXPECT_EQ(csv[2].rfind("1,28,20,1,unstable,", 0), 0u) << csv[2];
    EXPECT_EQ(csv[3].rfind("2,14,20,1,ok,", 0), 0u) << csv[3];
    EXPECT_EQ(csv[4].rfind("2,28,20,1,unstable,", 0), 0u) << csv[4];
    for (const char* png : {"tune-1.png", "tune-2.png"}) EXPECT_EQ(pngSize(dir / png), std::make_pair(1000u, 760u));

    // Each controller: the settings' gains back, stopped, freed, released.
    for (char a : {'A', 'B'}) {
        const std::string p = std::string(":") + a + "&";
        EXPECT_EQ(lastCommandsOf(a, 5),
                  (std::vector<std::string>{p + "p14#", p + "i20#", p + "N#", p + "F#", p + "Z#"}));
        EXPECT_EQ(controllerState(a), 'X') << a;
    }
}

TEST_F(TuneE2E, AutoInterruptedKeepsWhatItMeasured)
{
    startSim();
    tuner.emplace(ZARPO_TUNE_PATH, std::vector<std::string>{"--auto", "--port", "COM99", "--csv", "auto.csv"},
                  tuneOutput(dir / "tune.out", dir / "tune.err"));
    // Ctrl-C once the first run is told, inside the second.
    bool told = false;
    for (int i = 0; i < 1200 && !told; ++i) {
        std::this_thread::sleep_for(50ms);
        told = fileBytes(dir / "tune.err").find("A: run 1 of at most 16") != std::string::npos;
    }
    ASSERT_TRUE(told) << fileBytes(dir / "tune.err");
    std::this_thread::sleep_for(2s);
    tuner->signal(SIGINT);
    const int status = tuner->wait(30s);
    const std::string out = fileBytes(dir / "tune.out"), err = fileBytes(dir / "tune.err");
    std::printf("%s%s", err.c_str(), out.c_str());
    EXPECT_EQ(status, 130) << err;
    EXPECT_NE(err.find("zarpo-tune: interrupted; gains restored, controller stopped, freed and released"),
              std::string::npos)
        << err;
    // The run that finished, and no gains called safe before the loop rang.
    const std::vector<std::string> o = lines(out);
    ASSERT_EQ(o.size(), 4u) << out;
    EXPECT_EQ(words(o[2])[0], "3");
    EXPECT_EQ(o[3].rfind("A: no recommendation: the search stopped before the loop rang", 0), 0u) << o[3];
    EXPECT_NE(o[3].find("(interrupted)"), std::string::npos) << o[3];
    EXPECT_EQ(lines(fileBytes(dir / "auto.csv")).size(), 2u);
    EXPECT_EQ(lastCommandsOf('A', 5), (std::vector<std::string>{":A&p3#", ":A&i20#", ":A&N#", ":A&F#", ":A&Z#"}));
    EXPECT_EQ(controllerState(), 'X');
}

TEST_F(TuneE2E, RecordFindsAndNamesTheLoadsOfItsMount)
{
    // The default mount with a coarse belt (120 teeth a worm turn: a tooth
    // every 1.99 s at the sidereal rate) and a strongly cogging motor (28
    // steps a turn: 3.56 s).
    const fs::path mount = dir / "strong.txt";
    std::ofstream(mount) << "belt_teeth = 120\ncogs_per_turn = 28\nload_belt = 0.0006\nload_cogging = 0.002\n";
    settings::TMYSETTINGS s = settings::defaultSettings();
    s.setting_sidSpeed = 40110; // the default mount's, as qvnsim --mount-show says
    settings::writeRecordFile((dir / "s.qvm").string(), s);
    startSim({"--mount", mount.string()});
    tuner.emplace(ZARPO_TUNE_PATH,
                  std::vector<std::string>{"--record", "40s", "--port", "COM99", "--settings", "s.qvm", "--mount",
                                           mount.string(), "--csv", "rec.csv", "--plot", "rec.png"},
                  tuneOutput(dir / "tune.out", dir / "tune.err"));
    const int status = tuner->wait(120s);
    const std::string out = fileBytes(dir / "tune.out"), err = fileBytes(dir / "tune.err");
    std::printf("%s%s", err.c_str(), out.c_str());
    ASSERT_EQ(status, 0) << err;
    EXPECT_NE(err.find("recording: 0:20 of 0:40, "), std::string::npos) << err;

    const std::vector<std::string> o = lines(out);
    ASSERT_GE(o.size(), 4u) << out;
    EXPECT_EQ(o[0].rfind("Drift ", 0), 0u) << o[0];
    // Each load at its period, within 3 %, named after its part.
    const auto component = [&](const std::string& name) -> std::optional<double> {
        for (const std::string& l : o) {
            const auto w = words(l);
            if (w.size() >= 3 && l.find(name) != std::string::npos && std::isdigit(static_cast<unsigned char>(w[0][0])))
                return std::stod(w[0]);
        }
        return std::nullopt;
    };
    const auto belt = component("belt tooth"), cogging = component("cogging");
    ASSERT_TRUE(belt) << out;
    ASSERT_TRUE(cogging) << out;
    EXPECT_NEAR(*belt, 86164.0905 / 360 / 120, 0.03 * 1.995);
    EXPECT_NEAR(*cogging, 4000 / 40.110 / 28, 0.03 * 3.56);
    EXPECT_NE(out.find("The encoder sits on the motor"), std::string::npos);

    // The samples, the picture, and the controller put back.
    const auto csv = lines(fileBytes(dir / "rec.csv"));
    ASSERT_GT(csv.size(), 200u);
    EXPECT_EQ(csv[0], "seconds,sidereal_count,position,state,error_arcsec");
    EXPECT_EQ(pngSize(dir / "rec.png"), std::make_pair(1000u, 760u));
    EXPECT_EQ(lastCommandsOf('A', 5), (std::vector<std::string>{":A&p7#", ":A&i20#", ":A&N#", ":A&F#", ":A&Z#"}));
    EXPECT_EQ(controllerState(), 'X');
}

TEST_F(TuneE2E, RecordInterruptedStillTellsWhatItRecorded)
{
    startSim();
    tuner.emplace(ZARPO_TUNE_PATH, std::vector<std::string>{"--record", "10m", "--port", "COM99"},
                  tuneOutput(dir / "tune.out", dir / "tune.err"));
    bool told = false;
    for (int i = 0; i < 600 && !told; ++i) {
        std::this_thread::sleep_for(50ms);
        told = fileBytes(dir / "tune.err").find("recording: 0:10 of 10:00") != std::string::npos;
    }
    ASSERT_TRUE(told) << fileBytes(dir / "tune.err");
    tuner->signal(SIGINT);
    const int status = tuner->wait(30s);
    const std::string out = fileBytes(dir / "tune.out"), err = fileBytes(dir / "tune.err");
    EXPECT_EQ(status, 130) << err;
    EXPECT_NE(err.find("zarpo-tune: interrupted; gains restored, controller stopped, freed and released"),
              std::string::npos)
        << err;
    EXPECT_EQ(out.rfind("Drift ", 0), 0u) << out;
    // "(93 samples over 9.9 s)": the ten seconds recorded, from the first
    // sample to the last before Ctrl-C.
    const auto over = out.find(" samples over ");
    ASSERT_NE(over, std::string::npos) << out;
    EXPECT_GE(std::stoi(out.substr(out.rfind('(', over) + 1)), 50) << out;
    EXPECT_GE(std::stod(out.substr(over + 14)), 9.0) << out;
    EXPECT_EQ(controllerState(), 'X');
}

} // namespace
