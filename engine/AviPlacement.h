// Where the AVI writer puts each picture and each sound. AVI has no time on its chunks: a reader plays
// chunk k of the video at k pictures of the stated rate and sample n of the sound at n / 8000 s, so a
// frame's position in its stream is its time. This is the arithmetic of those positions, from the times
// of the output's timeline alone, so that it can be checked without writing a file.
#pragma once

#include <cstdint>
#include <optional>

#include "CommonGaps.h"
#include "PictureClock.h"
#include "SoundClock.h"
#include "VideoRate.h"

// Made once the probe has ended (the caller's thread), then asked by the library's thread while the file
// plays. Keeps pointers to the clock and the spans, which must outlive it.
class AviPlacement {
  public:
    AviPlacement() = default;
    // `firstVideoMs`, `firstAudioMs`: the first picture and sound on the output's timeline, none for a
    // stream the AVI does not have.
    AviPlacement(const PictureClock& pictures, const SoundClock& sound, const CommonGaps& gaps,
                 std::optional<std::int64_t> firstVideoMs, std::optional<std::int64_t> firstAudioMs);

    // The rate the AVI states for its pictures: the picture clock's, measured on the stamps, counted in
    // seconds of the sound's clock, which is the one a reader plays the sound by.
    static VideoRate StatedRate(const PictureClock& pictures, const SoundClock& sound);

    // Empty pictures before the first picture and samples of silence before the first sound: what moves
    // the later stream to its place against the other.
    std::int64_t LeadPictures() const { return m_nLeadPictures; }
    std::int64_t LeadSilence() const { return m_nLeadSilence; }

    // The chunk of the picture at `time`, `next` being the next chunk not yet written (never less: the
    // chunks before it are empty pictures), `following` the time of the picture after it, if any, `count`
    // the picture's among all from the first one, where known. Without sound there is nothing to keep the
    // pictures with: the next chunk.
    std::int64_t PictureChunk(std::int64_t time, std::int64_t next,
                              std::optional<std::int64_t> following = std::nullopt,
                              std::optional<std::size_t> count = std::nullopt) const;
    // The sample the sound frame at `time` starts at, and the silence to write before it when `written`
    // samples are (none without pictures, and none for less than the recorder's jitter).
    std::int64_t SoundSample(std::int64_t time) const;
    std::int64_t SilenceBefore(std::int64_t time, std::int64_t written) const;
    // The most samples a sound may start after where the samples before it end without silence before it:
    // the recorder's jitter.
    std::int64_t JitterSamples() const;

  private:
    // Where the picture at `time` plays, in chunks (fractional), by its own time; and the chunk it takes
    // when no picture before it is in the way.
    double ChunkOfTime(std::int64_t time) const;
    // `count`: the picture's among all from the first, where known (PictureClock::SlotOfPicture).
    std::int64_t FreeChunk(std::int64_t time, std::optional<std::size_t> count) const;

    const PictureClock* m_pPictures = nullptr;
    const CommonGaps* m_pGaps = nullptr;
    bool m_bVideo = false;
    bool m_bAudio = false;
    std::int64_t m_nFirstVideoMs = 0;
    double m_fSamplesPerMs = 8;
    // How far from its time the model may place a picture: half an interval, and the recording's jitter
    // up to one.
    double m_fBoundMs = 0;
    // Where each stream starts on the timeline without the spans left out: the grid point of the first
    // picture and the first sound's time; and the chunk and sample that play them.
    double m_fVideoStartMs = 0;
    double m_fAudioStartMs = 0;
    std::int64_t m_nLeadPictures = 0;
    std::int64_t m_nLeadSilence = 0;
};
