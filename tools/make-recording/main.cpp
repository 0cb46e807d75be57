// make-recording: writes a recording in the playback library's format, synthetic or from a media file.
#include <exception>
#include <iostream>

#include "ToolOptions.h"
#include "recording/Edits.h"
#include "recording/Recording.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Key frames are type 2 and are also counted among the video frames (types 2 to 5); a type 6
// record falls in none of the three counts.
void Summarise(const std::filesystem::path& path, const recording::Recording& rec) {
    int video = 0;
    int keys = 0;
    int audio = 0;
    for (const recording::Frame& f : rec.frames) {
        video += f.isVideo();
        keys += f.type == 2;
        audio += f.type == 1;
    }
    std::cout << path.string() << ": " << video << " video frames (" << keys << " key frames), " << audio
              << " audio frames, header frame rate " << rec.frameRate << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    // The encoders' statistics are noise here; errors still show.
    av_log_set_level(AV_LOG_ERROR);
    try {
        // argv + 1 skips the program name, so ParseToolOptions sees only the user's arguments.
        const ToolOptions opt = ParseToolOptions({argv + 1, argv + argc});
        if (opt.help) {
            std::cout << HelpText();
            return 0;
        }
        // Only one source is used: with --from, opt.pattern is ignored, and without it,
        // opt.fromMedia is ignored.
        recording::Recording rec =
            opt.media ? recording::FromMedia(*opt.media, opt.fromMedia) : recording::MakePattern(opt.pattern);
        // The order matters: the size change, gap, scale, jitter and loss measure their times from
        // the first frame before StartWithNonKeyFrames cuts the start, and StoreAudioLast reorders
        // only after every timestamp edit.
        if (opt.sizeChange) {
            recording::ChangePictureSize(rec, opt.sizeChange->width, opt.sizeChange->height,
                                         opt.sizeChange->atSeconds);
        }
        if (opt.stampScale) {
            recording::ScaleStamps(rec, *opt.stampScale);
        }
        if (opt.gap) {
            recording::InsertGap(rec, opt.gap->ms, opt.gap->atSeconds);
        }
        if (opt.jitter) {
            recording::JitterPictures(rec, opt.jitter->maxMs, opt.jitter->seed);
        }
        if (opt.stampBack) {
            recording::StampBeforePredecessor(rec, opt.stampBack->picture, opt.stampBack->ms);
        }
        if (opt.lost) {
            recording::LoseFrames(rec, opt.lost->kind, opt.lost->fromSeconds, opt.lost->toSeconds);
        }
        if (opt.leadVideoFrames > 0) {
            recording::StartWithNonKeyFrames(rec, opt.leadVideoFrames);
        }
        if (opt.type6Frame) {
            recording::InsertType6Frame(rec);
        }
        if (opt.audioLast) {
            recording::StoreAudioLast(rec);
        }
        recording::WriteRecording(opt.output, rec);
        // CutTail works on the file, so it must come after WriteRecording; rec still holds the
        // last record whole, so the summary counts it.
        if (opt.cutTail > 0) {
            recording::CutTail(opt.output, opt.cutTail);
        }
        Summarise(opt.output, rec);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "make-recording: " << e.what() << "\n(make-recording --help shows the usage)\n";
        return 1;
    }
}
