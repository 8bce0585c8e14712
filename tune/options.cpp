// SPDX-License-Identifier: GPL-3.0-or-later
#include "options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace tune {

namespace {

// A whole number in plain decimal digits, nothing else.
std::optional<std::int64_t> plainNumber(std::string_view t)
{
    if (t.empty() || t.size() > 12) return std::nullopt;
    std::int64_t v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v); // no "+", no spaces
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    return v;
}

std::int32_t gain(std::string_view t, std::string_view option)
{
    const auto v = plainNumber(t);
    if (!v) throw UsageError(std::string(option) + ": \"" + std::string(t) + "\" is not a whole number");
    if (*v < 0 || *v > INT32_MAX)
        throw UsageError(std::string(option) + ": " + std::string(t) + " is out of range (0 to 2147483647)");
    return std::int32_t(*v);
}

int boundedInt(std::string_view t, std::string_view option, int lo, int hi)
{
    const auto v = plainNumber(t);
    if (!v) throw UsageError(std::string(option) + ": \"" + std::string(t) + "\" is not a whole number");
    if (*v < lo || *v > hi)
        throw UsageError(std::string(option) + ": " + std::string(t) + " is out of range (" + std::to_string(lo) +
                         " to " + std::to_string(hi) + ")");
    return int(*v);
}

// A decimal number with a point ("2.5"), whatever the locale, within [lo, hi].
double boundedReal(std::string_view t, std::string_view option, double lo, double hi)
{
    double v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::fixed);
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v))
        throw UsageError(std::string(option) + ": \"" + std::string(t) + "\" is not a number (such as 2.5)");
    if (!(v >= lo && v <= hi)) {
        char range[64];
        std::snprintf(range, sizeof range, "%g to %g", lo, hi);
        throw UsageError(std::string(option) + ": " + std::string(t) + " is out of range (" + range + ")");
    }
    return v;
}

std::vector<std::string_view> split(std::string_view t, char sep)
{
    std::vector<std::string_view> out;
    for (;;) {
        const auto at = t.find(sep);
        out.push_back(t.substr(0, at));
        if (at == std::string_view::npos) return out;
        t.remove_prefix(at + 1);
    }
}

} // namespace

std::vector<std::int32_t> parseGrid(std::string_view text, std::string_view option)
{
    const std::string opt(option);
    if (text.empty()) throw UsageError(opt + ": no gains given");
    std::vector<std::int32_t> values;
    auto add = [&](std::int32_t v) {
        if (std::find(values.begin(), values.end(), v) != values.end()) return;
        if (values.size() == kMaxGridValues)
            throw UsageError(opt + ": more than " + std::to_string(kMaxGridValues) + " values");
        values.push_back(v);
    };
    if (text.find(':') != std::string_view::npos) {
        const auto parts = split(text, ':');
        if (parts.size() != 3)
            throw UsageError(opt + ": a range is FIRST:LAST:STEP, as in 4:12:2 (got \"" + std::string(text) + "\")");
        const std::int64_t first = gain(parts[0], option), last = gain(parts[1], option);
        const auto step = plainNumber(parts[2]);
        if (!step || *step <= 0)
            throw UsageError(opt + ": the step of \"" + std::string(text) + "\" must be a whole number above 0");
        if (first > last) throw UsageError(opt + ": the range \"" + std::string(text) + "\" runs backwards");
        if ((last - first) / *step + 1 > std::int64_t(kMaxGridValues))
            throw UsageError(opt + ": more than " + std::to_string(kMaxGridValues) + " values");
        for (std::int64_t v = first; v <= last; v += *step) add(std::int32_t(v));
        return values;
    }
    for (std::string_view item : split(text, ',')) {
        if (item.empty()) throw UsageError(opt + ": an empty item in \"" + std::string(text) + "\"");
        add(gain(item, option));
    }
    return values;
}

Options parseOptions(const std::vector<std::string>& args)
{
    Options o;
    bool portGiven = false;
    // Whoever asks for help gets it, whatever else the line holds.
    if (std::find_if(args.begin(), args.end(), [](const std::string& a) { return a == "--help" || a == "-h"; }) !=
        args.end()) {
        o.help = true;
        return o;
    }
    // So does whoever asks for the version.
    if (std::find(args.begin(), args.end(), "--version") != args.end()) {
        o.version = true;
        return o;
    }
    bool runsGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--quiet") {
            o.quiet = true;
            continue;
        }
        if (a == "--auto") {
            o.autoTune = true;
            continue;
        }
        static const char* const withValue[] = {"--port",
                                                "--baud",
                                                "--address",
                                                "--settings",
                                                "--kp",
                                                "--ki",
                                                "--runs",
                                                "--csv",
                                                "--write-best",
                                                "--max-deviation",
                                                "--max-sigma",
                                                "--margin",
                                                "--max-runs",
                                                "--max-minutes",
                                                "--kp-max",
                                                "--plot",
                                                "--record",
                                                "--mount",
                                                "--worm-teeth",
                                                "--belt-teeth",
                                                "--cogs-per-turn",
                                                "--counts-per-motor-turn"};
        if (std::find_if(std::begin(withValue), std::end(withValue), [&](const char* n) { return a == n; }) ==
            std::end(withValue))
            throw UsageError("unknown option \"" + a + "\"");
        if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
        const std::string& v = args[++i];
        if (a == "--port") {
            if (v.empty()) throw UsageError("--port: no port name");
            o.port = v;
            portGiven = true;
        } else if (a == "--baud") {
            o.baud = std::to_string(boundedInt(v, a, 1, 4000000));
        } else if (a == "--address") {
            o.addresses.clear();
            for (std::string_view item : split(v, ',')) {
                const int n = boundedInt(item, a, 0, 15);
                if (std::find(o.addresses.begin(), o.addresses.end(), n) != o.addresses.end())
                    throw UsageError("--address: controller " + std::to_string(n) + " given twice");
                o.addresses.push_back(n);
            }
            o.address = o.addresses.front();
        } else if (a == "--settings") {
            if (v.empty()) throw UsageError("--settings: no file name");
            o.settings = v;
        } else if (a == "--kp") {
            o.kp = parseGrid(v, a);
        } else if (a == "--ki") {
            o.ki = parseGrid(v, a);
        } else if (a == "--runs") {
            o.runs = boundedInt(v, a, 1, kMaxRuns);
            runsGiven = true;
        } else if (a == "--csv") {
            if (v.empty()) throw UsageError("--csv: no file name");
            o.csv = v;
        } else if (a == "--write-best") {
            if (v.empty()) throw UsageError("--write-best: no file name");
            o.writeBest = v;
        } else if (a == "--max-deviation") {
            o.maxDeviation = boundedReal(v, a, 0.1, 3600);
        } else if (a == "--max-sigma") {
            o.maxSigma = boundedReal(v, a, 0.1, 3600);
        } else if (a == "--margin") {
            o.margin = boundedReal(v, a, 0.05, 1);
        } else if (a == "--max-runs") {
            o.maxRuns = boundedInt(v, a, 1, kMaxRuns);
        } else if (a == "--max-minutes") {
            o.maxMinutes = boundedReal(v, a, 0.5, 1440);
        } else if (a == "--kp-max") {
            o.kpMax = boundedInt(v, a, 1, INT32_MAX);
        } else if (a == "--plot") {
            if (v.empty()) throw UsageError("--plot: no file name");
            o.plot = v;
        } else if (a == "--record") {
            o.recordSeconds = parseDuration(v, a);
        } else if (a == "--mount") {
            if (v.empty()) throw UsageError("--mount: no mount name or file");
            o.mount = v;
        } else if (a == "--worm-teeth") {
            o.wormTeeth = boundedInt(v, a, 1, 10000);
        } else if (a == "--belt-teeth") {
            o.beltTeeth = boundedInt(v, a, 1, 10000);
        } else if (a == "--cogs-per-turn") {
            o.cogsPerTurn = boundedInt(v, a, 1, 1000);
        } else if (a == "--counts-per-motor-turn") {
            o.countsPerMotorTurn = boundedInt(v, a, 1, 400000000);
        }
    }
    if (!portGiven) throw UsageError("no port given (--port COM99, for example)");
    // The three modes: a grid the user gives, a search that chooses, a record.
    const auto given = [&](std::initializer_list<const char*> names) {
        return std::any_of(args.begin(), args.end(), [&](const std::string& a) {
            return std::any_of(names.begin(), names.end(), [&](const char* n) { return a == n; });
        });
    };
    const bool searchOption = given({"--margin", "--max-runs", "--max-minutes", "--kp-max"});
    const bool driveTrain =
        given({"--mount", "--worm-teeth", "--belt-teeth", "--cogs-per-turn", "--counts-per-motor-turn"});
    const bool record = o.recordSeconds.has_value();
    if (o.autoTune && record) throw UsageError("--auto and --record are two modes: give one");
    if (o.autoTune && (o.kp || o.ki || runsGiven))
        throw UsageError("--auto chooses the gains and their runs itself: leave out --kp, --ki and --runs");
    if (record && (o.kp || o.ki || runsGiven || o.writeBest))
        throw UsageError("--record tracks with the settings' gains: leave out --kp, --ki, --runs and --write-best");
    if (!o.autoTune && searchOption)
        throw UsageError("--margin, --max-runs, --max-minutes and --kp-max belong to --auto");
    if (!o.autoTune && !record && o.plot) throw UsageError("--plot belongs to --auto and --record");
    if (!record && driveTrain)
        throw UsageError("--mount, --worm-teeth, --belt-teeth, --cogs-per-turn and --counts-per-motor-turn "
                         "belong to --record");
    if (record && o.addresses.size() > 1) throw UsageError("--address: one controller for --record");
    if (!o.autoTune && o.addresses.size() > 1)
        throw UsageError("--address: one controller for a grid; several only with --auto");
    if (o.addresses.size() > 1) {
        for (const auto& [name, file] : {std::pair{"--write-best", o.writeBest}, std::pair{"--plot", o.plot}}) {
            if (file && file->find(kAddressPlaceholder) == std::string::npos)
                throw UsageError(std::string(name) + ": with several controllers the name needs " +
                                 std::string(kAddressPlaceholder) + ", as in tuned-{address}.qvm");
        }
    }
    return o;
}

double parseDuration(std::string_view text, std::string_view option)
{
    std::string_view number = text;
    double unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
        case 's': unit = 1; break;
        case 'm': unit = 60; break;
        case 'h': unit = 3600; break;
        default: unit = 0;
        }
        if (unit != 0)
            number.remove_suffix(1);
        else
            unit = 1;
    }
    double v = 0;
    const auto r = std::from_chars(number.data(), number.data() + number.size(), v, std::chars_format::fixed);
    if (number.empty() || r.ec != std::errc() || r.ptr != number.data() + number.size() || !std::isfinite(v))
        throw UsageError(std::string(option) + ": \"" + std::string(text) +
                         "\" is not a duration (such as 600, 90s, 10m or 1.5h)");
    const double seconds = v * unit;
    if (!(seconds >= 10 && seconds <= 86400))
        throw UsageError(std::string(option) + ": " + std::string(text) + " is out of range (10s to 24h)");
    return seconds;
}

std::string nameForAddress(const std::string& pattern, int address)
{
    std::string out = pattern;
    for (auto at = out.find(kAddressPlaceholder); at != std::string::npos; at = out.find(kAddressPlaceholder, at + 1))
        out.replace(at, kAddressPlaceholder.size(), std::to_string(address));
    return out;
}

std::string usageText()
{
    return "usage: zarpo-tune --port COMn [--baud 57600] [--address 1] [--settings FILE]\n"
           "                  [--kp LIST] [--ki LIST] [--runs N] [--csv OUT.csv]\n"
           "                  [--write-best BEST.qvm] [--max-deviation 20] [--max-sigma 10]\n"
           "                  [--quiet]\n"
           "       zarpo-tune --auto --port COMn [--address 1[,2...]] [--margin 0.5]\n"
           "                  [--max-runs 16] [--max-minutes 8] [--kp-max 200]\n"
           "                  [--plot FILE.png] [the options above but --kp, --ki, --runs]\n"
           "       zarpo-tune --record DURATION --port COMn [--address 1] [--settings FILE]\n"
           "                  [--csv SAMPLES.csv] [--plot FILE.png] [--mount NAME|FILE]\n"
           "                  [--worm-teeth N] [--belt-teeth N] [--cogs-per-turn N]\n"
           "                  [--counts-per-motor-turn N] [--quiet]\n"
           "\n"
           "Runs the tracking test of the ANALYZE tab without the window, for every pair\n"
           "of the gains KP and KI, and prints the pairs sorted by the standard deviation\n"
           "of the tracking error (best first). The controller is activated in the\n"
           "sidereal reference system and tracks for the whole sweep; at the end, or on\n"
           "Ctrl-C, its gains are restored and it is stopped, freed and released.\n"
           "\n"
           "With --auto it chooses the gains itself, for each controller in turn: it\n"
           "raises KP from the settings' value until the loop rings, searches KP at or\n"
           "below the margin times that gain and then KI, repeats the best pairs, and\n"
           "recommends the best with its 95 % interval (or the settings' own gains when\n"
           "the best cannot be told apart from them).\n"
           "\n"
           "With --record it tracks with the settings' gains for DURATION, polling all\n"
           "the while, then prints the drift, RMS and peak to peak of the tracking error\n"
           "and its periodic components, named after the drive train when it is given.\n"
           "\n"
           "  --port COMn        the bridge's port (COM1 to COM99, as in the window)\n"
           "  --baud N           baud rate (default 57600)\n"
           "  --address N        the controller, 0 to 15 (default 1); with --auto a list\n"
           "  --settings FILE    the parameters to activate with: a model file (.qvm) or\n"
           "                     a settings file (default qvnsettings.dat of this folder,\n"
           "                     or the defaults when there is none)\n"
           "  --kp LIST          KP values: 5,7,9 or FIRST:LAST:STEP such as 4:12:2\n"
           "                     (default: the settings' KP)\n"
           "  --ki LIST          KI values, the same way (default: the settings' KI)\n"
           "  --runs N           tracking tests per gain pair, 1 to 100 (default 1)\n"
           "  --csv FILE         write every run, one line each, to FILE\n"
           "  --write-best FILE  save the settings with the best gains as a model file\n"
           "                     (--auto: the recommended ones; {address} in FILE is\n"
           "                     replaced by the controller's number)\n"
           "  --max-deviation A  a run whose tracking error strays more than A arcsec from\n"
           "                     its mean is unstable (default 20)\n"
           "  --max-sigma A      so is a run whose sigma passes A arcsec (default 10)\n"
           "  --auto             search the gains (the options below belong to it)\n"
           "  --margin M         keep KP at or below M times the KP that rings, 0.05 to 1\n"
           "                     (default 0.5: a gain margin of 2)\n"
           "  --max-runs N       tracking tests per controller, 1 to 100 (default 16)\n"
           "  --max-minutes M    time per controller (default 8)\n"
           "  --kp-max N         never raise KP above N (default 200)\n"
           "  --plot FILE        a PNG of sigma against KP and KI, the ringing region\n"
           "                     shaded ({address} as for --write-best); with --record\n"
           "                     the error against time and its spectrum\n"
           "  --record DURATION  track this long and analyse the error: 600, 90s, 10m,\n"
           "                     1.5h (10 s to 24 h); --csv then writes the samples\n"
           "  --mount NAME|FILE  the drive train of a qvnsim mount (a preset or a mount\n"
           "                     file), to name the periods found\n"
           "  --worm-teeth N     teeth of the worm wheel (a worm turn's period)\n"
           "  --belt-teeth N     belt teeth per worm turn\n"
           "  --cogs-per-turn N  cogging steps per motor turn\n"
           "  --counts-per-motor-turn N  encoder counts per motor turn (4 a line)\n"
           "  --quiet            no progress lines\n"
           "  --help             this text\n"
           "  --version          the version, and stop\n"
           "\n"
           "Table columns: KP KI mean peak-to-peak sigma (arcsec, the mean of the pair's\n"
           "runs), samples and rejected replies (all runs), and a note: ok, unreliable\n"
           "(a run rejected more than 3 replies), halted, no-reply, or unstable (the loop\n"
           "rang: the run was stopped at once, the last gains that tracked put back, and\n"
           "the pair is never the best).\n"
           "Exit status: 0 done, 1 failed, 2 bad command line, 130 interrupted.\n";
}

} // namespace tune
