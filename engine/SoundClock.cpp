#include "SoundClock.h"

#include <algorithm>
#include <cmath>

#include "RecorderClock.h"

namespace {

constexpr double kNominalMsPerSample = 1000.0 / SoundClock::kNominalRate;
// Cheap crystals are off by up to 1000 ppm; a rate further off is no crystal's but a damaged recording's.
constexpr double kMostOff = 0.01;
// Less sound than this within runs fixes the rate to no better than about 100 ppm, the stamps being whole
// ms: not worth following.
constexpr std::int64_t kLeastSpanSamples = 10 * 8000;
// The stamps of a frame lie up to a quarter of its length off (and whole ms): a step between two frames
// lies within half a frame and a ms of the frame before's length unless something was lost or set between.
constexpr double kStepTolerance = 0.5;
constexpr double kStampRoundingMs = 1.0;
// How many standard errors of the fitted slope count as the measurement's noise.
constexpr double kNoiseDeviations = 3;

}  // namespace

double SoundClockMeter::MsPerSample() const {
    // The runs so far, the current one too: the rate an early stretch gives keeps later steps of long
    // frames from being judged by a nominal rate a crystal's error off.
    const double sxx = m_pooled.sxx + m_run.sxx;
    const double sxy = m_pooled.sxy + m_run.sxy;
    if (m_nPooledSpan + m_nRunSamples < kLeastSpanSamples || !(sxx > 0) || !(sxy > 0)) {
        return kNominalMsPerSample;
    }
    const double slope = sxy / sxx;
    return std::abs(slope / kNominalMsPerSample - 1) <= kMostOff ? slope : kNominalMsPerSample;
}

void SoundClockMeter::EndRun() {
    if (m_run.count >= 2) {
        m_pooled.Pool(m_run);
        m_nPooledSpan += m_nRunSamples;
    }
    m_run = LineFit{};
    m_nRunSamples = 0;
    m_nRunClock = 0;
}

void SoundClockMeter::AddSound(std::int32_t timestamp, std::uint32_t samples) {
    if (samples == 0) {
        return;  // nothing to place: it neither ends a run nor adds to one
    }
    if (m_bStarted) {
        const double msPerSample = MsPerSample();
        const double length = static_cast<double>(m_nLastSamples) * msPerSample;
        const std::int32_t step = ClockDifferenceMs(timestamp, m_nLastStamp);
        if (std::abs(static_cast<double>(step) - length) > kStepTolerance * length + kStampRoundingMs) {
            EndRun();
        } else {
            m_nRunSamples += m_nLastSamples;
            m_nRunClock += step;
        }
    }
    m_run.Add(static_cast<double>(m_nRunSamples), static_cast<double>(m_nRunClock));
    m_bStarted = true;
    m_nLastStamp = timestamp;
    m_nLastSamples = samples;
}

SoundClock SoundClockMeter::Measure() const {
    SoundClockMeter all = *this;
    all.EndRun();
    const LineFit& fit = all.m_pooled;
    if (all.m_nPooledSpan < kLeastSpanSamples || !(fit.sxx > 0) || !(fit.sxy > 0)) {
        return SoundClock{};
    }
    const double slope = fit.sxy / fit.sxx;  // ms a sample
    const double off = slope / kNominalMsPerSample - 1;
    if (std::abs(off) > kMostOff) {
        return SoundClock{};
    }
    // The slope's standard error from the scatter about the lines, and the whole-ms stamps, which place the
    // ends of the runs to a ms.
    const std::int64_t freedom = fit.count - fit.runs - 1;
    const double scatter =
        freedom > 0 ? std::max(fit.syy - slope * fit.sxy, 0.0) / static_cast<double>(freedom) : 0.0;
    const double spanMs = static_cast<double>(all.m_nPooledSpan) * slope;
    const double uncertainty =
        kNoiseDeviations * std::sqrt(scatter / fit.sxx) / slope + kStampRoundingMs / spanMs;
    if (std::abs(off) <= uncertainty) {
        return SoundClock(SoundClock::kNominalRate, uncertainty);
    }
    return SoundClock(1000.0 / slope, uncertainty);
}
