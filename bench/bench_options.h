// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The benches' command lines: each bench's option table read by the
// programs' parser, so that a bad number is told rather than read as 0.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"

// Reads the arguments against `table` into `target`. False, with the message
// and the bench's usage on standard error, when the line cannot be used; the
// bench then ends with status 2.
template <class Table, class Target>
bool readBenchOptions(const char* bench, const char* synopsis, const Table& table, int argc, char** argv,
                      Target& target)
{
    try {
        cli::parse(table, cli::plainGrammar(), std::vector<std::string>(argv + 1, argv + argc), target);
        return true;
    } catch (const cli::UsageError& e) {
        std::fprintf(stderr, "%s: %s\n%s%s", bench, e.what(), synopsis, cli::helpText(table, 20).c_str());
        return false;
    }
}

// The one option of a bench that only counts its runs: "--runs N". The runs
// asked for, or nothing when the line cannot be used (told as above).
inline std::optional<int> readRunsOption(const char* bench, int runs, const char* help, int argc, char** argv)
{
    struct Args {
        int runs;
    } args{runs};
    const cli::Option<Args> options[] = {
        {{.name = "--runs", .argument = "N", .kind = cli::Kind::Whole, .low = 1, .high = 100000, .help = help},
         cli::into<&Args::runs>},
    };
    const std::string synopsis = std::string("usage: ") + bench + " [--runs N]\n";
    if (!readBenchOptions(bench, synopsis.c_str(), options, argc, argv, args)) return std::nullopt;
    return args.runs;
}
