// SPDX-License-Identifier: GPL-3.0-or-later
#include "mount.h"

#include "settings/numbers.h"

#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace qvnsim {

namespace {

constexpr double kPi = 3.141592653589793;

struct Key {
    const char* name;
    double Mount::*field;
    const char* unit; // what the value is, for the messages and the file's comments
    double low;
    double high;
    bool lowOpen; // the value must be above `low`: zero means nothing there
    bool whole;
};

// The ranges keep to what a build can be and to what the simulator's steps
// follow; a load of zero is no load.
constexpr Key kKeys[] = {
    {"encoder_lines", &Mount::encoderLines, "lines per motor turn", 1, 100000, false, true},
    {"reduction", &Mount::reduction, "motor turns per axis turn", 1, 100000, false, false},
    {"worm_teeth", &Mount::wormTeeth, "teeth of the wheel", 1, 10000, false, true},
    {"belt_teeth", &Mount::beltTeeth, "belt teeth per worm turn", 1, 10000, false, true},
    {"cogs_per_turn", &Mount::cogsPerTurn, "cogging steps per motor turn", 1, 1000, false, true},
    {"supply_volts", &Mount::supplyVolts, "volts", 0, 100, true, false},
    {"winding_ohms", &Mount::windingOhms, "ohms", 0, 1000, true, false},
    {"torque_constant", &Mount::torqueConstant, "N m/A", 0, 10, true, false},
    {"current_limit", &Mount::currentLimit, "amperes", 0, 100, true, false},
    {"rotor_inertia", &Mount::rotorInertia, "kg m2 at the motor", 0, 1, true, false},
    {"mount_inertia", &Mount::mountInertia, "kg m2 about the axis", 0, 100000, true, false},
    {"stiffness", &Mount::stiffness, "N m/rad at the axis", 0, 1e9, true, false},
    {"damping_ratio", &Mount::dampingRatio, "a ratio", 0, 1, false, false},
    {"friction", &Mount::friction, "N m at the motor", 0, 10, false, false},
    {"load_worm", &Mount::loadWorm, "N m at the motor", 0, 10, false, false},
    {"load_belt", &Mount::loadBelt, "N m at the motor", 0, 10, false, false},
    {"load_cogging", &Mount::loadCogging, "N m at the motor", 0, 10, false, false},
    {"wind", &Mount::wind, "N m at the axis", 0, 10000, false, false},
};

// What the simulator's mechanics follow in their eighths of a cycle (see
// substeps in controller.cpp): beyond these the steps would be too coarse.
constexpr double kMaxResonanceHz = 1000;
constexpr double kMinTimeConstantS = 62.5e-6;

// A mount file's value: whole numbers as such, others as the shortest text
// that reads back the same (a file's figures, not a report's).
std::string number(double v)
{
    if (v == std::floor(v) && std::abs(v) < 1e15) return std::to_string(static_cast<long long>(v));
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v); // shortest text that reads back the same
    return ec == std::errc{} ? std::string(buf, end) : std::string("?");
}

std::string fixed(double v, int decimals) { return settings::formatPoint(v, decimals); }

std::string rangeText(const Key& k)
{
    std::string text = k.whole ? "a whole number of " : "";
    text += k.unit;
    text += k.lowOpen ? ", above " + number(k.low) + " up to " : ", from " + number(k.low) + " to ";
    return text + number(k.high);
}

std::string_view trim(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// A preset from its description, in the file's units.
Mount build(const char* name, void (*set)(Mount&))
{
    Mount m;
    m.name = name;
    set(m);
    return m;
}

} // namespace

double Mount::lockedResonanceHz() const { return std::sqrt(stiffness / mountInertia) / (2 * kPi); }

double Mount::freeResonanceHz() const
{
    const double r2 = reduction * reduction;
    return std::sqrt(stiffness / r2 * (1 / rotorInertia + r2 / mountInertia)) / (2 * kPi);
}

double Mount::motorTimeConstantS() const { return rotorInertia * windingOhms / (torqueConstant * torqueConstant); }

const std::vector<Mount>& presets()
{
    static const std::vector<Mount> list = {
        // The default build, Mount's own defaults: a 20 kg telescope on a
        // worm of 360 teeth behind a 2.4:1 belt, a 1000-line encoder on a
        // 12 V motor of about 40 mm.
        Mount{},
        build("portable",
              [](Mount& m) {
                  // A light travel mount: a 5 kg refractor (1.2 kg m2 with its
                  // counterweight) on a 180-tooth worm behind a 4:1 belt (15 and
                  // 60 teeth), a small, slow 12 V motor (2300 rpm no-load) with
                  // a 500-line encoder: 0.9 arcsec a count. The long belt is the
                  // soft part of the train, and damps a little. A count is a
                  // coarse angle and the motor slow, so the loop takes the
                  // highest KP before it rings, and its sigma bottoms out at
                  // the encoder's steps.
                  m.encoderLines = 500;
                  m.reduction = 720;
                  m.wormTeeth = 180;
                  m.beltTeeth = 60;
                  m.cogsPerTurn = 12;
                  m.windingOhms = 4.0;
                  m.torqueConstant = 0.05;
                  m.currentLimit = 1.0;
                  m.rotorInertia = 1.5e-6;
                  m.mountInertia = 1.2;
                  m.stiffness = 8000;
                  m.dampingRatio = 0.05;
                  m.friction = 0.08e-3;
                  m.loadWorm = 0.03e-3;
                  m.loadBelt = 0.02e-3;
                  m.loadCogging = 0.02e-3;
                  m.wind = 0.04;
              }),
        build("observatory",
              [](Mount& m) {
                  // A heavy pier mount: a 60 kg telescope (40 kg m2) on a
                  // 576-tooth wheel behind a 3:1 belt, a 24 V motor (3300 rpm
                  // no-load). Its long worm shaft and big wheel make a soft
                  // mesh: the telescope swings at 6 Hz on it. The faster motor
                  // and the finer angle a count (0.19 arcsec) make each unit of
                  // KP a harder loop than the default's: it rings sooner.
                  m.encoderLines = 1000;
                  m.reduction = 1728;
                  m.wormTeeth = 576;
                  m.beltTeeth = 72;
                  m.cogsPerTurn = 14;
                  m.supplyVolts = 24;
                  m.windingOhms = 1.5;
                  m.torqueConstant = 0.07;
                  m.currentLimit = 4.0;
                  m.rotorInertia = 2.0e-5;
                  m.mountInertia = 40;
                  m.stiffness = 60000;
                  m.dampingRatio = 0.02;
                  m.friction = 0.3e-3;
                  m.loadWorm = 0.1e-3;
                  m.loadBelt = 0.03e-3;
                  m.loadCogging = 0.08e-3;
                  m.wind = 0.2;
              }),
        build("stiff",
              [](Mount& m) {
                  // A compact, stiff mount with a fine encoder: 4000 lines on
                  // the motor (0.11 arcsec a count), a 288-tooth wheel behind a
                  // 2.5:1 belt, a short preloaded worm; 6 kg m2 of telescope
                  // swings at 41 Hz. Four times the default's counts a motor
                  // turn make the same KP four times the duty per angle: it
                  // rings first, at a third of the default's gain.
                  m.encoderLines = 4000;
                  m.reduction = 720;
                  m.wormTeeth = 288;
                  m.beltTeeth = 50;
                  m.cogsPerTurn = 14;
                  m.mountInertia = 6;
                  m.stiffness = 400000;
                  m.dampingRatio = 0.03;
                  m.wind = 0.1;
              }),
    };
    return list;
}

const Mount* preset(std::string_view name)
{
    for (const Mount& m : presets()) {
        if (m.name == name) return &m;
    }
    return nullptr;
}

MountResult parseMount(std::string_view text, const std::string& fileName)
{
    Mount m;
    m.name = fileName;
    int lineOf[std::size(kKeys)] = {};
    auto fail = [&](int line, const std::string& message) {
        return MountResult{std::nullopt, fileName + ":" + std::to_string(line) + ": " + message};
    };
    int lineNumber = 0;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const auto end = std::min(text.find('\n', pos), text.size());
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        line = trim(line);
        if (line.empty()) continue;
        const auto eq = line.find('=');
        const std::string_view name = eq == std::string_view::npos ? std::string_view{} : trim(line.substr(0, eq));
        const std::string_view value = eq == std::string_view::npos ? std::string_view{} : trim(line.substr(eq + 1));
        if (name.empty() || value.empty() || name.find_first_of(" \t") != std::string_view::npos) {
            return fail(lineNumber, "not \"key = value\": \"" + std::string(line) + "\"");
        }
        std::size_t k = 0;
        while (k < std::size(kKeys) && name != kKeys[k].name) ++k;
        if (k == std::size(kKeys)) {
            return fail(lineNumber,
                        "unknown key \"" + std::string(name) + "\" (qvnsim --mount-show default lists the keys)");
        }
        const Key& key = kKeys[k];
        if (lineOf[k]) {
            return fail(lineNumber,
                        std::string(key.name) + " is given twice (first on line " + std::to_string(lineOf[k]) + ")");
        }
        double v = 0;
        const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
        if (ec != std::errc{} || ptr != value.data() + value.size() || !std::isfinite(v)) {
            return fail(lineNumber, std::string(key.name) + " wants a number, not \"" + std::string(value) + "\"");
        }
        const bool inRange = (key.lowOpen ? v > key.low : v >= key.low) && v <= key.high;
        if (!inRange || (key.whole && v != std::floor(v))) {
            return fail(lineNumber,
                        std::string(key.name) + " wants " + rangeText(key) + ", not \"" + std::string(value) + "\"");
        }
        m.*key.field = v;
        lineOf[k] = lineNumber;
    }

    // What no single key decides: a drive train the simulator's steps cannot
    // follow. The message names the last line that took part.
    auto lastLine = [&](std::initializer_list<const char*> names) {
        int last = 0;
        for (std::size_t k = 0; k < std::size(kKeys); ++k) {
            for (const char* n : names) {
                if (std::strcmp(kKeys[k].name, n) == 0) last = std::max(last, lineOf[k]);
            }
        }
        return last;
    };
    if (!(m.freeResonanceHz() <= kMaxResonanceHz)) {
        return fail(lastLine({"stiffness", "mount_inertia", "rotor_inertia", "reduction"}),
                    "stiffness, mount_inertia, rotor_inertia and reduction make a resonance of " +
                        fixed(m.freeResonanceHz(), 0) + " Hz, the simulator follows up to " + number(kMaxResonanceHz) +
                        " Hz");
    }
    if (!(m.motorTimeConstantS() >= kMinTimeConstantS)) {
        return fail(lastLine({"rotor_inertia", "winding_ohms", "torque_constant"}),
                    "rotor_inertia x winding_ohms / torque_constant^2 makes a motor time constant of " +
                        fixed(m.motorTimeConstantS() * 1e6, 1) + " us, the simulator follows down to " +
                        number(kMinTimeConstantS * 1e6) + " us");
    }
    return MountResult{m, {}};
}

MountResult loadMount(const std::string& nameOrFile)
{
    if (const Mount* p = preset(nameOrFile)) return MountResult{*p, {}};
    std::error_code ec;
    if (std::filesystem::is_directory(nameOrFile, ec)) {
        return MountResult{std::nullopt, nameOrFile + ": a folder, not a mount file"};
    }
    std::ifstream in(nameOrFile, std::ios::binary);
    if (!in) {
        std::string names;
        for (const Mount& m : presets()) names += (names.empty() ? "" : ", ") + m.name;
        return MountResult{std::nullopt, nameOrFile + ": neither a preset (" + names +
                                             ") nor a file that can be read (" + std::strerror(errno) + ")"};
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return MountResult{std::nullopt, nameOrFile + ": cannot be read (" + std::strerror(errno) + ")"};
    return parseMount(text, nameOrFile);
}

std::string mountText(const Mount& m)
{
    const double sid = m.siderealCountsPerSecond();
    const auto counts = [](double c) { return fixed(c, c == std::floor(c) ? 0 : 3) + " counts"; };
    std::string out;
    out += "# The mount \"" + m.name + "\", as qvnsim --mount-show prints it: every key, so that\n";
    out += "# a copy edited is a mount file for qvnsim --mount FILE.\n";
    out += "#\n";
    out += "# " + number(m.countsPerMotorTurn()) + " counts a motor turn, " + number(m.countsPerAxisTurn()) +
           " an axis turn: " + fixed(m.arcsecPerCount(), 4) + " arcsec a count.\n";
    out += "# Sidereal speed " + fixed(sid, 3) + " counts/s: give the tool's settings this sidereal\n";
    out +=
        "# speed (the controller tracks at what \"&r\" says, here \"&r" + fixed(std::round(sid * 1000), 0) + "\").\n";
    out += "# At that speed the loads repeat every " + fixed(m.countsPerWormTurn() / sid, 2) + " s (the worm, " +
           counts(m.countsPerWormTurn()) + "),\n";
    out += "# " + fixed(m.countsPerBeltTooth() / sid, 3) + " s (the belt, " + counts(m.countsPerBeltTooth()) +
           ") and " + fixed(m.countsPerCog() / sid, 3) + " s (the cogging, " + counts(m.countsPerCog()) + ").\n";
    out += "# The mount swings at " + fixed(m.lockedResonanceHz(), 1) + " Hz with the motor held, " +
           fixed(m.freeResonanceHz(), 1) + " Hz against the free\n";
    out += "# rotor; the motor's own time constant is " + fixed(m.motorTimeConstantS() * 1000, 2) + " ms.\n";
    out += "\n";
    for (const Key& k : kKeys) {
        std::string line = std::string(k.name) + " = " + number(m.*k.field);
        line.resize(std::max<std::size_t>(line.size(), 30), ' ');
        out += line + " # " + rangeText(k) + "\n";
    }
    return out;
}

} // namespace qvnsim
