// The index of a recording that the file-information functions answer from: a pass over the record
// headers that skips the payloads.
#pragma once

#include <atomic>
#include <cstdint>

namespace mivra {

struct FileIndex {
    // The first video record with a picture, at the size pictures are delivered (half height doubled).
    int32_t width = 0;
    int32_t height = 0;
    uint32_t videoFrames = 0;
    // From the earliest record's time to the latest record's end on the recorder's clock, whose
    // wrap-around is followed from record to record. A record ends after its own length: audio after its
    // samples at 8000 Hz, a picture after the interval from the picture before it (the first one after
    // the nominal interval, when the rate is known).
    uint32_t durationMs = 0;
    // Pictures per second over the video records' span; 0 for fewer than two or a span of 0.
    float measuredRate = 0;
};

// Scans the whole records from `begin` up to `fileSize` of the open file `fd` with pread, which leaves
// the descriptor's offset alone. A damaged record, a cut-off tail or a failed read ends the scan: the
// index holds the records before it. Returns false, with the index incomplete, once `quit` is set.
bool ScanIndex(int fd, int64_t begin, int64_t fileSize, float headerRate, const std::atomic<bool>& quit,
               FileIndex& index);

}  // namespace mivra
