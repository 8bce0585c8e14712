// SPDX-License-Identifier: GPL-3.0-or-later
// The test support the other tests stand on: an environment variable put back
// as it was, and child processes that are waited for with a deadline and
// never left running.

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"
#include "csv_cells.h"
#include "qvnsim_process.h"
#include "record_words.h"
#include "scoped_env.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Every case sets, changes and clears this one variable, and the test unsets it again at the end.
constexpr const char* kVar = "ZARPO_SUPPORT_TEST_VAR";

std::optional<std::string> env()
{
    // An unset variable gives nullopt, kept apart from an empty value.
    const char* v = std::getenv(kVar);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

TEST(ScopedEnv, PutsBackTheValueOrItsAbsence)
{
    struct Case {
        const char* before; // null: unset
        std::vector<const char*> changes;
    };
    const Case cases[] = {
        {nullptr, {"x"}}, {nullptr, {nullptr}}, {nullptr, {"x", nullptr, "y"}},
        {"old", {"x"}},   {"old", {nullptr}},   {"old", {nullptr, "x"}},
        {"", {"x"}}, // set but empty is not unset
    };
    for (const Case& c : cases) {
        // Each case starts from its own state: the variable set to before, or unset when before is
        // null.
        if (c.before)
            ::setenv(kVar, c.before, 1);
        else
            ::unsetenv(kVar);
        const std::optional<std::string> before = env();
        {
            // The scoped object is made with the first change, then set runs through every change,
            // null meaning unset, each visible at once in the environment.
            ScopedEnv scoped(kVar, c.changes.front());
            for (const char* v : c.changes) {
                scoped.set(v);
                EXPECT_EQ(env(), v ? std::optional<std::string>(v) : std::nullopt);
            }
        }
        // Leaving the block restores the starting state, value or absence; the empty-string case
        // checks that an empty value comes back as set, not as unset.
        EXPECT_EQ(env(), before) << (c.before ? c.before : "(unset)");
    }
    ::unsetenv(kVar);
}

TEST(RecordWords, AreLittleEndianAndSigned)
{
    const std::string bytes("\x01\x00\x00\x00\xC0\xE0\x00\x00\x0C\xFE\xFF\xFF\x00\x00\x00\x80\x7F", 17);
    EXPECT_EQ(record_words::word(bytes, 0), 1);
    EXPECT_EQ(record_words::word(bytes, 1), 57536);
    EXPECT_EQ(record_words::word(bytes, 2), -500);
    EXPECT_EQ(record_words::word(bytes, 3), INT32_MIN);
    // Word 4 needs bytes 16 to 19, but the string holds 17 bytes, so only byte 16 exists and the
    // read throws out_of_range.
    EXPECT_THROW(record_words::word(bytes, 4), std::out_of_range); // one byte of it is there
}

TEST(ScratchDirTest, IsRemovedWithItsContents)
{
    fs::path kept;
    {
        ScratchDir scratch("zarpo-scratch");
        kept = scratch.path();
        ASSERT_TRUE(fs::is_directory(kept));
        fs::create_directories(scratch / "a" / "b");
        std::ofstream(scratch / "a" / "b" / "file") << "x";
        // Unwritable, as the picture tests leave it (root writes anyway).
        fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_exec);
    }
    // The folder is gone even though it was left read-only with a nested file inside, so removal
    // copes with both.
    EXPECT_FALSE(fs::exists(kept));
}

// The CSV tests stand on this reader: what it lets through, they cannot see.
TEST(CsvCells, RowsOnlyOfNewlineEndedTextAndNumbersOnlyOfWholeCells)
{
    using csv_cells::Rows;
    struct Case {
        const char* text;
        std::optional<Rows> rows;
    };
    // A text converts only when every line ends with a bare \n; a missing last line end or any \r
    // refuses the whole text, an empty text gives no rows, and a blank line yields one empty cell.
    const Case cases[] = {
        {"", Rows{}},
        {"a,b\n1,\n", Rows{{"a", "b"}, {"1", ""}}},
        {",\n", Rows{{"", ""}}},
        {"a\n\n", Rows{{"a"}, {""}}},
        {"a,b", std::nullopt},     // last line without its end
        {"a,b\r\n", std::nullopt}, // Windows line end
        {"a\rb\n", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(csv_cells::rows(c.text), c.rows) << '"' << c.text << '"';

    EXPECT_EQ(csv_cells::number("-1.25"), -1.25);
    EXPECT_EQ(csv_cells::number("1e3"), 1000.0);
    // A cell counts as a number only if the whole of it is one: spaces, a comma as decimal mark,
    // trailing letters or an empty cell give NaN.
    for (const char* bad : {"", "1,5", "1.5 ", " 1", "x", "1.5x"})
        EXPECT_TRUE(std::isnan(csv_cells::number(bad))) << '"' << bad << '"';
}

class ChildProcessTest : public ::testing::Test {
protected:
    // Signal 0 sends nothing; kill only reports whether the process still exists.
    static bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

    ScratchDir scratch{"zarpo-child"};
    // dir is initialised from scratch, so scratch must stay declared above it, since members are
    // built in declaration order.
    const fs::path dir = scratch.path();
};

TEST_F(ChildProcessTest, ExitStatusAndOutput)
{
    // Standard error goes with standard output unless it has a file of its own.
    ChildProcess both("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}, {dir / "both.out"});
    EXPECT_EQ(both.wait(10s), 3);
    EXPECT_EQ(both.output(), "out\nerr\n");

    // The third output entry is the working directory, as pwd printing dir shows; the second sends
    // standard error to a file of its own.
    ChildProcess apart("/bin/sh", {"-c", "pwd; echo err >&2"}, {dir / "apart.out", dir / "apart.err", dir});
    EXPECT_EQ(apart.wait(10s), 0);
    EXPECT_EQ(apart.output(), dir.string() + "\n");
    std::ifstream err(dir / "apart.err");
    std::string line;
    std::getline(err, line);
    EXPECT_EQ(line, "err");
}

TEST_F(ChildProcessTest, WaitsForOutputUntilItComesOrTheChildEnds)
{
    ChildProcess later("/bin/sh", {"-c", "sleep 0.2; echo ready; sleep 30"}, {dir / "later.out"});
    // waitForOutput returns the output so far once it holds the text, and the child is still
    // running afterwards.
    EXPECT_EQ(later.waitForOutput("ready", 10s), "ready\n");
    EXPECT_TRUE(later.running());

    // A child that has ended writes nothing more: no wait for the deadline.
    ChildProcess ended("/bin/sh", {"-c", "echo other"}, {dir / "ended.out"});
    const auto start = std::chrono::steady_clock::now();
    // The ended child never writes "ready", so the call returns what it has, "other\n", as soon as
    // the child is gone, well before the 30-second deadline.
    EXPECT_EQ(ended.waitForOutput("ready", 30s), "other\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST_F(ChildProcessTest, SignalsDeadlinesAndTheEnd)
{
    ChildProcess stopped("/bin/sleep", {"30"});
    stopped.signal(SIGTERM);
    EXPECT_EQ(stopped.wait(10s), ChildProcess::kSignalled);
    stopped.signal(SIGTERM); // ended: nothing to signal, no fault

    ChildProcess late("/bin/sleep", {"30"});
    const pid_t latePid = late.pid();
    // A wait that runs past its deadline returns kTimedOut and ends the child, which is neither
    // running nor alive afterwards.
    EXPECT_EQ(late.wait(100ms), ChildProcess::kTimedOut);
    EXPECT_FALSE(late.running());
    EXPECT_FALSE(alive(latePid));

    pid_t left = -1;
    {
        // Leaving this block with the child still running has the object end and reap it.
        ChildProcess running("/bin/sleep", {"30"});
        left = running.pid();
        EXPECT_TRUE(alive(left));
    }
    EXPECT_FALSE(alive(left)) << "terminated and reaped when the object went";
}

TEST_F(ChildProcessTest, AProgramThatCannotStartIsAnError)
{
    // A program that does not exist and an output path under a missing folder both make the
    // constructor throw runtime_error.
    EXPECT_THROW(ChildProcess("/nonexistent/program", {}), std::runtime_error);
    EXPECT_THROW(ChildProcess("/bin/true", {}, {dir / "no" / "such" / "folder.out"}), std::runtime_error);
}

TEST_F(ChildProcessTest, AQvnsimThatEndsWithoutItsLinkIsAnError)
{
    const auto start = std::chrono::steady_clock::now();
    try {
        // /bin/false ends at once, so the constructor must throw with "ended before it linked"
        // instead of waiting out kLinkDeadline, which the elapsed-time check confirms.
        QvnsimProcess sim("/bin/false", dir.string());
        ADD_FAILURE() << "no link, yet ready";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("ended before it linked"), std::string::npos) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, QvnsimProcess::kLinkDeadline);
}

} // namespace
