#include "VideoRate.h"

#include <algorithm>
#include <cmath>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

namespace {

constexpr int kMaxTerm = 65535;
// The recorder's clock counts ms: no rate above a picture a ms is one it recorded.
constexpr double kMaxPicturesPerSecond = 1000;
// What recorders make: up to 240 pictures a second, and as slow as a time-lapse recorder goes (a picture a
// day is stated as the slowest rate 16 bits hold). A header declares from a picture every ten seconds: below
// that it is damaged. 25 (PAL) is taken when neither gives a rate.
constexpr double kFastestRecorderFps = 240;
constexpr double kSlowestHeaderFps = 0.1;
constexpr std::uint32_t kDefaultPicturesPerSecond = 25;

std::vector<VideoRate> ListKnownRates() {
    std::vector<VideoRate> rates;
    for (std::uint32_t halves = 1; halves <= 240; ++halves) {
        rates.push_back(halves % 2 == 0 ? VideoRate{halves / 2, 1} : VideoRate{halves, 2});
    }
    rates.push_back({25, 4});
    rates.push_back({25, 8});
    for (std::uint32_t n : {7500u, 15000u, 24000u, 30000u, 48000u, 60000u}) {
        rates.push_back({n, 1001});
    }
    std::sort(rates.begin(), rates.end(), [](const VideoRate& a, const VideoRate& b) {
        return PicturesPerSecond(a) < PicturesPerSecond(b);
    });
    return rates;
}

}  // namespace

const std::vector<VideoRate>& KnownRates() {
    static const std::vector<VideoRate> known = ListKnownRates();
    return known;
}

std::optional<VideoRate> RateOfPicturesPerSecond(double fps, double tolerance) {
    if (!(fps > 0) || std::isinf(fps)) {
        return std::nullopt;
    }
    const VideoRate* nearest = nullptr;
    for (const VideoRate& r : KnownRates()) {
        if (nearest == nullptr ||
            std::abs(PicturesPerSecond(r) - fps) < std::abs(PicturesPerSecond(*nearest) - fps)) {
            nearest = &r;
        }
    }
    if (std::abs(PicturesPerSecond(*nearest) - fps) <= tolerance * fps) {
        return *nearest;
    }
    const double bounded = std::fmin(std::fmax(fps, 1.0 / kMaxTerm), kMaxPicturesPerSecond);
    const AVRational q = av_d2q(bounded, kMaxTerm);
    return VideoRate{static_cast<std::uint32_t>(q.num), static_cast<std::uint32_t>(q.den)};
}

double IntervalMs(const VideoRate& rate) { return 1000.0 * rate.scale / rate.rate; }

double PicturesPerSecond(const VideoRate& rate) { return static_cast<double>(rate.rate) / rate.scale; }

VideoRate ChooseVideoRate(const std::optional<VideoRate>& measured, float headerFps) {
    if (measured && measured->rate > 0 && measured->scale > 0 &&
        PicturesPerSecond(*measured) <= kFastestRecorderFps) {
        return *measured;
    }
    // The header's rate is what the recorder declared, not always what it recorded.
    constexpr double kHeaderRateTolerance = 1e-5;  // a float's 29.97 is 30000/1001
    if (headerFps >= kSlowestHeaderFps && headerFps <= kFastestRecorderFps) {
        if (const auto declared = RateOfPicturesPerSecond(headerFps, kHeaderRateTolerance)) {
            return *declared;
        }
    }
    return VideoRate{kDefaultPicturesPerSecond, 1};
}
