// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli.h"

#include <cmath>
#include <limits>

#include "cli/command_line.h"
#include "settings/numbers.h"

namespace qvnsim {

namespace {

using cli::Kind;
using cli::Value;

// Appended after the option's name when a mount item is empty, so the message reads "--mount wants
// a preset or a mount file, not \"\"".
const std::string_view kMountWanted = "wants a preset or a mount file, not \"\"";

// Narrows each parsed whole-number item to int; the only caller is --controllers, whose table
// range of 0 to 15 keeps every item well inside int.
std::vector<int> numbers(const Value& v)
{
    std::vector<int> out;
    for (const std::int64_t item : v.items) out.push_back(static_cast<int>(item));
    return out;
}

// Assigns the whole list, so a later --controllers replaces an earlier one rather than adding to
// it.
void storeControllers(CommandLine& line, const Value& v) { line.options.controllers = numbers(v); }

// Choice items arrive as indexes into the row's choices, so 0 is "dc" and any other index is
// "stepper".
void storeMotors(CommandLine& line, const Value& v)
{
    // Clearing first makes the given list replace what motors held before, whether that was the
    // initial value or an earlier --motor.
    line.options.motors.clear();
    for (const std::int64_t choice : v.items)
        line.options.motors.push_back(choice == 0 ? MotorKind::Dc : MotorKind::Stepper);
}

// Shared by --mount and --mount-show; `option` only feeds the message, and every failure is thrown
// as a UsageError so that parseCommandLine returns it as the error text.
Mount mountNamed(std::string_view option, std::string_view item)
{
    // An empty item is rejected here, before loadMount is asked to load it.
    if (item.empty()) throw cli::UsageError(std::string(option) + " " + std::string(kMountWanted));
    auto loaded = loadMount(std::string(item));
    // A load without a mount carries its own error text, which becomes the usage error unchanged.
    if (!loaded.mount) throw cli::UsageError(loaded.error);
    return std::move(*loaded.mount);
}

// An empty list names no mount at all; the count check says so.
void storeMounts(CommandLine& line, const Value& v)
{
    std::vector<Mount> mounts;
    if (!v.text.empty()) {
        // Items are loaded in list order, so the first bad preset or file stops the parse and is
        // the one reported.
        for (std::string_view item : cli::splitList(v.text)) mounts.push_back(mountNamed(v.option, item));
    }
    // The finished vector replaces the old one only after every item has loaded, so a failing item
    // leaves no partial list behind.
    line.options.mounts = std::move(mounts);
}

// The text is not split, so --mount-show always names exactly one mount, and an empty value fails
// in mountNamed.
void storeShow(CommandLine& line, const Value& v) { line.show = mountNamed(v.option, v.text); }

// Times stop at about eleven days, far beyond any test and well inside what
// the simulator counts in 1 ms cycles; every value is checked against its
// range before it is used, as times become whole cycles and timeouts later.
// clang-format off
const cli::Option<CommandLine> kOptions[] = {
    {{.name = "--com", .argument = "N", .kind = Kind::Whole, .low = 1, .high = 99, .what = "a port number",
      .help = "port name COM<N>, 1 to 99 (default 99)"},
     cli::into<&CommandLine::com>},
    {{.name = "--ports-dir", .argument = "DIR", .kind = Kind::Text, .ifEmpty = "wants a folder",
      .help = "folder of the COM links (default $XDG_CONFIG_HOME/ZARPO/ports,\n"
              "or ~/.config/ZARPO/ports)"},
     cli::into<&CommandLine::portsDir>},
    {{.name = "--controllers", .argument = "LIST", .kind = Kind::Whole, .low = 0, .high = 15, .list = true,
      .distinct = true, .what = "numbers", .item = "names controller", .ifEmpty = "wants at least one number",
      .help = "controller numbers on the bus, 0 to 15, comma separated\n"
              "(default 1,2; the address list's item n+1 is controller n)"},
     storeControllers},
    {{.name = "--motor", .argument = "dc|stepper|LIST", .kind = Kind::Choice, .list = true,
      .choices = {"dc", "stepper"}, .ifEmpty = "wants dc or stepper",
      .help = "motor of every controller, or one per controller\n"
              "(default dc: a DC motor with encoder)"},
     storeMotors},
    {{.name = "--mount", .argument = "NAME|FILE|LIST", .kind = Kind::Custom,
      .help = "the mount each DC motor drives, one for all or one per\n"
              "controller: a preset or a mount file (default: default)"},
     storeMounts},
    {{.name = "--mount-show", .argument = "NAME|FILE", .kind = Kind::Custom,
      .help = "print that mount's every constant in the file format,\n"
              "with the sidereal speed its settings need, and stop"},
     storeShow},
    {{.name = "--seed", .argument = "N", .kind = Kind::Whole, .low = 0,
      .high = std::numeric_limits<double>::infinity(), .what = "a whole number",
      .help = "seed of the noise and of the faults; the same seed and the\n"
              "same commands replay the same run (default 1)"},
     cli::into<&CommandLine::options, &Options::seed>},
    {{.name = "--drop", .argument = "P", .kind = Kind::Decimal, .low = 0, .high = 1, .what = "a share",
      .help = "drop this share of the replies, 0 to 1"},
     cli::into<&CommandLine::options, &Options::drop>},
    {{.name = "--delay", .argument = "MS", .kind = Kind::Decimal, .low = 0, .high = 60'000, .what = "milliseconds",
      .help = "send every reply this many milliseconds late (up to 60000)"},
     cli::into<&CommandLine::options, &Options::delayMs>},
    {{.name = "--split", .help = "send every reply in two halves, 30 ms apart"},
     cli::into<&CommandLine::options, &Options::split>},
    {{.name = "--garble", .argument = "P", .kind = Kind::Decimal, .low = 0, .high = 1, .what = "a share",
      .help = "garble one byte in this share of the replies, 0 to 1"},
     cli::into<&CommandLine::options, &Options::garble>},
    {{.name = "--halt-after", .argument = "S", .kind = Kind::Decimal, .low = 0, .high = 1'000'000, .what = "seconds",
      .help = "every controller halts with \"E\" after S seconds (up to 1000000)"},
     cli::into<&CommandLine::options, &Options::haltAfterS>},
    {{.name = "--vanish-after", .argument = "S", .kind = Kind::Decimal, .low = 0, .high = 1'000'000,
      .what = "seconds",
      .help = "the device disappears after S seconds (a pulled cable;\n"
              "up to 1000000)"},
     cli::into<&CommandLine::options, &Options::vanishAfterS>},
    {{.name = "--sensor", .argument = "LEVEL", .kind = Kind::Decimal, .low = 0, .high = 1023, .what = "a level",
      .help = "mean sensor value, 0 to 1023 (default 512)"},
     cli::into<&CommandLine::options, &Options::sensorLevel>},
    {{.name = "--quiet",
      .help = "print nothing but errors (default: the start line and\n"
              "every command other than the status requests)"},
     cli::into<&CommandLine::quiet>},
    {{.name = "--help", .alias = "-h", .help = "this text"}, cli::into<&CommandLine::help>},
    {{.name = "--version", .help = "the version, and stop"}, cli::into<&CommandLine::version>},
};
// clang-format on

// The column the options' help starts in.
constexpr std::size_t kHelpColumn = 23;

// Printed ahead of the option table by usageText.
const char* const kIntroduction = "usage: qvnsim [options]\n"
                                  "A simulated serial bridge with motor controllers behind it, on a pseudo-terminal\n"
                                  "linked as COMn in the port folder, so that ZARPO can connect to it.\n"
                                  "\n";

// Printed after the option table by usageText; it starts with a blank line that separates it from
// the last option's help.
const char* const kEpilogue = "\n"
                              "It runs until SIGINT (Ctrl-C), SIGTERM, SIGHUP or SIGQUIT, then removes its link.\n"
                              "\n"
                              "Preset mounts:\n"
                              "  default      a 20 kg telescope, 360-tooth worm, 2.4:1 belt, 1000-line encoder\n"
                              "  portable     a light travel mount, 180-tooth worm, 4:1 belt, 500-line encoder\n"
                              "  observatory  a heavy pier mount with a soft worm mesh, 576 teeth, 24 V motor\n"
                              "  stiff        a stiff compact mount with a 4000-line encoder, 288-tooth worm\n"
                              "\n"
                              "A mount file has one \"key = value\" a line (\"#\" starts a comment); a key left\n"
                              "out keeps the value of default. The keys (qvnsim --mount-show default prints\n"
                              "them all with their units and ranges):\n"
                              "  encoder_lines reduction worm_teeth belt_teeth cogs_per_turn supply_volts\n"
                              "  winding_ohms torque_constant current_limit rotor_inertia mount_inertia\n"
                              "  stiffness damping_ratio friction load_worm load_belt load_cogging wind\n"
                              "Another encoder or reduction has another sidereal speed in counts/s: set the\n"
                              "one --mount-show prints in the tool's settings.\n";

// Wraps the text in double quotes as given, without escaping any quotes inside it.
std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// "--com wants a port number from 1 to 99, not \"0\"".
std::string wantsInRange(const cli::Spec& s, std::string_view text)
{
    // An infinite upper bound, as on --seed, is written as " up". For example, "-1" for --seed
    // gives "--seed wants a whole number from 0 up, not \"-1\"".
    const std::string upTo = std::isinf(s.high) ? " up" : " to " + settings::formatPoint(s.high);
    return std::string(s.name) + " wants " + std::string(s.what) + " from " + settings::formatPoint(s.low) + upTo +
           ", not " + quoted(text);
}

// Used when the text is not a number at all, and the wording is chosen by the row's kind.
std::string wantsOneOf(const cli::Spec& s, std::string_view text)
{
    switch (s.kind) {
    // Decimal rows have no `what` word in this wording, so they get the plain "wants a number".
    case Kind::Decimal: return std::string(s.name) + " wants a number, not " + quoted(text);
    // Choice rows list their choices joined with "or". For example, "--motor wants dc or stepper,
    // not \"ac\"".
    case Kind::Choice: return std::string(s.name) + " wants " + cli::listed(s.choices, "or") + ", not " + quoted(text);
    // Whole rows reuse the range wording, so "x" for --com is told as "--com wants a port number
    // from 1 to 99, not \"x\"".
    default: return wantsInRange(s, text);
    }
}

// qvnsim's words: what an option wants, and what it got. An item given twice
// is told with its row's words ("names controller"): kept whole in the table,
// they stay one string in the program, which the package's spelling check
// reads (a short piece of text copied inline is split into fragments).
const cli::Grammar kGrammar{
    .decimals = std::chars_format::general,
    .unknown = [](std::string_view arg) { return "unknown option " + quoted(arg) + " (qvnsim --help lists them)"; },
    .missing = [](const cli::Spec& s) { return std::string(s.name) + " needs a value"; },
    .notANumber = wantsOneOf,
    .outOfRange = wantsInRange,
    .empty = [](const cli::Spec& s) { return std::string(s.name) + " " + std::string(s.ifEmpty); },
    .twice =
        [](const cli::Spec& s, std::string_view itemText, std::int64_t) {
            // The item's parsed value, the third argument, is ignored. The message quotes the item
            // as typed, as in "--controllers names controller 2 twice".
            return std::string(s.name) + " " + std::string(s.item) + " " + std::string(itemText) + " twice";
        },
};

// One motor and one mount for all controllers, or one for each.
void checkCounts(const Options& options)
{
    // This runs only after every option has been parsed, so the order of --controllers, --motor
    // and --mount on the command line does not matter.
    const auto nc = options.controllers.size();
    const auto nm = options.motors.size();
    // Only exactly one motor or exactly one per controller passes. For example, controllers 1,2,3
    // with --motor dc,stepper gives nm 2 and nc 3, which fails.
    if (nm != 1 && nm != nc) {
        throw cli::UsageError("--motor gives " + std::to_string(nm) + " motors for " + std::to_string(nc) +
                              " controllers; give one for all or one for each");
    }
    const auto nmounts = options.mounts.size();
    // An empty --mount value leaves nmounts at 0, and that fails here as long as there is at least
    // one controller.
    if (nmounts != 1 && nmounts != nc) {
        throw cli::UsageError("--mount gives " + std::to_string(nmounts) + " mounts for " + std::to_string(nc) +
                              " controllers; give one for all or one for each");
    }
}

} // namespace

// The option rows are laid out by cli::helpText with their help text starting at kHelpColumn.
std::string usageText() { return kIntroduction + cli::helpText(kOptions, kHelpColumn) + kEpilogue; }

// A fresh CommandLine starts from its member defaults, so options the arguments leave out keep
// those values.
ParseResult parseCommandLine(const std::vector<std::string>& args)
{
    CommandLine line;
    try {
        // cli::parse walks the arguments against kOptions, calls each row's store function, and
        // builds its messages from kGrammar.
        cli::parse(kOptions, kGrammar, args, line);
        checkCounts(line.options);
    } catch (const cli::UsageError& e) {
        // On failure the line is left unset and the error holds the message, so callers test
        // `line` rather than `error`.
        return ParseResult{std::nullopt, e.what()};
    }
    // On success the error string is left empty.
    return ParseResult{line, {}};
}

// The controller, motor and mount lists are printed in the order given, with ", " before every
// item but the first.
std::string describe(const Options& options)
{
    std::string text = "controllers ";
    for (std::size_t i = 0; i < options.controllers.size(); ++i) {
        if (i) text += ", ";
        text += std::to_string(options.controllers[i]);
    }
    text += "; ";
    for (std::size_t i = 0; i < options.motors.size(); ++i) {
        if (i) text += ", ";
        // Motors have no label of their own, so they read as "dc" or as a list like "dc, stepper"
        // between the semicolons.
        text += options.motors[i] == MotorKind::Dc ? "dc" : "stepper";
    }
    // "mount" is singular only when exactly one mount is listed; any other count, including zero,
    // prints "mounts".
    text += options.mounts.size() == 1 ? "; mount " : "; mounts ";
    for (std::size_t i = 0; i < options.mounts.size(); ++i) {
        if (i) text += ", ";
        text += options.mounts[i].name;
    }
    return text;
}

} // namespace qvnsim
