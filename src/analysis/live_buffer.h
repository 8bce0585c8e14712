// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The live plot's record: every accepted status reply of the last ten minutes
// at the fastest poll rate, cut into segments where the counters stop meaning
// the same thing, and what a span of it shows (tracking error, position,
// speed, state bands, statistics) and its CSV. Pure: the window only draws it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "analysis/graph.h"

namespace analysis {

inline constexpr int kLiveFastestPollMs = 50; // the poll's fastest row
inline constexpr double kLiveKeptSeconds = 600;
inline constexpr std::size_t kLiveCapacity = std::size_t(kLiveKeptSeconds * 1000 / kLiveFastestPollMs);
// A clock that moves on by more than this between two replies has jumped (a
// garbled count) or the line was silent that long: no line is drawn across.
inline constexpr double kLiveMaxGapSeconds = 2;

// One accepted status reply.
struct LiveSample {
    std::int32_t sidTime = 0;  // the controller's sidereal count
    std::int32_t position = 0; // motor ("&Q0") or encoder ("&Q1") position
    char state = 0;            // the state letter
    double sidSpeed = 0;       // steps per second the sidereal count runs at
    bool sidereal = false;     // the controller was activated in the sidereal system
    bool encoder = false;      // the position is the encoder's
    std::uint32_t session = 0; // a new number at every ACTIVATE
};

// Whether `next` continues the curve of `prev`: the same activation, system,
// position and sidereal speed (a positive one), and a clock that neither went
// back (the counters were reset) nor jumped past kLiveMaxGapSeconds.
bool continuesSegment(const LiveSample& prev, const LiveSample& next);

// The tracking error of each sample, segment by segment (continuesSegment):
// in the sidereal system the sky position (count - position) less its mean
// over the segment, in arcseconds (15 / sidereal speed a step); in the fixed
// system the position in steps less the segment's first. Not a number where
// the sidereal speed gives no angle.
std::vector<double> trackingErrors(std::span<const LiveSample> samples);

// The speed at each sample in steps per second: the position's change since
// the previous sample over the sidereal clock's. Not a number at the first
// sample of a segment and where the clock did not move.
std::vector<double> liveSpeeds(std::span<const LiveSample> samples);

struct LiveRecord {
    LiveSample sample;
    double seconds = 0; // the time axis
};

// The last kLiveCapacity samples, oldest first. The time axis is the
// controller's clock, count / sidereal speed; where the clocks of two samples
// cannot be compared (another activation, a reset of the counters, another
// sidereal speed) the next segment starts one poll period after the last.
class LiveBuffer {
public:
    explicit LiveBuffer(std::size_t capacity = kLiveCapacity);
    // `pollSeconds`: the poll period at the time of the reply.
    void append(const LiveSample& s, double pollSeconds);
    void clear();
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return records_.size(); }
    bool empty() const { return size_ == 0; }
    const LiveRecord& operator[](std::size_t i) const { return records_[(head_ + i) % records_.size()]; }
    const LiveRecord& back() const { return (*this)[size_ - 1]; }
    // Samples ever appended since the last clear; tells a window what is new.
    std::uint64_t appended() const { return appended_; }
    // Index of the first sample within `spanSeconds` of the last.
    std::size_t spanStart(double spanSeconds) const;
    std::vector<LiveSample> samples(std::size_t from, std::size_t to) const;
    std::vector<LiveRecord> records(std::size_t from, std::size_t to) const;

private:
    std::vector<LiveRecord> records_;
    std::size_t head_ = 0, size_ = 0;
    std::uint64_t appended_ = 0;
    double offset_ = 0; // seconds of the time axis at count 0 of the current segment
};

// The time spans the window offers, in seconds.
inline constexpr double kLiveSpans[] = {10, 30, 60, 300, 600};

enum class LiveBand : std::uint8_t { None, Tracking, Moving, Guiding, Stopped, ErrorHalt };
LiveBand bandOf(char stateLetter);

struct LiveBandRun {
    double from = 0, to = 0;
    LiveBand band = LiveBand::None;
    bool operator==(const LiveBandRun&) const = default;
};

// What the window draws of a span. The curves' arrays share their keys; a
// key with every value not a number sits before each segment but the first,
// so no line joins two segments.
struct LiveView {
    std::vector<double> keys, error, position, speed;
    std::vector<LiveBandRun> bands; // runs of one band (None left out), in order
    // The statistics of the span's errors in the newest sample's system,
    // through the analysis arithmetic (its sentinels never show: each
    // segment's errors lie on both sides of zero, or start at it).
    TrackingStats stats;
    bool sidereal = false; // errors in arcseconds; steps otherwise
    // The span's first time (`spanSeconds` before the last sample, or the
    // buffer's first while it holds less) and the last sample's.
    double from = 0, to = 0;
    std::size_t samples = 0; // samples in the span
};
LiveView liveView(const LiveBuffer& buffer, double spanSeconds);
// The same of a span's records (oldest first), as LiveBuffer::records gives
// them, of a record that starts at `recordStart` on the time axis.
LiveView liveView(std::span<const LiveRecord> span, double spanSeconds, double recordStart);

// A curve as a chart draws it: keys ascending, a value that is not a number
// is a gap.
struct CurvePoints {
    std::vector<double> keys, values;
};
// The points of a curve that `columns` pixel columns from `from` to `to` (a
// logarithmic axis when `logarithmic`) can show: in each column its lowest
// and its highest point, in their order, so that every peak is drawn as the
// whole curve draws it. Gaps stay where they are; of the points before and
// after the range the one next to it is kept, so the line still leaves the
// chart at its edges as it would. A curve that cannot be placed on the axis
// is kept whole.
CurvePoints thinCurve(std::span<const double> keys, std::span<const double> values, double from, double to, int columns,
                      bool logarithmic = false);

// The statistics as the window shows them: mean, sigma, peak to peak in
// fixed(3) with `decimalSep` and the unit, then the count. Without samples
// the figures are "-".
struct LiveStatsTexts {
    std::string mean, sigma, peakToPeak, count;
};
LiveStatsTexts liveStatsTexts(const LiveView& v, char decimalSep);

inline constexpr std::string_view kLiveCsvHeader = "seconds,sidereal_count,position,state,error_arcsec";

// The whole buffer for a spreadsheet: the time axis, the count, the
// position, the state letter and the tracking error in arcseconds (empty in
// the fixed system), the buffer taken as one span. Numbers by csvNumber,
// "\n" line ends; a state letter that is a comma, a quote or no printable
// character is quoted (bytes past ASCII as their Latin-1 letter in UTF-8).
std::string liveCsv(const LiveBuffer& buffer);
// Whole or not at all; throws settings::FileWriteError naming file and reason.
void writeLiveCsv(const std::string& path, const LiveBuffer& buffer);

// The shortest time between two repaints of the live plot: 30 a second at
// most. Where a tick blocks the event thread for its whole period (its pause
// and the 25 ms read fill `interval1`), each of a repaint's replots (one a
// curve, each after a tick of its own) lengthens a tick; then at most one
// repaint every kLiveTicksPerRepaint ticks, so that most ticks keep their
// period.
inline constexpr int kLiveTicksPerRepaint = 8;
int liveRepaintSpacingMs(int interval1, int delay100);

// The shortest time between two spectra of the live plot: one a second,
// analysed on a worker. Where a tick blocks the event thread for its whole
// period, the spectrum's drawing lengthens a tick: then at most one in
// kLiveTicksPerSpectrum, so that ninety-nine ticks in a hundred keep their
// period.
inline constexpr int kLiveTicksPerSpectrum = 100;
int liveSpectrumSpacingMs(int interval1, int delay100);

} // namespace analysis
