// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/spectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>
#include <new>
#include <numbers>
#include <optional>
#include <stdexcept>

#include "analysis/statistics.h"
#include "settings/numbers.h"

namespace analysis {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
// Numerically exact records (no noise, no quantization) have no floor; a
// component must still stand above rounding.
constexpr double kFloorMinimum = 1e-9;
// The Hann window's main lobe reaches two resolution widths each side: a
// peak that close to a component already found is its leakage.
constexpr double kLobeWidths = 2;
// A longer record is resampled more coarsely: about three days at 0.25 s.
constexpr std::size_t kMaxGridPoints = std::size_t(1) << 20;

double median(std::vector<double> v)
{
    if (v.empty()) return 0;
    const auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// ---------------------------------------------------------------- transform

// FFTW's planner is not thread-safe (running a plan is): the live plot
// analyses on a worker while another thread may plan.
std::mutex& fftwPlanner()
{
    static std::mutex m;
    return m;
}

// One real transform of a fixed size through FFTW, planned once and run for
// every spectrum of an analysis.
class RealTransform {
public:
    explicit RealTransform(std::size_t n) : n_(n), in_(fftw_alloc_real(n)), out_(fftw_alloc_complex(n / 2 + 1))
    {
        if (in_ && out_) {
            const std::lock_guard<std::mutex> planning(fftwPlanner());
            plan_ = fftw_plan_dft_r2c_1d(int(n), in_, out_, FFTW_ESTIMATE);
        }
        if (!plan_) {
            release();
            throw std::bad_alloc();
        }
    }
    ~RealTransform() { release(); }
    RealTransform(const RealTransform&) = delete;
    RealTransform& operator=(const RealTransform&) = delete;

    std::size_t size() const { return n_; }
    double* input() { return in_; }
    void run() { fftw_execute(plan_); }
    double magnitude(std::size_t k) const { return std::sqrt(out_[k][0] * out_[k][0] + out_[k][1] * out_[k][1]); }

private:
    void release()
    {
        if (plan_) {
            const std::lock_guard<std::mutex> planning(fftwPlanner());
            fftw_destroy_plan(plan_);
        }
        fftw_free(in_);
        fftw_free(out_);
        plan_ = nullptr;
        in_ = nullptr;
        out_ = nullptr;
    }
    std::size_t n_;
    double* in_;
    fftw_complex* out_;
    fftw_plan plan_ = nullptr;
};

// The amplitude spectrum of a uniform series: Hann window, zero padded to at
// least four times its length so that a peak is seen near its top, scaled so
// that a sine of amplitude A peaks at A.
class Spectrometer {
public:
    Spectrometer(std::size_t gridN, double dt) : window_(gridN), fft_(std::bit_ceil(4 * gridN)), dt_(dt)
    {
        double sum = 0;
        for (std::size_t j = 0; j < gridN; ++j) {
            window_[j] = 0.5 - 0.5 * std::cos(kTwoPi * double(j) / double(gridN - 1));
            sum += window_[j];
        }
        scale_ = 2 / sum;
    }
    double binHz() const { return 1 / (double(fft_.size()) * dt_); }
    std::size_t bins() const { return fft_.size() / 2 + 1; }

    void amplitude(const std::vector<double>& grid, std::vector<double>& amp)
    {
        double* in = fft_.input();
        const std::size_t n = window_.size();
        for (std::size_t j = 0; j < n; ++j) in[j] = grid[j] * window_[j];
        std::fill(in + n, in + fft_.size(), 0.0);
        fft_.run();
        amp.resize(bins());
        for (std::size_t k = 0; k < amp.size(); ++k) amp[k] = scale_ * fft_.magnitude(k);
    }

private:
    std::vector<double> window_;
    RealTransform fft_;
    double dt_;
    double scale_ = 0;
};

// `y` at times `t` (strictly increasing) on the grid t0 + j dt, by straight
// lines between neighbours.
void resample(const std::vector<double>& t, const std::vector<double>& y, double dt, std::vector<double>& grid)
{
    std::size_t i = 0;
    for (std::size_t j = 0; j < grid.size(); ++j) {
        const double at = t.front() + double(j) * dt;
        while (i + 2 < t.size() && t[i + 1] <= at) ++i;
        const double u = std::clamp((at - t[i]) / (t[i + 1] - t[i]), 0.0, 1.0);
        grid[j] = y[i] + u * (y[i + 1] - y[i]);
    }
}

// The floor under the spectrum at every bin: the median amplitude over a band
// around it (a quarter of its frequency each side, at least 12 resolution
// widths), taken at anchors a sixth of an octave apart and interpolated
// between them on logarithmic scales. A median, so that peaks do not lift it.
std::vector<double> noiseFloor(const std::vector<double>& amp, double binHz, double resolutionHz)
{
    const std::size_t bins = amp.size();
    const double nyquist = double(bins - 1) * binHz;
    const double lowest = kLobeWidths * resolutionHz; // below, the window's lobe around zero
    const double minWidth = 24 * resolutionHz;
    // Neighbouring padded bins are not independent: one a resolution width.
    const std::size_t stride = std::max<std::size_t>(1, std::size_t(resolutionHz / binHz));
    std::vector<double> anchorF, anchorFloor, window;
    for (double f = lowest;; f *= std::exp2(1.0 / 6)) {
        const double fa = std::min(f, nyquist);
        double lo = fa / 1.25, hi = fa * 1.25;
        if (hi - lo < minWidth) {
            lo = fa - minWidth / 2;
            hi = fa + minWidth / 2;
        }
        if (lo < lowest) {
            hi += lowest - lo;
            lo = lowest;
        }
        if (hi > nyquist) {
            lo = std::max(lowest, lo - (hi - nyquist));
            hi = nyquist;
        }
        window.clear();
        for (auto k = std::size_t(std::ceil(lo / binHz)); k < bins && double(k) * binHz <= hi; k += stride)
            window.push_back(amp[k]);
        if (!window.empty()) {
            anchorF.push_back(std::log(fa));
            anchorFloor.push_back(std::log(std::max(median(window), kFloorMinimum)));
        }
        if (fa >= nyquist) break;
    }
    std::vector<double> floor(bins, kFloorMinimum);
    if (anchorF.empty()) return floor;
    std::size_t a = 0;
    for (std::size_t k = 1; k < bins; ++k) {
        const double lf = std::log(double(k) * binHz);
        while (a + 1 < anchorF.size() && anchorF[a + 1] <= lf) ++a;
        double v = anchorFloor[a];
        if (lf > anchorF[a] && a + 1 < anchorF.size())
            v += (anchorFloor[a + 1] - anchorFloor[a]) * (lf - anchorF[a]) / (anchorF[a + 1] - anchorF[a]);
        floor[k] = std::exp(v);
    }
    floor[0] = floor[1];
    return floor;
}

// The peak's frequency between bins: a parabola through the logarithms of
// the three amplitudes around it (exact for a Gaussian, close for Hann).
double peakHz(const std::vector<double>& amp, std::size_t k, double binHz)
{
    if (k == 0 || k + 1 >= amp.size()) return double(k) * binHz;
    const double a = std::log(std::max(amp[k - 1], kFloorMinimum));
    const double b = std::log(std::max(amp[k], kFloorMinimum));
    const double c = std::log(std::max(amp[k + 1], kFloorMinimum));
    const double d = a - 2 * b + c;
    const double delta = d < 0 ? std::clamp(0.5 * (a - c) / d, -0.5, 0.5) : 0;
    return (double(k) + delta) * binHz;
}

// ---------------------------------------------------------------- the model

// The record as a line and sines, fitted by least squares over centred times
// tau: error = a + b tau / half + sum of c cos(w tau) + s sin(w tau). The
// products of the columns are kept, so that a sine added or moved costs one
// pass over the samples for its own two columns, not one for every pair.
class LineAndSines {
public:
    LineAndSines(const std::vector<double>& tau, double half, const std::vector<double>& y) : tau_(tau), y_(y)
    {
        cols_.emplace_back(tau.size(), 1.0);
        cols_.emplace_back(tau.size());
        for (std::size_t i = 0; i < tau.size(); ++i) cols_[1][i] = tau[i] / half;
        for (std::size_t j = 0; j < cols_.size(); ++j) products(j);
        solve();
    }
    std::size_t sines() const { return omegas_.size(); }
    double omega(std::size_t k) const { return omegas_[k]; }
    double c(std::size_t k) const { return coef_[2 + 2 * k]; }
    double s(std::size_t k) const { return coef_[3 + 2 * k]; }
    double amplitude(std::size_t k) const { return std::hypot(c(k), s(k)); }
    double a() const { return coef_[0]; }
    double b() const { return coef_[1]; }
    const std::vector<double>& cosCol(std::size_t k) const { return cols_[2 + 2 * k]; }
    const std::vector<double>& sinCol(std::size_t k) const { return cols_[3 + 2 * k]; }

    void addSine(double w)
    {
        omegas_.push_back(w);
        cols_.emplace_back(tau_.size());
        cols_.emplace_back(tau_.size());
        coef_.resize(cols_.size(), 0);
        setColumns(sines() - 1, w);
    }
    void setOmega(std::size_t k, double w)
    {
        omegas_[k] = w;
        setColumns(k, w);
    }
    void removeSine(std::size_t k)
    {
        const auto at = std::ptrdiff_t(2 + 2 * k);
        omegas_.erase(omegas_.begin() + std::ptrdiff_t(k));
        cols_.erase(cols_.begin() + at, cols_.begin() + at + 2);
        coef_.erase(coef_.begin() + at, coef_.begin() + at + 2);
        rhs_.erase(rhs_.begin() + at, rhs_.begin() + at + 2);
        gram_.erase(gram_.begin() + at, gram_.begin() + at + 2);
        for (std::vector<double>& row : gram_) row.erase(row.begin() + at, row.begin() + at + 2);
    }
    // The coefficients for the frequencies as they are; false (the last
    // coefficients kept) when the columns are degenerate.
    bool solve()
    {
        const std::size_t n = cols_.size();
        std::vector<double> m(n * n), v(rhs_);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) m[i * n + j] = gram_[i][j];
        if (!solveNormalEquations(m, v, n)) return false;
        coef_ = std::move(v);
        return true;
    }
    void residual(std::vector<double>& out) const
    {
        out = y_;
        for (std::size_t j = 0; j < cols_.size(); ++j)
            for (std::size_t i = 0; i < out.size(); ++i) out[i] -= coef_[j] * cols_[j][i];
    }

private:
    void setColumns(std::size_t k, double w)
    {
        std::vector<double>& co = cols_[2 + 2 * k];
        std::vector<double>& si = cols_[3 + 2 * k];
        for (std::size_t i = 0; i < tau_.size(); ++i) {
            co[i] = std::cos(w * tau_[i]);
            si[i] = std::sin(w * tau_[i]);
        }
        products(2 + 2 * k);
        products(3 + 2 * k);
    }
    // Column j's products with every column and with the record.
    void products(std::size_t j)
    {
        const std::size_t n = cols_.size();
        gram_.resize(n);
        for (std::vector<double>& row : gram_) row.resize(n, 0);
        rhs_.resize(n, 0);
        coef_.resize(n, 0);
        const std::vector<double>& cj = cols_[j];
        for (std::size_t k = 0; k < n; ++k) {
            double sum = 0;
            for (std::size_t i = 0; i < cj.size(); ++i) sum += cj[i] * cols_[k][i];
            gram_[j][k] = gram_[k][j] = sum;
        }
        double sum = 0;
        for (std::size_t i = 0; i < cj.size(); ++i) sum += cj[i] * y_[i];
        rhs_[j] = sum;
    }

    const std::vector<double>& tau_;
    const std::vector<double>& y_;
    std::vector<std::vector<double>> cols_;
    std::vector<double> omegas_;
    std::vector<std::vector<double>> gram_;
    std::vector<double> rhs_, coef_;
};

// One sine's angular frequency refined by Gauss-Newton against what it is to
// explain; the start is kept when the fit wanders more than `maxShift` away
// (onto a neighbour, or where there is nothing).
struct Refined {
    double omega = 0, c = 0, s = 0;
};
Refined refineOmega(const std::vector<double>& tau, const std::vector<double>& target, double omega0, double maxShift)
{
    double w = omega0, c = 0, s = 0;
    for (int iteration = 0; iteration < 12; ++iteration) {
        // Normal equations of (c, s, dw), the third column d/dw of the sine.
        double a11 = 0, a12 = 0, a13 = 0, a22 = 0, a23 = 0, a33 = 0, b1 = 0, b2 = 0, b3 = 0;
        for (std::size_t i = 0; i < tau.size(); ++i) {
            const double co = std::cos(w * tau[i]), si = std::sin(w * tau[i]);
            const double d = tau[i] * (s * co - c * si);
            const double r = target[i] - c * co - s * si;
            a11 += co * co;
            a12 += co * si;
            a13 += co * d;
            a22 += si * si;
            a23 += si * d;
            a33 += d * d;
            b1 += co * r;
            b2 += si * r;
            b3 += d * r;
        }
        // The first pass (c = s = 0) has no frequency column: coefficients only.
        const std::size_t n = iteration == 0 ? 2 : 3;
        std::vector<double> m{a11, a12, a13, a12, a22, a23, a13, a23, a33}, v{b1, b2, b3};
        if (n == 2) m = {a11, a12, a12, a22};
        if (!solveNormalEquations(m, v, n)) return {omega0, 0, 0};
        c += v[0];
        s += v[1];
        if (n == 2) continue;
        const double step = std::clamp(v[2], -maxShift / 4, maxShift / 4);
        w += step;
        if (std::abs(w - omega0) > maxShift) return {omega0, 0, 0};
        // A ten-thousandth of the resolution: far below what noise lets one tell.
        if (std::abs(step) < 1e-4 * maxShift) break;
    }
    return {w, c, s};
}

struct Found {
    std::vector<double> amp, floor;
};

// The amplitude spectrum of `y` and its floor.
Found spectrumOf(Spectrometer& sp, const std::vector<double>& t, const std::vector<double>& y, double dt,
                 std::vector<double>& grid, double resolutionHz)
{
    Found f;
    resample(t, y, dt, grid);
    sp.amplitude(grid, f.amp);
    f.floor = noiseFloor(f.amp, sp.binHz(), resolutionHz);
    return f;
}

} // namespace

namespace {

// One analysis under way: the record's points, its grid and the model
// fitted to it, handed from stage to stage.
struct SeriesFit {
    std::vector<double> t, y, tau; // times from the start, errors, times from the middle
    double dt = 0, half = 0, resolutionHz = 0;
    std::vector<double> grid, rest;
    std::optional<Spectrometer> sp;
    std::optional<LineAndSines> model;
    Found noise;

    Found spectrumOf(const std::vector<double>& values)
    {
        return analysis::spectrumOf(*sp, t, values, dt, grid, resolutionHz);
    }
    double floorAt(double hz) const
    {
        const auto k = std::min(std::size_t(std::lround(hz / sp->binHz())), noise.floor.size() - 1);
        return noise.floor[k];
    }
};

// Samples that share a time (replies within one clock count) are one point.
void mergeSharedTimes(const TrackingSpectrum& r, SeriesFit& f)
{
    for (std::size_t i = 0; i < r.seconds.size();) {
        std::size_t j = i;
        double sum = 0;
        while (j < r.seconds.size() && r.seconds[j] == r.seconds[i]) sum += r.error[j++];
        f.t.push_back(r.seconds[i]);
        f.y.push_back(sum / double(j - i));
        i = j;
    }
}

// The uniform grid at the median spacing, the periods it can show, and the
// line fitted first.
void layGrid(TrackingSpectrum& r, SeriesFit& f)
{
    std::vector<double> gaps(f.t.size() - 1);
    for (std::size_t i = 1; i < f.t.size(); ++i) gaps[i - 1] = f.t[i] - f.t[i - 1];
    const double total = f.t.back();
    // Hours at the fastest poll would make a transform of millions of points.
    f.dt = std::max(median(gaps), total / double(kMaxGridPoints - 1));
    r.durationS = total;
    r.sampleIntervalS = f.dt;
    r.shortestPeriodS = 2 * f.dt;
    // Half the gaps are at least the median, so with kSpectrumMinSamples
    // times the range spans a factor of 2.6 at least.
    r.longestPeriodS = total / 3;

    // Dropped replies are bridged by straight lines, and the jitter moves a
    // point by less than its spacing.
    const auto gridN = std::size_t(total / f.dt) + 1;
    f.grid.resize(gridN);
    f.sp.emplace(gridN, f.dt);
    f.resolutionHz = 1 / (double(gridN - 1) * f.dt);
    f.half = total / 2;
    f.tau.resize(f.t.size());
    for (std::size_t i = 0; i < f.t.size(); ++i) f.tau[i] = f.t[i] - f.half;
    f.model.emplace(f.tau, f.half, f.y);
    f.model->residual(f.rest);
}

// Components one at a time, strongest over its floor first; each is fitted
// and taken out of the record before the next is looked for, so its leakage
// goes with it.
void findComponents(SeriesFit& f)
{
    LineAndSines& model = *f.model;
    const double binHz = f.sp->binHz();
    const auto searchFrom = std::size_t(std::ceil(kLobeWidths * f.resolutionHz / binHz));
    const std::size_t searchTo = f.sp->bins() - 2;
    const double maxShift = kTwoPi * f.resolutionHz;
    std::vector<double> excluded;
    // A few more than are reported: slower ones are fitted too.
    for (std::size_t round = 0; round < 2 * kSpectrumMaxComponents && model.sines() < kSpectrumMaxComponents + 4;
         ++round) {
        const Found found = f.spectrumOf(f.rest);
        // The strongest of the peaks clear of the floor, so that a strong
        // component's sidelobes go with it before they are looked at.
        std::optional<std::size_t> best;
        for (std::size_t k = std::max<std::size_t>(searchFrom, 1); k <= searchTo; ++k) {
            if (!(found.amp[k] > found.amp[k - 1] && found.amp[k] >= found.amp[k + 1])) continue;
            if (found.amp[k] < kSpectrumDetection * found.floor[k] || (best && found.amp[k] <= found.amp[*best]))
                continue;
            const double hz = double(k) * binHz;
            const bool near = std::any_of(excluded.begin(), excluded.end(),
                                          [&](double e) { return std::abs(hz - e) < kLobeWidths * f.resolutionHz; });
            if (!near) best = k;
        }
        if (!best) break;
        excluded.push_back(peakHz(found.amp, *best, binHz));
        model.addSine(refineOmega(f.tau, f.rest, kTwoPi * excluded.back(), maxShift).omega);
        if (!model.solve()) {
            model.removeSine(model.sines() - 1);
            continue;
        }
        excluded.back() = model.omega(model.sines() - 1) / kTwoPi;
        model.residual(f.rest);
    }
}

// Each frequency once more against the record less all the others.
void refineEach(SeriesFit& f)
{
    LineAndSines& model = *f.model;
    const double maxShift = kTwoPi * f.resolutionHz;
    std::vector<double> target(f.t.size());
    for (std::size_t k = 0; k < model.sines(); ++k) {
        const std::vector<double>&co = model.cosCol(k), &si = model.sinCol(k);
        for (std::size_t i = 0; i < f.t.size(); ++i) target[i] = f.rest[i] + model.c(k) * co[i] + model.s(k) * si[i];
        const Refined w = refineOmega(f.tau, target, model.omega(k), maxShift);
        if (w.omega == model.omega(k)) continue;
        model.setOmega(k, w.omega);
        for (std::size_t i = 0; i < f.t.size(); ++i) f.rest[i] = target[i] - w.c * co[i] - w.s * si[i];
    }
    model.solve();
    model.residual(f.rest);
}

// Only what still stands above the floor of what is left: noise.
void pruneWeak(SeriesFit& f)
{
    LineAndSines& model = *f.model;
    f.noise = f.spectrumOf(f.rest);
    const auto weak = [&](std::size_t k) {
        const double hz = model.omega(k) / kTwoPi;
        return model.amplitude(k) < kSpectrumDetection * f.floorAt(hz) || hz > 0.5 / f.dt;
    };
    bool pruned = false;
    for (std::size_t k = model.sines(); k-- > 0;) {
        if (!weak(k)) continue;
        model.removeSine(k);
        pruned = true;
    }
    if (pruned) {
        model.solve();
        model.residual(f.rest);
        f.noise = f.spectrumOf(f.rest);
    }
}

// The drift, the statistics without it and the components, strongest first.
void reportModel(TrackingSpectrum& r, const SeriesFit& f)
{
    const LineAndSines& model = *f.model;
    r.driftArcsecPerMin = 60 * model.b() / f.half;
    r.driftOffset = model.a() - model.b();
    std::vector<double> detrended(r.error.size());
    for (std::size_t i = 0; i < detrended.size(); ++i)
        detrended[i] = r.error[i] - r.driftOffset - r.driftArcsecPerMin * r.seconds[i] / 60;
    r.detrended = trackingStats(detrended);

    for (std::size_t k = 0; k < model.sines(); ++k) {
        PeriodicComponent c;
        c.periodS = kTwoPi / model.omega(k);
        c.amplitude = model.amplitude(k);
        c.noiseFloor = f.floorAt(model.omega(k) / kTwoPi);
        (c.periodS <= r.longestPeriodS ? r.components : r.slower).push_back(c);
    }
    const auto stronger = [](const PeriodicComponent& a, const PeriodicComponent& b) {
        return a.amplitude > b.amplitude;
    };
    std::sort(r.components.begin(), r.components.end(), stronger);
    std::sort(r.slower.begin(), r.slower.end(), stronger);
    if (r.components.size() > kSpectrumMaxComponents) r.components.resize(kSpectrumMaxComponents);
    r.noneAboveNoise = r.components.empty();
}

// What is shown: the spectrum of the error less the drift, periods ascending.
void reportSpectrum(TrackingSpectrum& r, SeriesFit& f)
{
    const LineAndSines& model = *f.model;
    std::vector<double> line(f.t.size());
    for (std::size_t i = 0; i < f.t.size(); ++i) line[i] = f.y[i] - model.a() - model.b() * f.tau[i] / f.half;
    const Found shown = f.spectrumOf(line);
    std::vector<double> floors;
    for (std::size_t k = f.sp->bins() - 1; k >= 1; --k) {
        const double hz = double(k) * f.sp->binHz();
        if (1 / hz > r.longestPeriodS) break;
        r.spectrumPeriod.push_back(1 / hz);
        r.spectrumAmplitude.push_back(shown.amp[k]);
        r.spectrumFloor.push_back(f.noise.floor[k]);
        floors.push_back(f.noise.floor[k]);
    }
    r.noiseFloor = median(floors);
}

} // namespace

TrackingSpectrum analyseErrorSeries(std::vector<double> seconds, std::vector<double> arcsec)
{
    TrackingSpectrum r;
    r.samples = seconds.size();
    r.seconds = std::move(seconds);
    r.error = std::move(arcsec);
    r.error.resize(r.seconds.size());
    if (!r.seconds.empty()) {
        const double first = r.seconds.front();
        for (double& v : r.seconds) v -= first;
    }
    SeriesFit f;
    mergeSharedTimes(r, f);
    if (f.t.size() < kSpectrumMinSamples) {
        r.problem = "Too few samples for a spectrum: " + std::to_string(f.t.size()) + " times of the clock, at least " +
                    std::to_string(kSpectrumMinSamples) + ".";
        return r;
    }
    layGrid(r, f);
    findComponents(f);
    refineEach(f);
    pruneWeak(f);
    reportModel(r, f);
    reportSpectrum(r, f);
    return r;
}

namespace {

TrackingSpectrum analyseSegment(std::span<const LiveSample> seg, std::size_t leftOut)
{
    if (seg.empty()) {
        TrackingSpectrum r;
        r.samplesLeftOut = leftOut;
        r.problem = "No tracking record in the sidereal system to analyse.";
        return r;
    }
    const double speed = seg.front().sidSpeed;
    // The error as the live plot computes it, against the controller's clock.
    std::vector<double> seconds(seg.size());
    for (std::size_t i = 0; i < seg.size(); ++i)
        seconds[i] = double(std::int64_t(seg[i].sidTime) - seg.front().sidTime) / speed;
    TrackingSpectrum r = analyseErrorSeries(std::move(seconds), trackingErrors(seg));
    r.sidSpeed = speed;
    r.samplesLeftOut = leftOut;
    return r;
}

// Only samples of a tracking controller show its tracking error: stopped,
// the sky runs away from the motor at the sidereal rate; a move or a guide
// pulse shifts the position on purpose.
bool tracking(const LiveSample& s) { return bandOf(s.state) == LiveBand::Tracking; }

// Whether `next` continues the tracking run of `prev`.
bool continuesTracking(const LiveSample& prev, const LiveSample& next)
{
    return tracking(prev) && tracking(next) && continuesSegment(prev, next);
}

} // namespace

TrackingSpectrum analyseTracking(std::span<const LiveSample> samples)
{
    // The longest tracking run in the sidereal system; the newest of equals.
    std::size_t bestBegin = 0, bestEnd = 0;
    for (std::size_t begin = 0; begin < samples.size();) {
        std::size_t end = begin + 1;
        while (end < samples.size() && continuesTracking(samples[end - 1], samples[end])) ++end;
        if (tracking(samples[begin]) && samples[begin].sidereal && finitePositive(samples[begin].sidSpeed) &&
            end - begin >= bestEnd - bestBegin) {
            bestBegin = begin;
            bestEnd = end;
        }
        begin = end;
    }
    return analyseSegment(samples.subspan(bestBegin, bestEnd - bestBegin), samples.size() - (bestEnd - bestBegin));
}

TrackingSpectrum analyseTracking(std::span<const RecordSample> samples, double sidSpeed)
{
    if (!finitePositive(sidSpeed)) {
        TrackingSpectrum r;
        r.samplesLeftOut = samples.size();
        r.problem = "No positive sidereal speed: the record's clock gives no time.";
        return r;
    }
    std::vector<LiveSample> live(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        LiveSample& s = live[i];
        s.sidTime = samples[i].sidTime;
        s.position = samples[i].position;
        s.state = 'T';
        s.sidSpeed = sidSpeed;
        s.sidereal = true;
        s.encoder = true;
    }
    return analyseTracking(std::span<const LiveSample>(live));
}

TrackingSpectrum analyseLiveSpan(const LiveBuffer& buffer, double spanSeconds)
{
    const std::vector<LiveSample> s = buffer.samples(buffer.spanStart(spanSeconds), buffer.size());
    return analyseLiveSpan(std::span<const LiveSample>(s));
}

TrackingSpectrum analyseLiveSpan(std::span<const LiveSample> s)
{
    if (!s.empty() && !s.back().sidereal) {
        TrackingSpectrum r;
        r.samplesLeftOut = s.size();
        r.problem = "The newest record is in the fixed reference system: its error is in steps, not arcseconds.";
        return r;
    }
    if (s.empty()) return analyseTracking(s);
    // The newest tracking run of the span.
    std::size_t end = s.size();
    while (end > 0 && !tracking(s[end - 1])) --end;
    if (end == 0) {
        TrackingSpectrum r;
        r.samplesLeftOut = s.size();
        r.problem = "The controller did not track in this span: the spectrum is of the error while it tracks.";
        return r;
    }
    std::size_t begin = end - 1;
    while (begin > 0 && continuesTracking(s[begin - 1], s[begin])) --begin;
    TrackingSpectrum r = analyseTracking(s.subspan(begin, end - begin));
    r.samplesLeftOut += s.size() - (end - begin);
    return r;
}

} // namespace analysis
