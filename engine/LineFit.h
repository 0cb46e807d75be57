// A least-squares line fitted as its points come, for the clocks the probe measures.
#pragma once

#include <cstdint>

// Sums of a least-squares line, kept as Welford's running means and co-moments, which stay exact over hours
// of ms; pooled over runs, they give the one slope that fits every run, each with an offset of its own.
struct LineFit {
    std::int64_t count = 0;
    std::int64_t runs = 0;  // the runs pooled
    double meanX = 0;
    double meanY = 0;
    double sxx = 0;
    double sxy = 0;
    double syy = 0;

    void Add(double x, double y) {
        ++count;
        const double dx = x - meanX;
        const double dy = y - meanY;
        meanX += dx / static_cast<double>(count);
        meanY += dy / static_cast<double>(count);
        sxx += dx * (x - meanX);
        sxy += dx * (y - meanY);
        syy += dy * (y - meanY);
    }
    // Adds a run's co-moments; the means stay this fit's own.
    void Pool(const LineFit& run) {
        count += run.count;
        runs += 1;
        sxx += run.sxx;
        sxy += run.sxy;
        syy += run.syy;
    }
};
