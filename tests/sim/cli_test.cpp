// SPDX-License-Identifier: GPL-3.0-or-later
// qvnsim's command line: values taken, mistakes named.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli.h"
#include "mount.h"

namespace {

TEST(CommandLine, DefaultsAndValues)
{
    const auto none = qvnsim::parseCommandLine({});
    ASSERT_TRUE(none.line);
    EXPECT_EQ(none.line->com, 99);
    EXPECT_FALSE(none.line->portsDir);
    EXPECT_EQ(qvnsim::describe(none.line->options), "controllers 1, 2; dc; mount default");
    EXPECT_FALSE(none.line->show);

    // Both `--split` and `--quiet` take no value, so the token after each is read as the next
    // option. Every other option here consumes exactly one value.
    const auto all = qvnsim::parseCommandLine({"--com",
                                               "7",
                                               "--ports-dir",
                                               "/tmp/p",
                                               "--controllers",
                                               "0,3,15",
                                               "--motor",
                                               "dc,stepper,dc",
                                               "--seed",
                                               "42",
                                               "--drop",
                                               "0.25",
                                               "--delay",
                                               "40",
                                               "--split",
                                               "--garble",
                                               "0.1",
                                               "--halt-after",
                                               "9",
                                               "--vanish-after",
                                               "12.5",
                                               "--sensor",
                                               "300",
                                               "--quiet",
                                               "--mount",
                                               "stiff,default,observatory"});
    // Streaming the error makes a failed parse print the parser's own message rather than only a
    // false result.
    ASSERT_TRUE(all.line) << all.error;
    const auto& l = *all.line;
    EXPECT_EQ(l.com, 7);
    EXPECT_EQ(*l.portsDir, "/tmp/p");
    EXPECT_EQ(l.options.controllers, (std::vector<int>{0, 3, 15}));
    // With three controllers, describe lists one motor and one mount per controller in the order
    // given, and says "mounts" rather than "mount".
    EXPECT_EQ(qvnsim::describe(l.options), "controllers 0, 3, 15; dc, stepper, dc; mounts stiff, default, observatory");
    // The third mount was named observatory, so its worm wheel has that preset's 576 teeth.
    EXPECT_EQ(l.options.mounts[2].wormTeeth, 576);
    // The seed is unsigned, hence the 42u.
    EXPECT_EQ(l.options.seed, 42u);
    EXPECT_DOUBLE_EQ(l.options.drop, 0.25);
    EXPECT_DOUBLE_EQ(l.options.delayMs, 40);
    EXPECT_TRUE(l.options.split);
    EXPECT_DOUBLE_EQ(l.options.garble, 0.1);
    EXPECT_DOUBLE_EQ(l.options.haltAfterS, 9);
    EXPECT_DOUBLE_EQ(l.options.vanishAfterS, 12.5);
    EXPECT_DOUBLE_EQ(l.options.sensorLevel, 300);
    EXPECT_TRUE(l.quiet);
}

// Every bad line must yield no parsed line and an error that begins with the listed text. Several
// listed messages are only the start of the full one, so detail after them is allowed.
TEST(CommandLine, MistakesAreNamed)
{
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Messages quote the rejected text itself, even the empty piece between two commas. 1e300 is a
    // finite double that is out of range, while 1e400 overflows the conversion and is reported as
    // not a number. `--motor` and `--mount` must give exactly one entry per controller.
    const Case cases[] = {
        {{"--com", "0"}, "--com wants a port number from 1 to 99, not \"0\""},
        {{"--com", "COM5"}, "--com wants a port number from 1 to 99, not \"COM5\""},
        {{"--com"}, "--com needs a value"},
        {{"--controllers", "1,16"}, "--controllers wants numbers from 0 to 15, not \"16\""},
        {{"--controllers", "1,,2"}, "--controllers wants numbers from 0 to 15, not \"\""},
        {{"--controllers", "2,2"}, "--controllers names controller 2 twice"},
        {{"--motor", "servo"}, "--motor wants dc or stepper, not \"servo\""},
        {{"--controllers", "1,2,3", "--motor", "dc,stepper"}, "--motor gives 2 motors for 3 controllers"},
        {{"--drop", "1.5"}, "--drop wants a share from 0 to 1, not \"1.5\""},
        {{"--garble", "x"}, "--garble wants a number, not \"x\""},
        {{"--delay", "-5"}, "--delay wants milliseconds from 0 to 60000, not \"-5\""},
        {{"--delay", "1e300"}, "--delay wants milliseconds from 0 to 60000, not \"1e300\""},
        // Values that would overflow the conversion to whole cycles.
        {{"--halt-after", "1e19"}, "--halt-after wants seconds from 0 to 1000000, not \"1e19\""},
        {{"--vanish-after", "1000000.5"}, "--vanish-after wants seconds from 0 to 1000000, not \"1000000.5\""},
        {{"--halt-after", "-1"}, "--halt-after wants seconds from 0 to 1000000, not \"-1\""},
        {{"--halt-after", "1e400"}, "--halt-after wants a number, not \"1e400\""},
        {{"--sensor", "-1"}, "--sensor wants a level from 0 to 1023, not \"-1\""},
        {{"--delay", "0,5"}, "--delay wants a number, not \"0,5\""},
        {{"--sensor", "2000"}, "--sensor wants a level from 0 to 1023"},
        {{"--seed", "-1"}, "--seed wants a whole number from 0 up"},
        {{"--frobnicate"}, "unknown option \"--frobnicate\""},
        {{"--mount"}, "--mount needs a value"},
        {{"--mount", "stiff,"}, "--mount wants a preset or a mount file, not \"\""},
        {{"--mount", "/nonexistent/m.txt"},
         "/nonexistent/m.txt: neither a preset (default, portable, observatory, stiff)"},
        {{"--controllers", "1,2,3", "--mount", "stiff,default"}, "--mount gives 2 mounts for 3 controllers"},
        {{"--mount-show", "nope"}, "nope: neither a preset"},
    };
    for (const auto& c : cases) {
        const auto r = qvnsim::parseCommandLine(c.args);
        EXPECT_FALSE(r.line) << c.message;
        // rfind with position 0 looks only at the start, so it returns 0 exactly when the error
        // begins with the message. Any other result, npos included, fails the check.
        EXPECT_EQ(r.error.rfind(c.message, 0), 0u) << r.error;
    }
}

// Help and version are flags recorded independently of each other and of the other options, and
// setting them does not stop a successful parse.
TEST(CommandLine, HelpAndVersion)
{
    struct Case {
        std::vector<std::string> args;
        bool help, version;
    };
    const Case cases[] = {
        {{}, false, false},
        {{"--help"}, true, false},
        {{"-h"}, true, false},
        {{"--version"}, false, true},
        {{"--quiet", "--version", "--com", "5"}, false, true},
        {{"--version", "--help"}, true, true}, // the program answers the help first
    };
    for (const auto& c : cases) {
        const auto r = qvnsim::parseCommandLine(c.args);
        ASSERT_TRUE(r.line) << r.error;
        // The argument count is streamed on failure because it is what tells these cases apart in
        // the output.
        EXPECT_EQ(r.line->help, c.help) << c.args.size();
        EXPECT_EQ(r.line->version, c.version) << c.args.size();
    }
    // The option is not a value: a mistake in the line is still named.
    const auto bad = qvnsim::parseCommandLine({"--version", "--com", "0"});
    EXPECT_FALSE(bad.line);
}

// The usage text must mention every option, every preset name and every key that the mount reader
// accepts.
TEST(CommandLine, HelpNamesEveryOption)
{
    const std::string help = qvnsim::usageText();
    for (const char* opt :
         {"--com", "--ports-dir", "--controllers", "--motor", "--seed", "--drop", "--delay", "--split", "--garble",
          "--halt-after", "--vanish-after", "--sensor", "--quiet", "--help", "--version", "--mount", "--mount-show"}) {
        EXPECT_NE(help.find(opt), std::string::npos) << opt;
    }
    // A preset counts as listed only with two spaces before its name and one after, as in an
    // indented list entry.
    for (const auto& m : qvnsim::presets()) EXPECT_NE(help.find("  " + m.name + " "), std::string::npos) << m.name;
    // Every key the reader takes, as --mount-show prints them.
    const std::string keys = qvnsim::mountText(qvnsim::Mount{});
    // The key list is the text of a default Mount after its first blank line, one key per line.
    // Each step moves at to the start of the next line, and the key is the text up to that line's
    // first space.
    for (std::size_t at = keys.find("\n\n") + 2; at < keys.size(); at = keys.find('\n', at) + 1) {
        const std::string key = keys.substr(at, keys.find(' ', at) - at);
        // A key counts as documented if a space precedes it and a space or line end follows. This
        // way a key that is only part of a longer word does not match.
        EXPECT_TRUE(help.find(" " + key + " ") != std::string::npos || help.find(" " + key + "\n") != std::string::npos)
            << key;
    }
}

// `--mount-show` loads the named mount into show without putting it into the options that would
// run, so index 0 of mounts stays the default.
TEST(CommandLine, MountShowTakesOneMount)
{
    const auto r = qvnsim::parseCommandLine({"--mount-show", "portable"});
    ASSERT_TRUE(r.line) << r.error;
    ASSERT_TRUE(r.line->show);
    EXPECT_EQ(r.line->show->name, "portable");
    EXPECT_EQ(r.line->options.mounts[0].name, "default") << "what it shows is not what it would run";
}

} // namespace
