// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The benches' command lines: each bench's option table read by the
// programs' parser, so that a bad number is told rather than read as 0.

#include <cstdio>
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
