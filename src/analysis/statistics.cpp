// SPDX-License-Identifier: GPL-3.0-or-later
#include "statistics.h"

#include <algorithm>

namespace analysis {

namespace {

// Student's t, 97.5 % quantile, for 1 to 30 degrees of freedom.
constexpr double kT975[] = {12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228,
                            2.201,  2.179, 2.160, 2.145, 2.131, 2.120, 2.110, 2.101, 2.093, 2.086,
                            2.080,  2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042};

// The caller passes the mean, so the deviations are taken in a second pass over the values.
double squaredDeviations(std::span<const double> values, double m)
{
    double ss = 0;
    for (double v : values) ss += (v - m) * (v - m);
    return ss;
}

} // namespace

double mean(std::span<const double> values)
{
    if (values.empty()) return 0;
    double sum = 0;
    for (double v : values) sum += v;
    return sum / double(values.size());
}

double populationSigma(std::span<const double> values)
{
    if (values.empty()) return 0;
    // The mean is found first, then the squared deviations from it, in two passes.
    return std::sqrt(squaredDeviations(values, mean(values)) / double(values.size()));
}

std::optional<double> sampleSigma(std::span<const double> values)
{
    if (values.size() < 2) return std::nullopt;
    // Dividing by n - 1 corrects the bias of measuring deviations from the sample's own mean.
    return std::sqrt(squaredDeviations(values, mean(values)) / double(values.size() - 1));
}

void RunningMoments::add(double v)
{
    // This is Welford's update. For values 2 then 4: after 2 the mean is 2 and m2 is 0; after 4, d
    // = 2, the mean becomes 3, m2 gains 2 × 1 = 2, and σ = √(2/2) = 1.
    ++n_;
    const double d = v - mean_;
    mean_ += d / n_;
    m2_ += d * (v - mean_);
}

// With no values the deviation is 0, not a division by zero.
double RunningMoments::populationSigma() const { return n_ > 0 ? std::sqrt(m2_ / n_) : 0; }

double studentT975(int dof)
{
    if (dof < 1) return std::nan("");
    // The table starts at one degree of freedom, hence the index dof - 1.
    if (dof <= 30) return kT975[dof - 1];
    // Beyond the table: the normal quantile with the first correction term.
    return 1.959964 + 2.372 / dof;
}

Interval meanInterval(std::span<const double> values)
{
    Interval r;
    r.n = int(values.size());
    r.mean = mean(values);
    if (const std::optional<double> s = sampleSigma(values))
        r.half = studentT975(r.n - 1) * *s / std::sqrt(double(r.n));
    return r;
}

bool solveNormalEquations(std::vector<double>& m, std::vector<double>& v, std::size_t n)
{
    // Only the diagonal and lower triangle are read and overwritten; the factor L is stored there,
    // and the upper triangle is left as it was.
    for (std::size_t j = 0; j < n; ++j) {
        double d = m[j * n + j];
        for (std::size_t k = 0; k < j; ++k) d -= m[j * n + k] * m[j * n + k];
        // The pivot must exceed a threshold relative to the diagonal entry. The negated comparison
        // also rejects NaN.
        if (!(d > 1e-12 * std::max(1.0, std::abs(m[j * n + j])))) return false;
        d = std::sqrt(d);
        m[j * n + j] = d;
        for (std::size_t i = j + 1; i < n; ++i) {
            double x = m[i * n + j];
            for (std::size_t k = 0; k < j; ++k) x -= m[i * n + k] * m[j * n + k];
            m[i * n + j] = x / d;
        }
    }
    // Forward substitution solves L y = v in place.
    for (std::size_t i = 0; i < n; ++i) {
        double x = v[i];
        for (std::size_t k = 0; k < i; ++k) x -= m[i * n + k] * v[k];
        v[i] = x / m[i * n + i];
    }
    // Back substitution solves Lᵀ x = y, reading L's column as the transpose's row. `i-- > 0`
    // counts an unsigned index down to 0.
    for (std::size_t i = n; i-- > 0;) {
        double x = v[i];
        for (std::size_t k = i + 1; k < n; ++k) x -= m[k * n + i] * v[k];
        v[i] = x / m[i * n + i];
    }
    return true;
}

std::optional<std::vector<double>> leastSquares(const std::vector<std::vector<double>>& columns,
                                                std::span<const double> y, std::span<const double> weights)
{
    const std::size_t n = columns.size();
    std::vector<double> m(n * n), v(n);
    // Each column must hold at least y.size() points.
    for (std::size_t i = 0; i < y.size(); ++i) {
        // Points beyond the end of `weights` weigh 1, so an empty span gives an unweighted fit.
        const double w = i < weights.size() ? weights[i] : 1.0;
        for (std::size_t a = 0; a < n; ++a) {
            for (std::size_t b = 0; b < n; ++b) m[a * n + b] += w * columns[a][i] * columns[b][i];
            v[a] += w * columns[a][i] * y[i];
        }
    }
    if (!solveNormalEquations(m, v, n)) return std::nullopt;
    return v;
}

} // namespace analysis
