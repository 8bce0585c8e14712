// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/live_work.h"

namespace analysis {

// Copies the records from the start of the last `spanSeconds` to the end of the buffer, so the
// worker reads its own copy while the buffer keeps growing; `recordStart` is taken from the
// buffer's first record, not the span's.
LiveJob liveJob(const LiveBuffer& buffer, double spanSeconds, bool spectrum, int columns,
                const CalculatorFields& fields)
{
    LiveJob job;
    job.spectrum = spectrum;
    job.records = buffer.records(buffer.spanStart(spanSeconds), buffer.size());
    // An empty buffer leaves `recordStart` at 0 and the records empty.
    if (!buffer.empty()) job.recordStart = buffer[0].seconds;
    job.spanSeconds = spanSeconds;
    job.columns = columns;
    job.fields = fields;
    return job;
}

namespace {

void makeCurves(const LiveJob& job, LiveResult& r)
{
    r.view = liveView(job.records, job.spanSeconds, job.recordStart);
    const LiveView& v = r.view;
    // A record shorter than the span fills it from the left.
    const double from = v.samples ? v.from : 0, to = from + job.spanSeconds;
    r.error = thinCurve(v.keys, v.error, from, to, job.columns);
    r.position = thinCurve(v.keys, v.position, from, to, job.columns);
    r.speed = thinCurve(v.keys, v.speed, from, to, job.columns);
}

void makeSpectrum(const LiveJob& job, LiveResult& r)
{
    std::vector<LiveSample> samples(job.records.size());
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = job.records[i].sample;
    r.analysed = analyseLiveSpan(samples);
    std::string note;
    // The analysis's own problem text stands alone: no drive train is asked for, and the chart
    // gets an empty note.
    if (r.analysed.problem.empty()) {
        const CalculatorFields& f = job.fields;
        const CalculatorTrain train =
            driveTrainFromDcCalculator(f.teethNum, f.teethAdv, f.reductor, f.gears, f.counts, r.analysed.sidSpeed);
        // Only a usable train names the components, but its note reaches the chart either way.
        if (train.usable) nameComponents(r.analysed, train.train);
        note = train.note;
    }
    r.chart = spectrumChart(r.analysed, job.columns, note);
}

} // namespace

LiveResult runLiveJob(const LiveJob& job)
{
    LiveResult r;
    r.spectrum = job.spectrum;
    // Only the half of the result that matches the view is filled; the other keeps its defaults.
    if (job.spectrum)
        makeSpectrum(job, r);
    else
        makeCurves(job, r);
    return r;
}

} // namespace analysis
