// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The statistics every figure of the tool is made with: the tracking test,
// the live plot, the spectrum, the tuner's runaway watch and its intervals.
// Population and sample deviations are named apart: a tracking record's σ
// describes the record (population), a σ over repeated runs estimates the
// runs' spread (sample, n - 1).

#include <cmath>
#include <optional>
#include <span>
#include <vector>

namespace analysis {

// A figure that can scale or divide: finite and above zero.
inline bool finitePositive(double v) { return std::isfinite(v) && v > 0; }

// Arithmetic mean; 0 for no values.
double mean(std::span<const double> values);
// Root of the mean squared deviation from the mean (divides by n); 0 for
// fewer than one value.
double populationSigma(std::span<const double> values);
// The deviation estimated from a sample (divides by n - 1); empty for fewer
// than two values.
std::optional<double> sampleSigma(std::span<const double> values);

// Mean and deviation kept up to date value by value (Welford), for a watch
// that must judge each value as it comes without keeping them.
class RunningMoments {
public:
    void add(double v);
    int count() const { return n_; }
    double mean() const { return mean_; }
    double populationSigma() const;

private:
    int n_ = 0;
    double mean_ = 0, m2_ = 0;
};

// Mean of a figure over repeated runs, and the half-width of its two-sided
// 95 % interval by Student's t over the runs (none for a single run).
struct Interval {
    int n = 0;
    double mean = 0;
    std::optional<double> half;
    bool contains(double v) const { return half && v >= mean - *half && v <= mean + *half; }
};
Interval meanInterval(std::span<const double> values);
// The 97.5 % quantile of Student's t with `dof` degrees of freedom (dof >= 1).
double studentT975(int dof);

// Solves the symmetric positive definite system m x = v (n × n, row-major),
// as least squares' normal equations make it, by Cholesky. `m` is
// overwritten with the factor and `v` with the solution; false when the
// system is singular (the columns are not independent).
bool solveNormalEquations(std::vector<double>& m, std::vector<double>& v, std::size_t n);

// The coefficients of the columns that best fit y by least squares,
// weighted; empty when the columns are not independent over the points.
// `columns[j][i]` is column j at point i.
std::optional<std::vector<double>> leastSquares(const std::vector<std::vector<double>>& columns,
                                                std::span<const double> y, std::span<const double> weights);

} // namespace analysis
