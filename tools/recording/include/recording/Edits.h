// Changes to a recording that a pattern alone does not give: the irregular and damaged recordings that the
// converter has to cope with. Each throws std::invalid_argument when the recording cannot take the change.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "recording/Recording.h"

namespace recording {

// A recording that begins in the middle of a group of pictures: the start is cut so that `count` non-key
// video frames come before the first key frame left, which is the recording's second key frame. Audio
// before the first video frame left goes too; timestamps stay as they were.
void StartWithNonKeyFrames(Recording& rec, int count);

// A jump in the recorder's clock: every frame from `atSeconds` after the first frame's timestamp on gets
// `gapMs` more (a negative gap makes the timestamps go back), wrapping past INT32_MAX as the clock does.
void InsertGap(Recording& rec, int gapMs, double atSeconds);

// A recorder clock that runs slow or fast against its camera and its sound: every frame's timestamp moves
// from the first frame's to `factor` times its distance from it, rounded to the ms (0.999: a recording of
// 10 minutes stamped over 599.4 s). The factor must be above 0, and the distances stay within the clock's.
void ScaleStamps(Recording& rec, double factor);

// Frames the recorder lost while the other stream went on: the frames of one kind whose timestamps lie
// from `fromSeconds` to before `toSeconds` after the first frame's are left out; the rest keep their times.
enum class LostFrames { Audio, Pictures, NonKeyPictures };
void LoseFrames(Recording& rec, LostFrames kind, double fromSeconds, double toSeconds);

// A recorder clock off its grid: the n-th video frame's timestamp (n from 0) moves by offsetMs(n).
void OffsetPictures(Recording& rec, const std::function<int(size_t n)>& offsetMs);

// OffsetPictures by a random whole number of ms from -maxMs to maxMs a picture, the same for the same seed.
void JitterPictures(Recording& rec, int maxMs, uint32_t seed);

// Neighbours stamped out of order: the video frame `pictureIndex` (from 0) is stamped `msBefore` ms (at
// least 1) before the video frame before it; every other frame keeps its timestamp and its place.
void StampBeforePredecessor(Recording& rec, size_t pictureIndex, int msBefore);

// The picture size changes: the video frames from `atSeconds` after the first frame's timestamp on are
// replaced by a pattern of width x height, starting with a key frame and with key frames as far apart as
// the recording's first two, in the recording's video codec. Timestamps, codec codes and flags stay.
void ChangePictureSize(Recording& rec, int width, int height, double atSeconds);

// The sound stored after all the pictures, as a recorder that writes each stream's records in one block:
// the same frames and times, only their order in the file changes.
void StoreAudioLast(Recording& rec);

// Inserts one record of frame type 6 (neither audio nor video) after the middle record, with the
// timestamp of the record before it. Returns its index.
size_t InsertType6Frame(Recording& rec);

// Cuts the last `bytes` bytes off a recording file, which must all lie in its last record (as a recorder
// that loses power leaves it).
void CutTail(const std::filesystem::path& file, uint64_t bytes);

}  // namespace recording
