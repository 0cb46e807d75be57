// The recorder's clock: milliseconds in a signed 32-bit counter, which wraps from INT32_MAX to INT32_MIN.
#pragma once

#include <cstdint>

// later - earlier on the wrapping clock, taken modulo 2^32: right while the two lie within 2^31 ms (24.8
// days) of each other, whichever side of the wrap they are on.
constexpr std::int32_t ClockDifferenceMs(std::int32_t later, std::int32_t earlier) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(later) - static_cast<std::uint32_t>(earlier));
}
