#include "AviPlacement.h"

#include <algorithm>
#include <cmath>

#include "RecorderClock.h"

namespace {

constexpr double kAviSampleRate = 8000;  // what the AVI's sound stream states
// A recorder's streams start within seconds of each other. Further apart, its clock was set between them,
// and the file would fill with nothing (days of silence or empty pictures): the later stream starts this
// much after the other at the most, and what places it is no longer, whatever the rate.
constexpr double kMaxStartOffsetMs = 60'000;
// A stated rate is exact to its 16-bit terms; a rate the sound's clock moves is taken as near as they go.
constexpr double kRateTolerance = 1e-9;
// How far (in intervals) a picture stamped together with the next one may play before its time: half an
// interval, and one more that its stamp may lie after its picture.
constexpr double kStampedTogether = 1.5;

}  // namespace

VideoRate AviPlacement::StatedRate(const PictureClock& pictures, const SoundClock& sound) {
    const double samples = sound.SamplesPerSecond();
    if (sound.AgreesWithStamps() || !(samples > 0)) {
        return pictures.Rate();
    }
    // A second of the stamps lasts samples / 8000 s of the sound as the AVI plays it. A known rate within
    // the sound clock's noise is the one the camera made.
    const double fps = PicturesPerSecond(pictures.Rate()) * kAviSampleRate / samples;
    return RateOfPicturesPerSecond(fps, std::max(2 * sound.Uncertainty(), kRateTolerance))
        .value_or(pictures.Rate());
}

AviPlacement::AviPlacement(const PictureClock& pictures, const SoundClock& sound, const CommonGaps& gaps,
                           std::optional<std::int64_t> firstVideoMs, std::optional<std::int64_t> firstAudioMs)
    : m_pPictures(&pictures),
      m_pGaps(&gaps),
      m_bVideo(firstVideoMs.has_value()),
      m_bAudio(firstAudioMs.has_value()) {
    if (sound.SamplesPerSecond() > 0) {
        m_fSamplesPerMs = sound.SamplesPerSecond() / 1000;
    }
    const double interval = pictures.IntervalMs();
    m_fBoundMs = interval / 2 + std::min(pictures.JitterMs(), interval);
    if (firstVideoMs) {
        m_nFirstVideoMs = *firstVideoMs;
        m_fVideoStartMs = pictures.FirstGridMs() - static_cast<double>(gaps.Before(*firstVideoMs));
    }
    if (firstAudioMs) {
        m_fAudioStartMs = static_cast<double>(*firstAudioMs - gaps.Before(*firstAudioMs));
    }
    if (!m_bVideo || !m_bAudio) {
        return;
    }
    // A reader places a chunk by its position in its stream alone: the first picture at 0, the first sound
    // at 0, whatever the streams' start values say (FFmpeg honours a video stream's start, GStreamer does
    // not). So the later stream is moved by what comes before it in its own stream: whole empty pictures
    // before the first picture (an empty chunk is a picture's time without a picture to both), and
    // silence before the first sound for the rest, to the sample.
    const double later = std::clamp(m_fVideoStartMs - m_fAudioStartMs, -kMaxStartOffsetMs, kMaxStartOffsetMs);
    if (later > 0) {
        // The fewest pictures that last at least as long; one fewer where that would pass the bound.
        m_nLeadPictures = static_cast<std::int64_t>(std::ceil(later / interval));
        if (static_cast<double>(m_nLeadPictures) * interval > kMaxStartOffsetMs) {
            --m_nLeadPictures;
        }
    }
    const double silenceMs = static_cast<double>(m_nLeadPictures) * interval - later;
    m_nLeadSilence = std::max<std::int64_t>(std::llround(silenceMs * m_fSamplesPerMs), 0);
}

double AviPlacement::ChunkOfTime(std::int64_t time) const {
    // The first picture's grid point plays at the first chunk.
    return (static_cast<double>(time - m_pGaps->Before(time)) - m_fVideoStartMs) / m_pPictures->IntervalMs() +
           static_cast<double>(m_nLeadPictures);
}

// Each picture goes to its slot on the recorder's picture clock, so that the pictures after a hole (lost
// pictures while the sound goes on) keep their time and the hole is empty pictures. Whatever the model
// estimates, no picture plays further from its time than half an interval plus the recording's jitter
// (measured, at most one interval): where the model's slot is further (its rate or grid does not fit this
// stretch of the recording), the picture goes to the slot nearest its own time.
std::int64_t AviPlacement::FreeChunk(std::int64_t time, std::optional<std::size_t> count) const {
    const double interval = m_pPictures->IntervalMs();
    const double moved = static_cast<double>(m_pGaps->Before(time) - m_pGaps->Before(m_nFirstVideoMs));
    // The model's slot of the picture by its count where it is known: the model fitted the slots of all
    // the pictures at once, and tells a picture stamped late by over half an interval from one after lost
    // pictures, which its time alone cannot. By its time otherwise: where the jitter is over half an
    // interval, the earliest slot within the jitter of it.
    const double slot = count ? m_pPictures->SlotOfPicture(*count, moved) : m_pPictures->Slot(time, moved);
    const std::int64_t model = static_cast<std::int64_t>(std::llround(slot)) + m_nLeadPictures;
    const double at = ChunkOfTime(time);
    if (std::abs(static_cast<double>(model) - at) * interval > m_fBoundMs) {
        return std::llround(at);
    }
    return model;
}

// A chunk never goes back: a picture whose slot is taken goes to the next one. A picture stamped together
// with the one after it (a pair or burst, neighbours stamped swapped, a first picture stamped late) would
// take the slot that one needs and push every picture after it a slot late: it takes the free slot before,
// which is no further from its time than half an interval plus one, as far as a stamp lies from its picture.
std::int64_t AviPlacement::PictureChunk(std::int64_t time, std::int64_t next,
                                        std::optional<std::int64_t> following,
                                        std::optional<std::size_t> count) const {
    if (!m_bAudio || !m_bVideo) {
        return next;
    }
    const std::int64_t chunk = std::max(FreeChunk(time, count), next);
    const auto countAfter = count ? std::optional(*count + 1) : std::nullopt;
    if (following && chunk > next && FreeChunk(*following, countAfter) <= chunk &&
        ChunkOfTime(time) - static_cast<double>(chunk - 1) <= kStampedTogether) {
        return chunk - 1;
    }
    return chunk;
}

std::int64_t AviPlacement::SoundSample(std::int64_t time) const {
    const double ms = static_cast<double>(time - m_pGaps->Before(time)) - m_fAudioStartMs;
    return std::llround(ms * m_fSamplesPerMs) + m_nLeadSilence;
}

// Silence for a hole in the sound while there are pictures, when it is longer than the recorder's jitter;
// shorter differences never add up, as the samples carry on from where the frame before ended.
std::int64_t AviPlacement::SilenceBefore(std::int64_t time, std::int64_t written) const {
    if (!m_bVideo || !m_bAudio) {
        return 0;
    }
    const std::int64_t late = SoundSample(time) - written;
    return late > JitterSamples() ? late : 0;
}

std::int64_t AviPlacement::JitterSamples() const {
    return static_cast<std::int64_t>(std::floor(static_cast<double>(kAudioJitterMs) * m_fSamplesPerMs));
}
