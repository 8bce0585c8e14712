// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The mount a simulated DC motor drives: its drive train, motor and loads, as
// a user describes their build. Values are in the units of a mount file (the
// axis for the mount's inertia, stiffness and wind); the controller converts
// them through the reduction once. Presets, the file reader and the writer
// behind --mount-show. No Qt.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/sky.h"

namespace qvnsim {

using analysis::kSiderealDayS;

// The default is the build the simulator always had. Two limits on the gains
// come out of it, as on a real mount: a soft loop lets the loads push the
// motor about, and a hard one meets the cycle's delay and the drive train's
// compliance and rings.
struct Mount {
    std::string name = "default";

    // The drive train: a 1000-line encoder on the motor reads 4000 counts a
    // motor turn; a 2.4:1 timing belt (20 and 48 teeth) turns the worm, the
    // worm a 360-tooth wheel. That is 864 motor turns an axis turn, 0.375
    // arcsec a count, 9600 counts a worm turn and 40.11 counts/s at the
    // sidereal rate (the tool's default settings say 40). Positions are in
    // counts (the controller's steps).
    double encoderLines = 1000; // lines per motor turn, 4 counts a line
    double reduction = 864;     // motor turns per axis turn: belt times worm
    double wormTeeth = 360;     // teeth of the wheel, one worm turn each
    double beltTeeth = 48;      // of the worm's pulley: belt teeth a worm turn
    double cogsPerTurn = 14;    // the motor's 2 poles and 7 slots

    // The motor: a 12 V DC motor of about 40 mm behind a PWM H-bridge. The
    // PWM sets the winding's voltage; the current (voltage less back-EMF, over
    // the winding's resistance) is the torque, up to the bridge's current
    // limit. Back-EMF is what damps the motor, and a PI loop (this controller
    // has no D term) needs it: with the current imposed directly, it would
    // ring at any gain. The motor alone has a mechanical time constant
    // (inertia x resistance / torque constant^2) of 3 ms, usual for its size.
    double supplyVolts = 12;
    double windingOhms = 2.0;
    double torqueConstant = 0.0577; // N m/A, also V s/rad: 1990 rpm no-load
    double currentLimit = 2.0;      // A; stalled at 12 V it would draw 6 A
    double rotorInertia = 5.0e-6;   // kg m2: rotor, encoder disc and pulley

    // The mount about its axis: 9.3 kg m2 (a 20 kg telescope with its
    // counterweights), on the spring of the worm mesh, the axis and the
    // saddle, 75 000 N m/rad. Through the reduction, whose square (746 496)
    // divides both, that is 2.5 rotors; the telescope swings on it at 14 Hz
    // while the motor is held, and at 27 Hz against the free rotor. Written as
    // the simulator's motor-side constants times the square, which the
    // controller's division takes back exactly.
    double mountInertia = 12.5e-6 * (864.0 * 864.0); // kg m2
    double stiffness = 0.101 * (864.0 * 864.0);      // N m/rad
    double dampingRatio = 0.02; // of the swing against the rotor: a steel worm in a bronze wheel hardly damps

    // Loads at the motor shaft, N m. For scale: at KP 7 the loop answers a
    // count of error with 0.29 mN m.
    double friction = 0.15e-3;    // brushes and bearings, Coulomb; on the low side for the size
    double loadWorm = 0.05e-3;    // the worm's runout tightens the mesh once a worm turn
    double loadBelt = 0.02e-3;    // the belt's teeth meeting the worm's pulley
    double loadCogging = 0.05e-3; // once a cogging step
    // Deviation of the wind on the tube, N m at the axis (0.17 mN m at the motor).
    double wind = 0.17e-3 * 864.0;

    double countsPerMotorTurn() const { return 4 * encoderLines; }
    double countsPerAxisTurn() const { return countsPerMotorTurn() * reduction; }
    double countsPerWormTurn() const { return countsPerMotorTurn() * reduction / wormTeeth; }
    double countsPerBeltTooth() const { return countsPerWormTurn() / beltTeeth; }
    double countsPerCog() const { return countsPerMotorTurn() / cogsPerTurn; }
    // The true sidereal rate of this mount, counts/s; the controller tracks at
    // whatever "&r" says, so the user's settings must match this.
    double siderealCountsPerSecond() const { return countsPerAxisTurn() / kSiderealDayS; }
    double arcsecPerCount() const { return 1296000.0 / countsPerAxisTurn(); }
    // The swing of the mount on its spring, Hz: with the motor held, and
    // against the free rotor.
    double lockedResonanceHz() const;
    double freeResonanceHz() const;
    // The motor's own mechanical time constant, s: rotor inertia x resistance
    // / torque constant squared.
    double motorTimeConstantS() const;
};

// The presets, default first.
const std::vector<Mount>& presets();
const Mount* preset(std::string_view name);

struct MountResult {
    std::optional<Mount> mount; // set when the text was good
    std::string error;          // otherwise one line naming the file, the line and the key
};

// Reads a mount file's text: one "key = value" a line, "#" starts a comment,
// blank lines ignored, keys left out keep the default's value. `fileName`
// names the mount and prefixes the error.
MountResult parseMount(std::string_view text, const std::string& fileName);
// A preset by name, else the file of that name.
MountResult loadMount(const std::string& nameOrFile);
// The complete constants in the file format, with the derived figures (the
// sidereal speed the settings need, the loads' periods) as comments.
std::string mountText(const Mount& mount);

} // namespace qvnsim
