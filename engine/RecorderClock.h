// The recorder's clock: milliseconds in a signed 32-bit counter, which wraps from INT32_MAX to INT32_MIN.
#pragma once

#include <cstdint>

// A recorder stamps its audio frames to within this much of where the samples before them end; a frame
// stamped later follows a hole (sound lost, or the clock set forward). Smaller differences are left alone,
// so that they never add up.
inline constexpr std::int64_t kAudioJitterMs = 50;

// later - earlier on the wrapping clock, taken modulo 2^32: right while the two lie within 2^31 ms (24.8
// days) of each other, whichever side of the wrap they are on.
constexpr std::int32_t ClockDifferenceMs(std::int32_t later, std::int32_t earlier) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(later) - static_cast<std::uint32_t>(earlier));
}
