#include "PictureClock.h"

namespace {

// More pictures lost in a row than a loaded recorder loses: the clock was set forward.
constexpr double kJumpIntervals = 4;

}  // namespace

bool PictureClock::IsJump(std::int64_t stepMs) const {
    return static_cast<double>(stepMs) > kJumpIntervals * m_intervalMs;
}
