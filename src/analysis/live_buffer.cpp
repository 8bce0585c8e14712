// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/live_buffer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/samples_csv.h"
#include "analysis/sampler.h"
#include "analysis/sky.h"
#include "analysis/statistics.h"
#include "settings/atomic_file.h"
#include "settings/numbers.h"

namespace analysis {

namespace {

// Not a number marks a sample with no error or speed; the chart draws it as a gap.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::int64_t clockStep(const LiveSample& prev, const LiveSample& next)
{
    // Both counts are widened to 64 bits before subtracting, so a count that wrapped or was reset
    // gives a negative step instead of overflowing: 2147483647 then -2147483648 gives -4294967295,
    // which sameClock rejects.
    return std::int64_t(next.sidTime) - prev.sidTime;
}

// Both clocks count the same way from the same zero: the time axis goes on.
bool sameClock(const LiveSample& prev, const LiveSample& next)
{
    // append uses only this test to decide whether the time axis keeps its offset, so a gap, a
    // change of system or a change of encoder keeps the axis running but still starts a new
    // segment.
    return prev.session == next.session && prev.sidSpeed == next.sidSpeed && finitePositive(next.sidSpeed) &&
           clockStep(prev, next) >= 0;
}

// Segments as [begin, end) index pairs.
template <class F>
void forEachSegment(std::span<const LiveSample> s, F&& f)
{
    std::size_t begin = 0;
    // i runs up to s.size() inclusive so that the last segment is handed to `f` too; an empty span
    // calls `f` never.
    for (std::size_t i = 1; i <= s.size(); ++i) {
        if (i < s.size() && continuesSegment(s[i - 1], s[i])) continue;
        if (begin < i) f(begin, i);
        begin = i;
    }
}

} // namespace

bool continuesSegment(const LiveSample& prev, const LiveSample& next)
{
    // For example, at a sidereal speed of 100 steps per second the count may move on by at most
    // 200 between two replies.
    return sameClock(prev, next) && prev.sidereal == next.sidereal && prev.encoder == next.encoder &&
           double(clockStep(prev, next)) <= next.sidSpeed * kLiveMaxGapSeconds;
}

std::vector<double> trackingErrors(std::span<const LiveSample> samples)
{
    std::vector<double> err(samples.size(), kNaN);
    forEachSegment(samples, [&](std::size_t b, std::size_t e) {
        const LiveSample& first = samples[b];
        if (!first.sidereal) {
            for (std::size_t i = b; i < e; ++i) err[i] = double(samples[i].position) - first.position;
            return;
        }
        // Only pairs of samples have their speed checked, so a segment of one sample can carry a
        // speed that is not positive.
        if (!finitePositive(first.sidSpeed)) return;
        // Steps ahead of the sky relative to the first keep the sum exact in doubles.
        const auto ahead = [&](std::size_t i) {
            // For example, a first sample with count 1000 and position 400 (sky 600) and a later
            // one with count 1100 and position 505 (sky 595) give 5 steps ahead.
            return double((std::int64_t(first.sidTime) - first.position) -
                          (std::int64_t(samples[i].sidTime) - samples[i].position));
        };
        double sum = 0;
        for (std::size_t i = b; i < e; ++i) sum += ahead(i);
        const double mean = sum / double(e - b);
        // Taking the mean away centres the segment on zero; the first sample's speed serves for
        // all of them because sameClock demands equal speeds within a segment.
        for (std::size_t i = b; i < e; ++i) err[i] = trackingErrorArcsec(ahead(i) - mean, first.sidSpeed);
    });
    return err;
}

std::vector<double> liveSpeeds(std::span<const LiveSample> samples)
{
    std::vector<double> v(samples.size(), kNaN);
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const LiveSample &a = samples[i - 1], &b = samples[i];
        const std::int64_t dt = clockStep(a, b);
        // The first sample stays not a number, as does a pair whose clock did not move; a zero
        // step would divide by zero.
        if (!continuesSegment(a, b) || dt == 0) continue;
        // A change in count over the speed is the elapsed seconds: 50 steps moved while the count
        // advanced 200 at 100 per second gives 25 steps per second.
        v[i] = double(std::int64_t(b.position) - a.position) * b.sidSpeed / double(dt);
    }
    return v;
}

// At least one slot, so the modulo in operator[] never divides by zero.
LiveBuffer::LiveBuffer(std::size_t capacity) : records_(std::max<std::size_t>(capacity, 1)) {}

void LiveBuffer::append(const LiveSample& s, double pollSeconds)
{
    LiveRecord r{s, 0};
    if (empty()) {
        offset_ = 0;
        r.seconds = finitePositive(s.sidSpeed) ? s.sidTime / s.sidSpeed : 0;
    } else {
        const LiveRecord& prev = back();
        if (sameClock(prev.sample, s)) {
            r.seconds = offset_ + s.sidTime / s.sidSpeed;
        } else {
            // A clock that cannot be compared resumes one poll after the previous record. The
            // offset is then set so that later samples of the new clock follow on from it:
            // previous at 50 s, poll 0.1 s, count 20 at 100 per second gives 50.1 s and an offset
            // of 49.9, so count 30 lands at 50.2 s.
            r.seconds = prev.seconds + (finitePositive(pollSeconds) ? pollSeconds : 0);
            offset_ = finitePositive(s.sidSpeed) ? r.seconds - s.sidTime / s.sidSpeed : r.seconds;
        }
    }
    if (size_ < records_.size()) {
        records_[(head_ + size_) % records_.size()] = r;
        ++size_;
    } else {
        // Full: the oldest record at head is overwritten and head moves on, so index 0 stays the
        // oldest.
        records_[head_] = r;
        head_ = (head_ + 1) % records_.size();
    }
    // Unlike size_, this keeps counting once the ring is full.
    ++appended_;
}

void LiveBuffer::clear()
{
    // The slots are not freed; only the indices are reset, and the capacity stays.
    head_ = size_ = 0;
    appended_ = 0;
    offset_ = 0;
}

std::size_t LiveBuffer::spanStart(double spanSeconds) const
{
    if (empty()) return 0;
    const double from = back().seconds - spanSeconds;
    // The time axis never goes back: the first record at or after `from`.
    std::size_t lo = 0, hi = size_;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        // The binary search is valid only because append never gives a record an earlier time than
        // the one before it.
        if ((*this)[mid].seconds < from)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

std::vector<LiveSample> LiveBuffer::samples(std::size_t from, std::size_t to) const
{
    std::vector<LiveSample> out;
    // `to` is clamped to the size; when `from` is not below it, the result is empty.
    to = std::min(to, size_);
    if (from < to) out.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) out.push_back((*this)[i].sample);
    return out;
}

std::vector<LiveRecord> LiveBuffer::records(std::size_t from, std::size_t to) const
{
    std::vector<LiveRecord> out;
    to = std::min(to, size_);
    if (from < to) out.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) out.push_back((*this)[i]);
    return out;
}

LiveBand bandOf(char s)
{
    switch (s) {
    case 'T': return LiveBand::Tracking;
    case 'M': return LiveBand::Moving;
    case 'G':
    case 'g': return LiveBand::Guiding;
    case 'S':
    case 'F':
    case 'X': return LiveBand::Stopped;
    case 'E': return LiveBand::ErrorHalt;
    // Letters without a band (including 0) give no band run.
    default: return LiveBand::None;
    }
}

LiveView liveView(const LiveBuffer& buffer, double spanSeconds)
{
    if (buffer.empty()) return {};
    // The buffer's oldest time bounds `from`, so a span longer than what is held starts at the
    // first record.
    return liveView(buffer.records(buffer.spanStart(spanSeconds), buffer.size()), spanSeconds, buffer[0].seconds);
}

LiveView liveView(std::span<const LiveRecord> span, double spanSeconds, double recordStart)
{
    LiveView v;
    if (span.empty()) return v;
    std::vector<LiveSample> s(span.size());
    for (std::size_t i = 0; i < span.size(); ++i) s[i] = span[i].sample;
    // The errors are computed over the span alone, so a segment cut by the span's start is centred
    // on the mean of its visible part only.
    const std::vector<double> err = trackingErrors(s);
    const std::vector<double> speed = liveSpeeds(s);
    v.samples = s.size();
    v.to = span.back().seconds;
    v.from = std::max(v.to - spanSeconds, recordStart);
    v.sidereal = s.back().sidereal;

    const std::size_t n = s.size();
    v.keys.reserve(n + 8);
    v.error.reserve(n + 8);
    v.position.reserve(n + 8);
    v.speed.reserve(n + 8);
    std::vector<double> statErrors;
    statErrors.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = span[i].seconds;
        const bool starts = i == 0 || !continuesSegment(s[i - 1], s[i]);
        if (starts && i > 0) {
            // Each segment after the first gets an extra point at its own first time with every
            // value not a number, which breaks the line.
            v.keys.push_back(t);
            v.error.push_back(kNaN);
            v.position.push_back(kNaN);
            v.speed.push_back(kNaN);
        }
        v.keys.push_back(t);
        v.error.push_back(err[i]);
        v.position.push_back(s[i].position);
        v.speed.push_back(speed[i]);
        // Only errors in the newest sample's system are counted, so steps and arcseconds never mix
        // in one figure.
        if (s[i].sidereal == v.sidereal && std::isfinite(err[i])) statErrors.push_back(err[i]);

        // A state holds from its sample to the next one of its segment.
        const bool ends = i + 1 == n || !continuesSegment(s[i], s[i + 1]);
        // The last sample of a segment gives a run of zero length; no band reaches across a gap.
        const double until = ends ? t : span[i + 1].seconds;
        const LiveBand band = bandOf(s[i].state);
        if (band == LiveBand::None) continue;
        // A run is extended only inside a segment and only when it ends exactly where this sample
        // starts.
        if (!starts && !v.bands.empty() && v.bands.back().band == band && v.bands.back().to == t)
            v.bands.back().to = until;
        else
            v.bands.push_back({t, until, band});
    }
    v.stats = trackingStats(statErrors);
    return v;
}

CurvePoints thinCurve(std::span<const double> keys, std::span<const double> values, double from, double to, int columns,
                      bool logarithmic)
{
    CurvePoints out;
    const std::size_t n = std::min(keys.size(), values.size());
    const bool placeable =
        columns > 0 && std::isfinite(from) && std::isfinite(to) && to > from && (!logarithmic || from > 0);
    // Columns that are not positive, a range that is empty or not finite, or a logarithmic axis
    // starting at zero or below: the curve is copied unchanged.
    if (!placeable) {
        out.keys.assign(keys.begin(), keys.begin() + std::ptrdiff_t(n));
        out.values.assign(values.begin(), values.begin() + std::ptrdiff_t(n));
        return out;
    }
    // Where each column starts, then the keys walked once: they ascend.
    std::vector<double> starts(std::size_t(columns) + 1);
    for (std::size_t c = 0; c < starts.size(); ++c) {
        const double u = double(c) / columns;
        // For example, from 1 to 100 over 2 logarithmic columns gives the edges 1, 10 and 100.
        starts[c] = logarithmic ? from * std::pow(to / from, u) : from + (to - from) * u;
    }
    // Column 0 holds everything before the range, columns + 1 everything after.
    std::size_t column = 0;
    const auto columnOf = [&](double key) {
        while (column < starts.size() && key >= starts[column]) ++column;
        return column;
    };
    out.keys.reserve(std::min<std::size_t>(n, 2 * std::size_t(columns + 2) + 64));
    out.values.reserve(out.keys.capacity());
    const auto keep = [&](std::size_t i) {
        out.keys.push_back(keys[i]);
        out.values.push_back(values[i]);
    };
    for (std::size_t i = 0; i < n;) {
        // A point that is not a number is kept alone and ends the run before it, so gaps stay in
        // place.
        if (!std::isfinite(values[i])) {
            keep(i++);
            continue;
        }
        const std::size_t c = columnOf(keys[i]);
        const std::size_t first = i;
        std::size_t low = i, high = i;
        for (++i; i < n && std::isfinite(values[i]) && columnOf(keys[i]) == c; ++i) {
            if (values[i] < values[low]) low = i;
            if (values[i] > values[high]) high = i;
        }
        // Off the chart only the point next to its edge shapes the line there.
        if (c == 0) {
            keep(i - 1);
        } else if (c == starts.size()) {
            keep(first);
        } else {
            // The two are kept in their original order; a run of one point has low equal to high
            // and gives one point.
            keep(std::min(low, high));
            if (high != low) keep(std::max(low, high));
        }
    }
    return out;
}

LiveStatsTexts liveStatsTexts(const LiveView& v, char sep)
{
    LiveStatsTexts t;
    const std::string unit = v.sidereal ? " arcsec" : " steps";
    // Without samples the figures show "-", so the statistics' sentinels never appear.
    const auto figure = [&](double x) { return v.stats.n > 0 ? settings::formatFixed(x, 3, sep) + unit : "-"; };
    t.mean = "Mean = " + figure(v.stats.mean);
    t.sigma = "\u03c3 = " + figure(v.stats.sigma);
    t.peakToPeak = "Peak to peak = " + figure(v.stats.peakToPeak());
    t.count = "Samples = " + std::to_string(v.stats.n);
    return t;
}

namespace {

std::string stateCell(char c)
{
    const auto u = static_cast<unsigned char>(c);
    std::string text;
    if (u >= 0x80) {
        // A byte past ASCII is written as its Latin-1 letter in two UTF-8 bytes: 0xE9 becomes C3
        // A9.
        text += char(0xC0 | (u >> 6));
        text += char(0x80 | (u & 0x3F));
    } else {
        text += c;
    }
    const bool plain = u > 0x20 && u < 0x7F && c != '"' && c != ',';
    if (plain) return text;
    std::string quoted = "\"";
    for (char ch : text) {
        // Quotes inside a cell are doubled, so a lone quote state becomes four quote characters.
        if (ch == '"') quoted += '"';
        quoted += ch;
    }
    return quoted + '"';
}

} // namespace

std::string liveCsv(const LiveBuffer& buffer)
{
    std::string out(kLiveCsvHeader);
    out += '\n';
    const std::vector<LiveSample> s = buffer.samples(0, buffer.size());
    // The errors are computed once over the whole buffer, so segment means can differ from those
    // of a shorter span on screen.
    const std::vector<double> err = trackingErrors(s);
    out.reserve(out.size() + s.size() * 40);
    for (std::size_t i = 0; i < s.size(); ++i) {
        out += csvNumber(buffer[i].seconds);
        out += ',';
        out += std::to_string(s[i].sidTime);
        out += ',';
        out += std::to_string(s[i].position);
        out += ',';
        out += stateCell(s[i].state);
        out += ',';
        // Fixed-system rows leave the error cell empty, because their errors are in steps.
        if (s[i].sidereal) out += csvNumber(err[i]);
        out += '\n';
    }
    return out;
}

void writeLiveCsv(const std::string& path, const LiveBuffer& buffer)
{
    settings::writeFileAtomically(path, liveCsv(buffer));
}

namespace {

// Whether the poll's ticks leave the event thread time for a repaint.
bool ticksLeaveTime(int interval1, int delay100)
{
    constexpr int kReadMs = 25; // the status read's total
    constexpr int kIdleMs = 5;  // the least time left between ticks for a repaint
    // For example, interval1 100 and delay100 50 leave 100 − 50 − 25 = 25 ms, enough; 60 and 40
    // leave −5 ms, too little.
    return interval1 - delay100 - kReadMs >= kIdleMs;
}

} // namespace

int liveRepaintSpacingMs(int interval1, int delay100)
{
    constexpr int kFastest = 34; // just over 1000 / 30
    if (ticksLeaveTime(interval1, delay100)) return kFastest;
    // Each of a repaint's replots then lengthens a tick: spaced so that most
    // ticks keep their period.
    return std::max(kFastest, kLiveTicksPerRepaint * interval1);
}

int liveSpectrumSpacingMs(int interval1, int delay100)
{
    constexpr int kOncePerSecond = 1000;
    if (ticksLeaveTime(interval1, delay100)) return kOncePerSecond;
    // The same case gives max(1000, 100 × 60) = 6000 ms between spectra.
    return std::max(kOncePerSecond, kLiveTicksPerSpectrum * interval1);
}

} // namespace analysis
