// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a tracking error comes from: a record's drift, its RMS and peak to
// peak without the drift, its amplitude spectrum and the periodic components
// that stand clearly above the spectrum's noise floor; the periods a drive
// train makes and the names of the components found near them; the text that
// the window and zarpo-tune print. Pure (the transform is FFTW's).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "analysis/graph.h"
#include "analysis/live_buffer.h"

namespace analysis {

// A component must reach this many times the local noise floor (the median
// of the spectrum around it): white noise then passes it in fewer than one
// record in ten thousand.
inline constexpr double kSpectrumDetection = 6;
// Fewer samples give no spectrum worth reading.
inline constexpr std::size_t kSpectrumMinSamples = 32;
// The strongest components are reported, at most this many.
inline constexpr std::size_t kSpectrumMaxComponents = 10;

struct PeriodicComponent {
    double periodS = 0;
    double amplitude = 0;  // arcsec, half the peak to peak of the sine
    double noiseFloor = 0; // arcsec, the spectrum's floor at this period
    std::string name;      // the drive train's part; empty when none is near
};

struct TrackingSpectrum {
    // Empty when the record was analysed; otherwise why it could not be.
    std::string problem;

    double sidSpeed = 0;            // counts per second of the sidereal clock
    std::size_t samples = 0;        // analysed: the record's longest segment
    std::size_t samplesLeftOut = 0; // not tracking, or in other segments (a reset, a gap, another activation)
    double durationS = 0;           // first to last analysed sample
    double sampleIntervalS = 0;     // the median spacing
    double shortestPeriodS = 0;     // the spectrum's range: twice the interval
    double longestPeriodS = 0;      // to a third of the record

    // The error of every analysed sample as the live plot computes it, and
    // its time from the first sample.
    std::vector<double> seconds, error;
    // The straight line fitted with the components: error = driftOffset +
    // driftPerMinute * seconds / 60.
    double driftArcsecPerMin = 0;
    double driftOffset = 0;
    // The error less that line: mean, RMS (sigma), peak to peak.
    TrackingStats detrended;

    // The amplitude spectrum of the detrended error (a sine of amplitude A
    // shows as a peak of height A), periods ascending, with the noise floor
    // at each period.
    std::vector<double> spectrumPeriod, spectrumAmplitude, spectrumFloor;
    double noiseFloor = 0; // the floor's median over the range, arcsec

    // Components within the range, strongest first.
    std::vector<PeriodicComponent> components;
    // Components slower than a third of the record: there, but their period
    // is not measured well enough to name; strongest first.
    std::vector<PeriodicComponent> slower;
    // Set when the record was analysed and no component stands above the
    // noise: the error is noise, not the drive train.
    bool noneAboveNoise = false;
    // Set once nameComponents has been given a drive train.
    bool named = false;
};

// A tracking record: the sidereal count and the position of each reply.
struct RecordSample {
    std::int32_t sidTime = 0;
    std::int32_t position = 0;
};

// Analyses a tracking error in arcseconds against its time in seconds (not
// decreasing, counted from the first sample; samples that share a time are
// one point). The other analyses below come down to it; `sidSpeed` and
// `samplesLeftOut` stay zero.
TrackingSpectrum analyseErrorSeries(std::vector<double> seconds, std::vector<double> arcsec);
// Analyses a record in the sidereal system tracked at `sidSpeed` counts/s.
TrackingSpectrum analyseTracking(std::span<const RecordSample> samples, double sidSpeed);
// The same over live plot samples: their longest run of tracking ("T")
// samples within one segment in the sidereal system (continuesSegment) is
// analysed, the rest counted as left out. Stopped, the sky runs away from
// the motor; a move or a guide pulse shifts it on purpose.
TrackingSpectrum analyseTracking(std::span<const LiveSample> samples);
// The live plot's buffer over its last `spanSeconds`: the newest such run.
TrackingSpectrum analyseLiveSpan(const LiveBuffer& buffer, double spanSeconds);
// The same over the span's samples, oldest first.
TrackingSpectrum analyseLiveSpan(std::span<const LiveSample> span);

// ---------------------------------------------------------------- naming

// How the motor turns the axis; a zero means not known. Fill it from a
// qvnsim mount file with worm_teeth, belt_teeth, cogs_per_turn and 4 x
// encoder_lines, and the sidereal speed the controller tracks at.
struct DriveTrain {
    double wormTeeth = 0;          // worm turns per axis turn
    double beltTeeth = 0;          // belt teeth per worm turn
    double cogsPerTurn = 0;        // cogging steps per motor turn
    double countsPerMotorTurn = 0; // encoder counts per motor turn
    double sidSpeed = 0;           // counts per second at the sidereal rate
};

struct ExpectedPeriod {
    double periodS = 0;
    std::string name;
};

// Harmonics up to this order are named.
inline constexpr int kDriveHarmonics = 4;
// A component is named after an expected period within this share of it.
inline constexpr double kNamingTolerance = 0.03;

// The periods the train's parts make while tracking, each with its
// harmonics: "worm turn", "belt tooth", "motor turn", "cogging",
// "2nd harmonic of the worm turn", ... Parts whose figures are not known
// are left out. A worm turn lasts a sidereal day over the wheel's teeth; a
// motor turn its counts at the sidereal speed.
std::vector<ExpectedPeriod> expectedPeriods(const DriveTrain& train);
// Names each component (and slower one) after the nearest expected period
// within kNamingTolerance of it; the rest stay unnamed.
void nameComponents(TrackingSpectrum& s, const DriveTrain& train);

// The drive train the DC motor calculator's fields describe: worm turns per
// axis turn (teeth over teeth advanced per worm turn) and the encoder's
// counts per motor turn (the calculator counts them before the reductor), but
// only when the axis they make runs at `sidSpeed` within 1 %: otherwise the
// fields are not this mount's. Belt and cogging are not among them.
struct CalculatorTrain {
    bool usable = false;
    DriveTrain train;
    std::string note; // what the names come from, or why there are none
};
CalculatorTrain driveTrainFromDcCalculator(double teethNum, double teethAdv, double reductor, double gears,
                                           double counts, double sidSpeed);

// ---------------------------------------------------------------- texts

// "Drift 0.012 arcsec/min; without it RMS 0.315 arcsec, peak to peak 1.890
// arcsec (2826 samples over 300.0 s)." or the problem. Decimal points.
std::string spectrumSummary(const TrackingSpectrum& s);
// The component table (period, amplitude, name), the line that says when
// nothing stands above the noise, the slower swings, and where the encoder
// sits. One line an element, decimal points whatever the locale.
std::vector<std::string> componentTable(const TrackingSpectrum& s);
// Two lines of that table, for a chart that shows the components and not
// the table: what the noise floor let through ("No periodic component above
// the noise floor ..." or "Periods from ... listed: components at least ...
// times the noise floor ..."; the problem when nothing was analysed) ...
std::string floorVerdict(const TrackingSpectrum& s);
// ... and where the encoder sits.
std::string encoderNote();

} // namespace analysis
