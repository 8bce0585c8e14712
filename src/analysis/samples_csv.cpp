// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/samples_csv.h"

#include <charconv>
#include <cmath>

#include "analysis/graph.h"
#include "settings/atomic_file.h"

namespace analysis {

std::string csvNumber(double v)
{
    // An infinite or NaN value leaves an empty field.
    if (!std::isfinite(v)) return {};
    // -0.0 compares equal to 0, and this assignment makes it +0.
    if (v == 0) v = 0; // no "-0"
    char buf[32];
    // std::to_chars without a precision gives the shortest text that reads back exactly, with a
    // point whatever the locale; 32 characters hold any double.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string samplesCsv(const FinishedRun& run)
{
    std::string out(kSamplesCsvHeader);
    out += '\n';
    const int last = int(run.sid.size()) - 1;
    // Only the samples the curves drew, from the origin to the last, each giving its index into
    // the buffers.
    for (const CurveSample& c : curveSamples(run.sid, run.err, last, run.origins, run.timeScale)) {
        const auto i = std::size_t(c.index);
        out += csvNumber((run.sid[i] - run.origins.initialSid) / run.sidSpeed);
        out += ',';
        out += csvNumber(run.sid[i]);
        out += ',';
        // A position buffer shorter than the sidereal one leaves the field empty.
        out += i < run.pos.size() ? csvNumber(run.pos[i]) : std::string();
        out += ',';
        if (run.errorColumn) out += csvNumber(run.err[i] / kPixelsPerArcsec);
        out += ',';
        // "1" only when the graph computed statistics and this sample entered them.
        out += c.inStats && run.statistics ? '1' : '0';
        out += '\n';
    }
    return out;
}

void writeSamplesCsv(const std::string& path, const FinishedRun& run)
{
    settings::writeFileAtomically(path, samplesCsv(run));
}

} // namespace analysis
