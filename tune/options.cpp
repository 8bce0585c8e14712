// SPDX-License-Identifier: GPL-3.0-or-later
#include "options.h"

#include <algorithm>
#include <cstdint>

#include "cli/command_line.h"

namespace tune {

namespace {

using cli::Kind;
using cli::Value;

// The three modes: a grid the user gives, a search that chooses (--auto), a
// record (--record).
enum Mode : unsigned { kGrid = 1, kAuto = 2, kRecord = 4 };

// The range 1 to 4000000 is checked by the option table; here the number is only stored back as
// decimal text.
void storeBaud(Options& o, const Value& v) { o.baud = std::to_string(v.whole); }

void storeAddresses(Options& o, const Value& v)
{
    // The list is stored whole, and `address` mirrors its first item, the controller the
    // one-controller modes use.
    o.addresses.assign(v.items.begin(), v.items.end());
    o.address = o.addresses.front();
}

// Both gain lists go through parseGrid, with errors naming the option as the user typed it.
void storeKp(Options& o, const Value& v) { o.kp = parseGrid(v.text, v.option); }
void storeKi(Options& o, const Value& v) { o.ki = parseGrid(v.text, v.option); }
void storeRecord(Options& o, const Value& v) { o.recordSeconds = parseDuration(v.text, v.option); }

// clang-format off
// zarpo-tune's options, in the order of --help.
const cli::Option<Options> kOptions[] = {
    {{.name = "--port", .argument = "COMn", .kind = Kind::Text, .ifEmpty = "no port name",
      .help = "the bridge's port (COM1 to COM99, as in the window)"},
     cli::into<&Options::port>},
    {{.name = "--baud", .argument = "N", .kind = Kind::Whole, .low = 1, .high = 4000000,
      .help = "baud rate (default 57600)"},
     storeBaud},
    {{.name = "--address", .argument = "N", .kind = Kind::Whole, .low = 0, .high = 15, .list = true,
      .distinct = true, .item = "controller", .help = "the controller, 0 to 15 (default 1); with --auto a list"},
     storeAddresses},
    {{.name = "--settings", .argument = "FILE", .kind = Kind::Text, .ifEmpty = "no file name",
      .help = "the parameters to activate with: a model file (.qvm) or\n"
              "a settings file (default qvnsettings.dat of this folder,\n"
              "or the defaults when there is none)"},
     cli::into<&Options::settings>},
    {{.name = "--kp", .argument = "LIST", .kind = Kind::Custom, .modes = kGrid,
      .help = "KP values: 5,7,9 or FIRST:LAST:STEP such as 4:12:2\n"
              "(default: the settings' KP)"},
     storeKp},
    {{.name = "--ki", .argument = "LIST", .kind = Kind::Custom, .modes = kGrid,
      .help = "KI values, the same way (default: the settings' KI)"},
     storeKi},
    {{.name = "--runs", .argument = "N", .kind = Kind::Whole, .low = 1, .high = kMaxRuns, .modes = kGrid,
      .help = "tracking tests per gain pair, 1 to 100 (default 1)"},
     cli::into<&Options::runs>},
    {{.name = "--csv", .argument = "FILE", .kind = Kind::Text, .ifEmpty = "no file name",
      .help = "write every run, one line each, to FILE"},
     cli::into<&Options::csv>},
    {{.name = "--write-best", .argument = "FILE", .kind = Kind::Text, .ifEmpty = "no file name",
      .modes = kGrid | kAuto,
      .help = "save the settings with the best gains as a model file\n"
              "(--auto: the recommended ones; {address} in FILE is\n"
              "replaced by the controller's number)"},
     cli::into<&Options::writeBest>},
    {{.name = "--max-deviation", .argument = "A", .kind = Kind::Decimal, .low = 0.1, .high = 3600,
      .help = "a run whose tracking error strays more than A arcsec from\n"
              "its mean is unstable (default 20)"},
     cli::into<&Options::maxDeviation>},
    {{.name = "--max-sigma", .argument = "A", .kind = Kind::Decimal, .low = 0.1, .high = 3600,
      .help = "so is a run whose sigma passes A arcsec (default 10)"},
     cli::into<&Options::maxSigma>},
    {{.name = "--auto", .modes = kAuto, .help = "search the gains (the options below belong to it)"},
     cli::into<&Options::autoTune>},
    {{.name = "--margin", .argument = "M", .kind = Kind::Decimal, .low = 0.05, .high = 1, .modes = kAuto,
      .help = "keep KP at or below M times the KP that rings, 0.05 to 1\n"
              "(default 0.5: a gain margin of 2)"},
     cli::into<&Options::margin>},
    {{.name = "--max-runs", .argument = "N", .kind = Kind::Whole, .low = 1, .high = kMaxRuns, .modes = kAuto,
      .help = "tracking tests per controller, 1 to 100 (default 16)"},
     cli::into<&Options::maxRuns>},
    {{.name = "--max-minutes", .argument = "M", .kind = Kind::Decimal, .low = 0.5, .high = 1440, .modes = kAuto,
      .help = "time per controller (default 8)"},
     cli::into<&Options::maxMinutes>},
    {{.name = "--kp-max", .argument = "N", .kind = Kind::Whole, .low = 1, .high = INT32_MAX, .modes = kAuto,
      .help = "never raise KP above N (default 200)"},
     cli::into<&Options::kpMax>},
    {{.name = "--plot", .argument = "FILE", .kind = Kind::Text, .ifEmpty = "no file name", .modes = kAuto | kRecord,
      .help = "a PNG of sigma against KP and KI, the ringing region\n"
              "shaded ({address} as for --write-best); with --record\n"
              "the error against time and its spectrum"},
     cli::into<&Options::plot>},
    {{.name = "--record", .argument = "DURATION", .kind = Kind::Custom, .modes = kRecord,
      .help = "track this long and analyse the error: 600, 90s, 10m,\n"
              "1.5h (10 s to 24 h); --csv then writes the samples"},
     storeRecord},
    {{.name = "--mount", .argument = "NAME|FILE", .kind = Kind::Text, .ifEmpty = "no mount name or file",
      .modes = kRecord,
      .help = "the drive train of a qvnsim mount (a preset or a mount\n"
              "file), to name the periods found"},
     cli::into<&Options::mount>},
    {{.name = "--worm-teeth", .argument = "N", .kind = Kind::Whole, .low = 1, .high = 10000, .modes = kRecord,
      .help = "teeth of the worm wheel (a worm turn's period)"},
     cli::into<&Options::wormTeeth>},
    {{.name = "--belt-teeth", .argument = "N", .kind = Kind::Whole, .low = 1, .high = 10000, .modes = kRecord,
      .help = "belt teeth per worm turn"},
     cli::into<&Options::beltTeeth>},
    {{.name = "--cogs-per-turn", .argument = "N", .kind = Kind::Whole, .low = 1, .high = 1000, .modes = kRecord,
      .help = "cogging steps per motor turn"},
     cli::into<&Options::cogsPerTurn>},
    {{.name = "--counts-per-motor-turn", .argument = "N", .kind = Kind::Whole, .low = 1, .high = 400000000,
      .modes = kRecord, .help = "encoder counts per motor turn (4 a line)"},
     cli::into<&Options::countsPerMotorTurn>},
    {{.name = "--quiet", .help = "no progress lines"}, cli::into<&Options::quiet>},
    // Whoever asks for help gets it, whatever else the line holds; so does
    // whoever asks for the version, after help.
    {{.name = "--help", .alias = "-h", .alone = true, .help = "this text"}, cli::into<&Options::help>},
    {{.name = "--version", .alone = true, .help = "the version, and stop"}, cli::into<&Options::version>},
};
// clang-format on

// The column the options' help starts in.
constexpr std::size_t kHelpColumn = 21;

// The head of --help; usageText puts the option table, its help starting at kHelpColumn, and
// kEpilogue after it.
const char* const kSynopsis = "usage: zarpo-tune --port COMn [--baud 57600] [--address 1] [--settings FILE]\n"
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
                              "\n";

const char* const kEpilogue = "\n"
                              "Table columns: KP KI mean peak-to-peak sigma (arcsec, the mean of the pair's\n"
                              "runs), samples and rejected replies (all runs), and a note: ok, unreliable\n"
                              "(a run rejected more than 3 replies), halted, no-reply, or unstable (the loop\n"
                              "rang: the run was stopped at once, the last gains that tracked put back, and\n"
                              "the pair is never the best).\n"
                              "Exit status: 0 done, 1 failed, 2 bad command line, 130 interrupted.\n";

// The options that choose a mode other than the grid, and why that mode
// leaves out the grid's own options.
struct ModeFlag {
    Mode mode;
    std::string_view option;
    std::string_view why;
};
// Only the non-grid modes have entries; checkModes looks the current mode up here to name its flag
// and its reason.
constexpr ModeFlag kModeFlags[] = {{kAuto, "--auto", "chooses the gains and their runs itself"},
                                   {kRecord, "--record", "tracks with the settings' gains"}};

bool choosesMode(const cli::Spec& s)
{
    // Used to keep --auto and --record themselves out of the list of options that belong to a
    // mode.
    return std::ranges::any_of(kModeFlags, [&](const ModeFlag& f) { return f.option == s.name; });
}

// "--auto and --record": the flags of `modes`.
std::string modeNames(unsigned modes)
{
    // Collects the flag of each mode bit set in `modes`: --plot's kAuto | kRecord gives "--auto
    // and --record"; a mask of kGrid alone gives an empty list.
    std::vector<std::string_view> names;
    for (const ModeFlag& f : kModeFlags) {
        if (modes & f.mode) names.push_back(f.option);
    }
    return cli::listed(names);
}

// Refuses an option given outside its mode: the grid's options that --auto or
// --record leave out, or an option that belongs to another mode, named with
// every option of its kind.
void checkModes(const Options& o, const std::vector<std::string_view>& given)
{
    const bool record = o.recordSeconds.has_value();
    // Both mode flags together are refused before anything else, since no single mode could then
    // be checked.
    if (o.autoTune && record) throw UsageError("--auto and --record are two modes: give one");
    // --auto wins over --record in this choice, and the grid is what is left when neither is
    // given.
    const unsigned mode = o.autoTune ? kAuto : record ? kRecord : kGrid;
    const cli::Spec* stray = cli::firstMisplaced(kOptions, given, mode);
    // A null result from firstMisplaced means no given option has to be refused.
    if (!stray) return;
    // A grid option given in another mode: the message names the mode's flag and reason and lists
    // every grid option that mode leaves out: --kp, --ki and --runs for --auto, those and
    // --write-best for --record.
    if (stray->modes & kGrid) {
        const auto leftOut =
            cli::namesWhere(kOptions, [&](const cli::Spec& s) { return (s.modes & kGrid) && !(s.modes & mode); });
        const ModeFlag& flag = *std::ranges::find(kModeFlags, mode, &ModeFlag::mode);
        throw UsageError(std::string(flag.option) + " " + std::string(flag.why) + ": leave out " +
                         cli::listed(leftOut));
    }
    // Otherwise the stray's kin are the options with exactly its mode mask, less the mode flags:
    // --margin in a grid lists --margin, --max-runs, --max-minutes and --kp-max as belonging to
    // --auto; --plot alone belongs to --auto and --record.
    const auto kin =
        cli::namesWhere(kOptions, [&](const cli::Spec& s) { return s.modes == stray->modes && !choosesMode(s); });
    throw UsageError(cli::listed(kin) + (kin.size() == 1 ? " belongs to " : " belong to ") + modeNames(stray->modes));
}

// Several controllers only with --auto, and then a file name for each.
void checkAddresses(const Options& o)
{
    // One controller is allowed in every mode; only a list of two or more is checked.
    if (o.addresses.size() < 2) return;
    if (o.recordSeconds) throw UsageError("--address: one controller for --record");
    if (!o.autoTune) throw UsageError("--address: one controller for a grid; several only with --auto");
    // With several controllers a file name without the placeholder would give each controller the
    // same file, so --write-best and --plot must contain it when given.
    for (const auto& [name, file] : {std::pair{"--write-best", o.writeBest}, std::pair{"--plot", o.plot}}) {
        if (file && file->find(kAddressPlaceholder) == std::string::npos)
            throw UsageError(std::string(name) + ": with several controllers the name needs " +
                             std::string(kAddressPlaceholder) + ", as in tuned-{address}.qvm");
    }
}

std::int32_t gain(std::string_view t, std::string_view option)
{
    // The whole number is read with the grammar's digit limit and range-checked before it is
    // narrowed to 32 bits, so a value past INT32_MAX is refused rather than wrapped.
    const auto v = cli::readWhole(t, cli::plainGrammar().longestWhole);
    if (!v) throw UsageError(std::string(option) + ": \"" + std::string(t) + "\" is not a whole number");
    if (*v < 0 || *v > INT32_MAX)
        throw UsageError(std::string(option) + ": " + std::string(t) + " is out of range (0 to 2147483647)");
    return std::int32_t(*v);
}

} // namespace

std::vector<std::int32_t> parseGrid(std::string_view text, std::string_view option)
{
    const std::string opt(option);
    // An empty text is refused here, before either form is tried.
    if (text.empty()) throw UsageError(opt + ": no gains given");
    std::vector<std::int32_t> values;
    // add keeps the first place of each value and drops repeats silently, so a repeat never counts
    // toward the kMaxGridValues limit.
    auto add = [&](std::int32_t v) {
        if (std::find(values.begin(), values.end(), v) != values.end()) return;
        if (values.size() == kMaxGridValues)
            throw UsageError(opt + ": more than " + std::to_string(kMaxGridValues) + " values");
        values.push_back(v);
    };
    // Any colon makes the text a range; otherwise it is a list, and one value is a list of one.
    if (text.find(':') != std::string_view::npos) {
        const auto parts = cli::splitList(text, ':');
        if (parts.size() != 3)
            throw UsageError(opt + ": a range is FIRST:LAST:STEP, as in 4:12:2 (got \"" + std::string(text) + "\")");
        // The ends are held in 64 bits so that last - first and v += step cannot overflow 32 bits
        // near INT32_MAX.
        const std::int64_t first = gain(parts[0], option), last = gain(parts[1], option);
        const auto step = cli::readWhole(parts[2], cli::plainGrammar().longestWhole);
        if (!step || *step <= 0)
            throw UsageError(opt + ": the step of \"" + std::string(text) + "\" must be a whole number above 0");
        // The ends may be equal: 7:7:1 gives the single value 7.
        if (first > last) throw UsageError(opt + ": the range \"" + std::string(text) + "\" runs backwards");
        // The count is checked before the loop, so 0:2147483647:1 is refused at once; 4:12:2 gives
        // 5 values (4 to 12), and 4:11:2 gives 4, 11 never being reached.
        if ((last - first) / *step + 1 > std::int64_t(kMaxGridValues))
            throw UsageError(opt + ": more than " + std::to_string(kMaxGridValues) + " values");
        for (std::int64_t v = first; v <= last; v += *step) add(std::int32_t(v));
        return values;
    }
    for (std::string_view item : cli::splitList(text)) {
        // An empty item, as in "5,,7" or a trailing comma, is refused rather than skipped.
        if (item.empty()) throw UsageError(opt + ": an empty item in \"" + std::string(text) + "\"");
        add(gain(item, option));
    }
    return values;
}

Options parseOptions(const std::vector<std::string>& args)
{
    Options o;
    const auto given = cli::parse(kOptions, cli::plainGrammar(), args, o);
    // Help and version return before the port check, so --help alone is enough.
    if (o.help || o.version) return o;
    // The port is checked against the options given, since an empty --port value is refused by the
    // table's ifEmpty.
    if (std::ranges::find(given, "--port") == given.end())
        throw UsageError("no port given (--port COM99, for example)");
    // Modes are checked before addresses, so mixing --auto and --record is reported as such rather
    // than as an address error.
    checkModes(o, given);
    checkAddresses(o);
    return o;
}

// A final s, m or h sets the unit and is cut off; any other ending leaves the whole text to be
// read as seconds.
double parseDuration(std::string_view text, std::string_view option)
{
    std::string_view number = text;
    double unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
        case 's': unit = 1; break;
        case 'm': unit = 60; break;
        case 'h': unit = 3600; break;
        // unit 0 only marks that no suffix was found; it is reset to 1 below, and the text is kept
        // whole.
        default: unit = 0;
        }
        if (unit != 0)
            number.remove_suffix(1);
        else
            unit = 1;
    }
    // "1.5h" reads 1.5 with unit 3600, giving 5400 s; "600" gives 600 s.
    const auto v = cli::readDecimal(number);
    if (!v)
        throw UsageError(std::string(option) + ": \"" + std::string(text) +
                         "\" is not a duration (such as 600, 90s, 10m or 1.5h)");
    const double seconds = *v * unit;
    // The negated test also refuses a NaN; the ends are included, so "10s" and "24h" (86400 s)
    // pass and "5s" fails.
    if (!(seconds >= 10 && seconds <= 86400))
        throw UsageError(std::string(option) + ": " + std::string(text) + " is out of range (10s to 24h)");
    return seconds;
}

std::string nameForAddress(const std::string& pattern, int address)
{
    std::string out = pattern;
    // Every occurrence is replaced, the search going on one character after each replacement:
    // "tuned-{address}.qvm" with 3 gives "tuned-3.qvm"; a pattern without the placeholder comes
    // back unchanged.
    for (auto at = out.find(kAddressPlaceholder); at != std::string::npos; at = out.find(kAddressPlaceholder, at + 1))
        out.replace(at, kAddressPlaceholder.size(), std::to_string(address));
    return out;
}

// --help's text: the synopsis, the option table from kOptions in its own order, then the epilogue.
std::string usageText() { return kSynopsis + cli::helpText(kOptions, kHelpColumn) + kEpilogue; }

} // namespace tune
