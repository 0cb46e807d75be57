#include "VideoRate.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "RecorderClock.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace {

constexpr int kMaxTerm = 65535;
// The recorder's clock counts ms: no rate above a picture a ms is one it recorded.
constexpr double kMaxPicturesPerSecond = 1000;
// What recorders make: from a picture every ten seconds to 240 a second. A rate outside is a damaged
// header or a clock that cannot be measured; 25 (PAL) is taken then.
constexpr double kSlowestRecorderFps = 0.1;
constexpr double kFastestRecorderFps = 240;
constexpr std::uint32_t kDefaultPicturesPerSecond = 25;
// The typical step is one that this share of the steps forward is not longer than; a step more than
// kJumpFactor times as long is a jump of the clock or pictures lost. Pictures in pairs (5 and 75 ms apart)
// or bursts keep their long step as the typical one.
constexpr double kTypicalQuantile = 0.9;
constexpr double kJumpFactor = 4;
// How many pictures from the first place the grid at the start.
constexpr std::size_t kPicturesPlacingTheGrid = 50;

// Sums of a least-squares line, kept as Welford's running means and co-moments, which stay exact over
// hours of ms; pooled over runs, they give the one slope that fits every run.
struct LineFit {
    std::int64_t count = 0;
    std::int64_t runs = 0;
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
    void Pool(const LineFit& run) {
        count += run.count;
        runs += 1;
        sxx += run.sxx;
        sxy += run.sxy;
        syy += run.syy;
    }
};

// The rates that recorders and cameras run at: whole and half pictures a second, the PAL rate's quarter
// and eighth, and the NTSC rates (n * 1000/1001).
std::vector<VideoRate> KnownRates() {
    std::vector<VideoRate> rates;
    for (std::uint32_t halves = 1; halves <= 240; ++halves) {
        rates.push_back(halves % 2 == 0 ? VideoRate{halves / 2, 1} : VideoRate{halves, 2});
    }
    rates.push_back({25, 4});
    rates.push_back({25, 8});
    for (std::uint32_t n : {7500u, 15000u, 24000u, 30000u, 48000u, 60000u}) {
        rates.push_back({n, 1001});
    }
    return rates;
}

double PerSecond(const VideoRate& r) { return static_cast<double>(r.rate) / r.scale; }

}  // namespace

std::optional<VideoRate> RateOfPicturesPerSecond(double fps, double tolerance) {
    if (!(fps > 0) || std::isinf(fps)) {
        return std::nullopt;
    }
    static const std::vector<VideoRate> known = KnownRates();
    const VideoRate* nearest = nullptr;
    for (const VideoRate& r : known) {
        if (nearest == nullptr || std::abs(PerSecond(r) - fps) < std::abs(PerSecond(*nearest) - fps)) {
            nearest = &r;
        }
    }
    if (std::abs(PerSecond(*nearest) - fps) <= tolerance * fps) {
        return *nearest;
    }
    const double bounded = std::fmin(std::fmax(fps, 1.0 / kMaxTerm), kMaxPicturesPerSecond);
    const AVRational q = av_d2q(bounded, kMaxTerm);
    return VideoRate{static_cast<std::uint32_t>(q.num), static_cast<std::uint32_t>(q.den)};
}

void VideoRateMeter::AddPicture(std::int32_t timestamp) {
    if (m_last) {
        m_steps.push_back(ClockDifferenceMs(timestamp, *m_last));
    }
    m_last = timestamp;
}

std::optional<MeasuredRate> VideoRateMeter::Measure() const {
    // The typical step: one that most steps are not longer than, bursts and jitter included.
    std::vector<std::int32_t> forward;
    std::copy_if(m_steps.begin(), m_steps.end(), std::back_inserter(forward),
                 [](std::int32_t s) { return s > 0; });
    if (forward.empty()) {
        return std::nullopt;
    }
    const auto at = forward.begin() + static_cast<std::ptrdiff_t>(kTypicalQuantile * (forward.size() - 1));
    std::nth_element(forward.begin(), at, forward.end());
    const double typical = *at;
    const auto isJump = [typical](std::int32_t step) {
        return step < -typical || step > kJumpFactor * typical;
    };

    // Least squares of time against picture number within each run, pooled over the runs: one slope.
    LineFit pooled;
    LineFit run;
    std::int64_t runTime = 0;
    run.Add(0, 0);
    for (const std::int32_t step : m_steps) {
        if (isJump(step)) {
            pooled.Pool(run);
            run = LineFit{};
            runTime = 0;
        } else {
            runTime += step;
        }
        run.Add(static_cast<double>(run.count), static_cast<double>(runTime));
    }
    pooled.Pool(run);
    if (!(pooled.sxx > 0) || !(pooled.sxy > 0)) {
        return std::nullopt;
    }
    const double intervalMs = pooled.sxy / pooled.sxx;
    // How well the pictures fix the slope: its standard error from the scatter about the line, and the
    // whole-ms stamps, which place the ends of the steps kept to 1 ms.
    const std::int64_t stepsKept = pooled.count - pooled.runs;
    const std::int64_t freedom = pooled.count - pooled.runs - 1;
    const double scatter = freedom > 0 ? std::max(pooled.syy - intervalMs * pooled.sxy, 0.0) / freedom : 0.0;
    const double uncertaintyMs = 3 * std::sqrt(scatter / pooled.sxx) + 1.0 / static_cast<double>(stepsKept);
    const auto rate = RateOfPicturesPerSecond(1000.0 / intervalMs, uncertaintyMs / intervalMs);
    if (!rate) {
        return std::nullopt;
    }

    // The grid's place near the start: the mean distance of the first pictures from the line through the
    // first one, at most one interval (a rate that changed later in the file says nothing of the start).
    double offset = 0;
    std::int64_t time = 0;
    std::size_t counted = 1;
    for (std::size_t i = 0; i < m_steps.size() && counted < kPicturesPlacingTheGrid; ++i, ++counted) {
        if (isJump(m_steps[i])) {
            break;
        }
        time += m_steps[i];
        offset += static_cast<double>(time) - intervalMs * static_cast<double>(counted);
    }
    offset /= static_cast<double>(counted);
    offset = std::clamp(offset, -intervalMs, intervalMs);
    return MeasuredRate{*rate, offset};
}

double IntervalMs(const VideoRate& rate) { return 1000.0 * rate.scale / rate.rate; }

VideoRate ChooseVideoRate(const std::optional<VideoRate>& measured, float headerFps) {
    const auto recorded = [](double fps) { return fps >= kSlowestRecorderFps && fps <= kFastestRecorderFps; };
    if (measured && recorded(PerSecond(*measured))) {
        return *measured;
    }
    // The header's rate is what the recorder declared, not always what it recorded.
    constexpr double kHeaderRateTolerance = 1e-5;  // a float's 29.97 is 30000/1001
    if (recorded(headerFps)) {
        if (const auto declared = RateOfPicturesPerSecond(headerFps, kHeaderRateTolerance)) {
            return *declared;
        }
    }
    return VideoRate{kDefaultPicturesPerSecond, 1};
}
