#include "SoundClock.h"

void SoundClockMeter::AddSound(std::int64_t /*time*/, std::uint32_t /*samples*/) {}

SoundClock SoundClockMeter::Measure() const { return SoundClock{}; }
