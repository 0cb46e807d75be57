#include "VideoRate.h"

#include <cmath>
#include <vector>

#include "RecorderClock.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace {

constexpr int kMaxTerm = 65535;
// The recorder's clock counts ms: no rate above a picture a ms is one it recorded.
constexpr double kMaxPicturesPerSecond = 1000;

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
        const std::int64_t step = ClockDifferenceMs(timestamp, *m_last);
        if (step > 0 && (m_intervalMs == 0 || step <= 2 * m_intervalMs)) {
            m_intervalMs = step;
            m_totalMs += step;
            ++m_steps;
        }
    }
    m_last = timestamp;
}

std::optional<VideoRate> VideoRateMeter::Rate() const {
    if (m_steps == 0) {
        return std::nullopt;
    }
    // The first and the last timestamp are each whole ms: the mean is known to 2 ms over the time measured.
    const double fps = 1000.0 * static_cast<double>(m_steps) / static_cast<double>(m_totalMs);
    return RateOfPicturesPerSecond(fps, 2.0 / static_cast<double>(m_totalMs));
}
