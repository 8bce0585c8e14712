// SPDX-License-Identifier: GPL-3.0-or-later
// zarpo-tune's command line and grids: what is taken, and the one-line
// message of everything that is not.

#include <gtest/gtest.h>

#include "options.h"

namespace {

using tune::Options;
using tune::parseGrid;
using tune::parseOptions;
using tune::UsageError;

// Turns a brace list of C strings into the vector of strings parseOptions takes, so each case
// reads as the options of a command line.
std::vector<std::string> args(std::initializer_list<const char*> a) { return {a.begin(), a.end()}; }

TEST(TuneOptions, DefaultsAndEveryOption)
{
    const Options d = parseOptions(args({"--port", "COM99"}));
    EXPECT_EQ(d.port, "COM99");
    EXPECT_EQ(d.baud, "57600");
    EXPECT_EQ(d.address, 1);
    // These optional fields are tested only for being set, not for their contents: with only
    // --port given, none of them may be present.
    EXPECT_FALSE(d.settings || d.kp || d.ki || d.csv || d.writeBest);
    EXPECT_EQ(d.runs, 1);
    EXPECT_FALSE(d.quiet || d.help || d.version);

    // Every option of a grid run at once; the file names and an address of 15, the top of its
    // range, are taken as given.
    const Options o = parseOptions(
        args({"--port", "COM5", "--baud", "115200", "--address", "15", "--settings", "m.qvm", "--kp", "5,7,9", "--ki",
              "10:40:10", "--runs", "3", "--csv", "out.csv", "--write-best", "best.qvm", "--quiet"}));
    EXPECT_EQ(o.port, "COM5");
    EXPECT_EQ(o.baud, "115200");
    EXPECT_EQ(o.address, 15);
    EXPECT_EQ(o.settings, "m.qvm");
    EXPECT_EQ(o.kp, (std::vector<std::int32_t>{5, 7, 9}));
    // A range FIRST:LAST:STEP includes its last value when the steps land on it: 10:40:10 gives
    // four values, 10, 20, 30 and 40.
    EXPECT_EQ(o.ki, (std::vector<std::int32_t>{10, 20, 30, 40}));
    EXPECT_EQ(o.runs, 3);
    EXPECT_EQ(o.csv, "out.csv");
    EXPECT_EQ(o.writeBest, "best.qvm");
    EXPECT_TRUE(o.quiet);
    // These two read d, the defaults parsed above: 20 for the deviation and 10 for sigma. The call
    // below shows that --max-deviation takes a fraction, 12.5.
    EXPECT_EQ(d.maxDeviation, 20);
    EXPECT_EQ(d.maxSigma, 10);
    const Options b = parseOptions(args({"--port", "COM5", "--max-deviation", "12.5", "--max-sigma", "4"}));
    EXPECT_EQ(b.maxDeviation, 12.5);
    EXPECT_EQ(b.maxSigma, 4);

    // --help wins over everything, even a missing port.
    EXPECT_TRUE(parseOptions(args({"--kp", "x", "--help"})).help);
    EXPECT_TRUE(parseOptions(args({"--help"})).help);
    // -h is accepted as well as --help.
    EXPECT_TRUE(parseOptions(args({"--address", "0", "-h"})).help);

    // An option's name as another's value is that value, not the option.
    EXPECT_EQ(parseOptions(args({"--port", "COM1", "--csv", "--margin"})).csv, "--margin");
}

// Help comes first and version second: either flag, anywhere on the line, is reported without a
// UsageError, even where the rest of the line would be refused. The last row shows that only the
// option spelled --version counts, not a value reading "version".
TEST(TuneOptions, HelpThenVersionWhateverElseTheLineHolds)
{
    struct Row {
        std::vector<std::string> args;
        bool help, version;
    };
    const Row rows[] = {
        {{"--version"}, false, true},
        {{"--port", "COM1", "--kp", "7", "--version"}, false, true},
        {{"--kp", "x", "--version"}, false, true},           // a bad value and no port
        {{"--auto", "--kp", "5", "--version"}, false, true}, // options that exclude each other
        {{"--version", "--help"}, true, false},              // help first
        {{"-h", "--version"}, true, false},
        {{"--port", "COM1", "--csv", "version"}, false, false}, // only the option itself
    };
    for (const Row& r : rows) {
        const Options o = parseOptions(r.args);
        EXPECT_EQ(o.help, r.help) << r.args.back();
        EXPECT_EQ(o.version, r.version) << r.args.back();
    }
}

// parseGrid takes one list or range and the option's name, which fronts its error messages, as the
// "--kp:" messages further down show.
TEST(TuneOptions, Grids)
{
    struct Row {
        const char* text;
        std::vector<std::int32_t> values;
    };
    // Lists keep the order given and drop a repeat after its first appearance: 7,7,5,7 becomes 7,
    // 5. A range stops at the last step not past LAST, so 4:11:2 ends at 10. In the int32 row, a
    // step of 2147483647 from 0 reaches exactly the largest int32, and the list ends there with
    // two values.
    const Row rows[] = {
        {"7", {7}},
        {"0", {0}},
        {"5,7,9", {5, 7, 9}},
        {"9,5,7", {9, 5, 7}}, // the order given
        {"7,7,5,7", {7, 5}},  // a value twice is run once
        {"4:12:2", {4, 6, 8, 10, 12}},
        {"4:11:2", {4, 6, 8, 10}}, // the last only when reached
        {"3:3:1", {3}},
        {"0:2147483647:2147483647", {0, 2147483647}},
        {"2147483647", {2147483647}},
    };
    for (const Row& r : rows) EXPECT_EQ(parseGrid(r.text, "--kp"), r.values) << r.text;
}

// Every row is a line parseOptions must refuse with a UsageError; the text names the option at
// fault where there is one.
TEST(TuneOptions, ErrorsAreOneLineNamingTheProblem)
{
    struct Row {
        std::vector<std::string> args;
        const char* message;
    };
    // Whole numbers are plain decimal digits with an optional minus. A space, a plus sign, hex or
    // an exponent make them not whole, and so does 99999999999999, though 2147483648 reads and is
    // then out of range. Decimal values refuse exponents, commas and nan. A range needs exactly
    // three parts, a step above 0, FIRST not above LAST, and at most 1000 values: 0:5000:1 would
    // give 5001.
    const Row rows[] = {
        {{}, "no port given (--port COM99, for example)"},
        {{"--kp", "7"}, "no port given (--port COM99, for example)"},
        {{"--port"}, "--port needs a value"},
        {{"--port", ""}, "--port: no port name"},
        {{"--port", "COM1", "--speed", "3"}, "unknown option \"--speed\""},
        {{"--port", "COM1", "COM2"}, "unknown option \"COM2\""},
        {{"--port", "COM1", "--baud", "fast"}, "--baud: \"fast\" is not a whole number"},
        {{"--port", "COM1", "--baud", "0"}, "--baud: 0 is out of range (1 to 4000000)"},
        {{"--port", "COM1", "--address", "16"}, "--address: 16 is out of range (0 to 15)"},
        {{"--port", "COM1", "--address", "-1"}, "--address: -1 is out of range (0 to 15)"},
        {{"--port", "COM1", "--runs", "0"}, "--runs: 0 is out of range (1 to 100)"},
        {{"--port", "COM1", "--runs", "2.5"}, "--runs: \"2.5\" is not a whole number"},
        {{"--port", "COM1", "--settings", ""}, "--settings: no file name"},
        {{"--port", "COM1", "--csv", ""}, "--csv: no file name"},
        {{"--port", "COM1", "--write-best", ""}, "--write-best: no file name"},
        {{"--port", "COM1", "--max-deviation", "far"}, "--max-deviation: \"far\" is not a number (such as 2.5)"},
        {{"--port", "COM1", "--max-deviation", "0"}, "--max-deviation: 0 is out of range (0.1 to 3600)"},
        {{"--port", "COM1", "--max-sigma", "1e9"}, "--max-sigma: \"1e9\" is not a number (such as 2.5)"},
        {{"--port", "COM1", "--max-sigma", "2,5"}, "--max-sigma: \"2,5\" is not a number (such as 2.5)"},
        {{"--port", "COM1", "--max-sigma", "nan"}, "--max-sigma: \"nan\" is not a number (such as 2.5)"},
        {{"--port", "COM1", "--kp", ""}, "--kp: no gains given"},
        {{"--port", "COM1", "--kp", "5,,9"}, "--kp: an empty item in \"5,,9\""},
        {{"--port", "COM1", "--kp", "5,"}, "--kp: an empty item in \"5,\""},
        {{"--port", "COM1", "--ki", "1e3"}, "--ki: \"1e3\" is not a whole number"},
        {{"--port", "COM1", "--ki", " 7"}, "--ki: \" 7\" is not a whole number"},
        {{"--port", "COM1", "--ki", "+7"}, "--ki: \"+7\" is not a whole number"},
        {{"--port", "COM1", "--ki", "0x10"}, "--ki: \"0x10\" is not a whole number"},
        {{"--port", "COM1", "--kp", "-3"}, "--kp: -3 is out of range (0 to 2147483647)"},
        {{"--port", "COM1", "--kp", "2147483648"}, "--kp: 2147483648 is out of range (0 to 2147483647)"},
        {{"--port", "COM1", "--kp", "99999999999999"}, "--kp: \"99999999999999\" is not a whole number"},
        {{"--port", "COM1", "--kp", "4:12"}, "--kp: a range is FIRST:LAST:STEP, as in 4:12:2 (got \"4:12\")"},
        {{"--port", "COM1", "--kp", "4:12:2:1"}, "--kp: a range is FIRST:LAST:STEP, as in 4:12:2 (got \"4:12:2:1\")"},
        {{"--port", "COM1", "--kp", "4:12:0"}, "--kp: the step of \"4:12:0\" must be a whole number above 0"},
        {{"--port", "COM1", "--kp", "4:12:-2"}, "--kp: the step of \"4:12:-2\" must be a whole number above 0"},
        {{"--port", "COM1", "--kp", "12:4:2"}, "--kp: the range \"12:4:2\" runs backwards"},
        {{"--port", "COM1", "--kp", "0:5000:1"}, "--kp: more than 1000 values"},
        {{"--port", "COM1", "--kp", "x:5:1"}, "--kp: \"x\" is not a whole number"},
    };
    // parseOptions returning at all counts as a failure; a thrown UsageError must match the row's
    // text exactly and hold no newline.
    for (const Row& r : rows) {
        try {
            parseOptions(r.args);
            ADD_FAILURE() << "accepted: " << r.message;
        } catch (const UsageError& e) {
            EXPECT_STREQ(e.what(), r.message);
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
        }
    }
}

TEST(TuneOptions, TheSearchAndTheRecord)
{
    // With --auto, --address takes a comma list: address then holds the first, 1, and addresses
    // holds all of them. The file names may hold {address}, filled in per controller by
    // nameForAddress.
    const Options a = parseOptions(
        args({"--port", "COM5", "--auto", "--address", "1,2", "--margin", "0.4", "--max-runs", "12", "--max-minutes",
              "6", "--kp-max", "150", "--plot", "tune-{address}.png", "--write-best", "tuned-{address}.qvm"}));
    EXPECT_TRUE(a.autoTune);
    EXPECT_EQ(a.addresses, (std::vector<int>{1, 2}));
    EXPECT_EQ(a.address, 1);
    EXPECT_EQ(a.margin, 0.4);
    EXPECT_EQ(a.maxRuns, 12);
    EXPECT_EQ(a.maxMinutes, 6);
    EXPECT_EQ(a.kpMax, 150);
    EXPECT_EQ(a.plot, "tune-{address}.png");
    // Defaults when --auto is given alone: a margin of 0.5, 16 runs, KP up to 200, and no
    // recording time.
    const Options d = parseOptions(args({"--port", "COM5", "--auto"}));
    EXPECT_EQ(d.margin, 0.5);
    EXPECT_EQ(d.maxRuns, 16);
    EXPECT_EQ(d.kpMax, 200);
    EXPECT_FALSE(d.recordSeconds);
    // Every {address} in the name is replaced, and a name without one comes back unchanged.
    EXPECT_EQ(tune::nameForAddress("tune-{address}-{address}.png", 2), "tune-2-2.png");
    EXPECT_EQ(tune::nameForAddress("tune.png", 2), "tune.png");

    const Options r = parseOptions(
        args({"--port", "COM5", "--record", "10m", "--mount", "mine.txt", "--worm-teeth", "288", "--belt-teeth", "50",
              "--cogs-per-turn", "14", "--counts-per-motor-turn", "16000", "--plot", "rec.png", "--csv", "rec.csv"}));
    // "10m" is read as minutes and stored in seconds, 600.
    EXPECT_EQ(r.recordSeconds, 600);
    EXPECT_EQ(r.mount, "mine.txt");
    EXPECT_EQ(r.wormTeeth, 288);
    EXPECT_EQ(r.beltTeeth, 50);
    EXPECT_EQ(r.cogsPerTurn, 14);
    EXPECT_EQ(r.countsPerMotorTurn, 16000);
    EXPECT_EQ(r.plot, "rec.png");

    struct Duration {
        const char* text;
        double seconds;
    };
    // A bare number is seconds; s, m and h scale by 1, 60 and 3600, and a fraction is allowed:
    // 1.5h is 1.5 × 3600 = 5400.
    for (const Duration& c : {Duration{"600", 600}, Duration{"90s", 90}, Duration{"10m", 600}, Duration{"1.5h", 5400},
                              Duration{"24h", 86400}, Duration{"10", 10}})
        EXPECT_EQ(tune::parseDuration(c.text, "--record"), c.seconds) << c.text;
}

// Options that belong to another mode, or clash with the chosen one, are refused with a message
// naming them; parseOptions must throw for each row.
TEST(TuneOptions, ModesThatDoNotMixAreToldApart)
{
    struct Row {
        std::vector<std::string> args;
        const char* message;
    };
    // Several addresses need {address} in every output name, --write-best and --plot alike, and
    // both messages give tuned-{address}.qvm as the example. --record accepts 10 seconds to 24
    // hours: 5s and -10m are read as durations and then refused by range, while 2d and m are not
    // durations at all.
    const Row rows[] = {
        {{"--port", "COM1", "--auto", "--kp", "7"},
         "--auto chooses the gains and their runs itself: leave out --kp, --ki and --runs"},
        {{"--port", "COM1", "--auto", "--runs", "3"},
         "--auto chooses the gains and their runs itself: leave out --kp, --ki and --runs"},
        {{"--port", "COM1", "--margin", "0.5"}, "--margin, --max-runs, --max-minutes and --kp-max belong to --auto"},
        {{"--port", "COM1", "--kp", "7", "--plot", "x.png"}, "--plot belongs to --auto and --record"},
        {{"--port", "COM1", "--address", "1,2"}, "--address: one controller for a grid; several only with --auto"},
        {{"--port", "COM1", "--auto", "--address", "1,1"}, "--address: controller 1 given twice"},
        {{"--port", "COM1", "--auto", "--address", "1,2", "--write-best", "t.qvm"},
         "--write-best: with several controllers the name needs {address}, as in tuned-{address}.qvm"},
        {{"--port", "COM1", "--auto", "--address", "1,2", "--plot", "t.png"},
         "--plot: with several controllers the name needs {address}, as in tuned-{address}.qvm"},
        {{"--port", "COM1", "--auto", "--margin", "1.5"}, "--margin: 1.5 is out of range (0.05 to 1)"},
        {{"--port", "COM1", "--auto", "--kp-max", "0"}, "--kp-max: 0 is out of range (1 to 2147483647)"},
        {{"--port", "COM1", "--auto", "--record", "10m"}, "--auto and --record are two modes: give one"},
        {{"--port", "COM1", "--record", "10m", "--kp", "7"},
         "--record tracks with the settings' gains: leave out --kp, --ki, --runs and --write-best"},
        {{"--port", "COM1", "--record", "10m", "--write-best", "b.qvm"},
         "--record tracks with the settings' gains: leave out --kp, --ki, --runs and --write-best"},
        {{"--port", "COM1", "--worm-teeth", "288"},
         "--mount, --worm-teeth, --belt-teeth, --cogs-per-turn and --counts-per-motor-turn belong to --record"},
        {{"--port", "COM1", "--record", "10m", "--address", "1,2"}, "--address: one controller for --record"},
        {{"--port", "COM1", "--record", "5s"}, "--record: 5s is out of range (10s to 24h)"},
        {{"--port", "COM1", "--record", "2d"}, "--record: \"2d\" is not a duration (such as 600, 90s, 10m or 1.5h)"},
        {{"--port", "COM1", "--record", "m"}, "--record: \"m\" is not a duration (such as 600, 90s, 10m or 1.5h)"},
        {{"--port", "COM1", "--record", "-10m"}, "--record: -10m is out of range (10s to 24h)"},
        {{"--port", "COM1", "--record", "10m", "--worm-teeth", "0"}, "--worm-teeth: 0 is out of range (1 to 10000)"},
        {{"--port", "COM1", "--record", "10m", "--mount", ""}, "--mount: no mount name or file"},
    };
    // Unlike the errors above, these rows check only the message, not that it has no newline.
    for (const Row& r : rows) {
        try {
            parseOptions(r.args);
            ADD_FAILURE() << "accepted: " << r.message;
        } catch (const UsageError& e) {
            EXPECT_STREQ(e.what(), r.message);
        }
    }
}

// The usage text must mention each option below somewhere; the order and the wording around them
// are not checked.
TEST(TuneOptions, UsageNamesEveryOption)
{
    const std::string u = tune::usageText();
    // rfind from position 0 can match only at the start, so the text must open with the usage
    // line.
    EXPECT_EQ(u.rfind("usage: zarpo-tune", 0), 0u);
    for (const char* o : {"--port",     "--baud",          "--address",    "--settings",      "--kp",
                          "--ki",       "--runs",          "--csv",        "--write-best",    "--quiet",
                          "--help",     "--max-deviation", "--max-sigma",  "--auto",          "--margin",
                          "--max-runs", "--max-minutes",   "--kp-max",     "--plot",          "--record",
                          "--mount",    "--worm-teeth",    "--belt-teeth", "--cogs-per-turn", "--counts-per-motor-turn",
                          "--version"})
        EXPECT_NE(u.find(o), std::string::npos) << o;
}

} // namespace
