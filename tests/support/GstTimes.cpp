#include "GstTimes.h"

#include <sstream>
#include <vector>

#include "RunCommand.h"

namespace kxtest {

namespace {

// A queue that holds whatever it is given, with the links on both sides: the muxer takes the two streams
// in time order, and a file whose streams lie far apart in it (one ahead of the other by seconds) would fill
// a bounded queue and stop.
constexpr const char* kQueue = " ! queue max-size-buffers=0 max-size-bytes=0 max-size-time=0 ! ";
// Seconds after which a playback that has not ended counts as hung.
constexpr const char* kPlaybackLimit = "300";

}  // namespace

std::string RecordGstreamerPlayback(const std::filesystem::path& file, const std::string& demuxer, bool video,
                                    bool audio, const std::filesystem::path& record) {
    std::string pipeline = "filesrc location=" + file.string() + " ! " + demuxer + " name=d";
    if (video) {
        pipeline += std::string(" d.video_0") + kQueue +
                    "decodebin ! videoconvert ! videoscale ! video/x-raw,format=I420,width=16,height=16 ! "
                    "identity single-segment=true" +
                    kQueue + "m.";
    }
    if (audio) {
        pipeline +=
            std::string(" d.audio_0") + kQueue +
            "decodebin ! audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=8000,channels=1 ! "
            "identity single-segment=true" +
            kQueue + "m.";
    }
    pipeline += " matroskamux name=m ! filesink location=" + record.string();
    // One argument a word: gst-launch-1.0 quotes an argument that holds spaces as one value.
    std::vector<std::string> argv = {"timeout", kPlaybackLimit, "gst-launch-1.0", "-q"};
    std::istringstream words(pipeline);
    for (std::string word; words >> word;) {
        argv.push_back(word);
    }
    const CommandResult r = RunCommand(argv);
    if (r.exitCode != 0) {
        return "gst-launch-1.0 ended with exit code " + std::to_string(r.exitCode) + ": " + r.out + r.err;
    }
    return r.err;
}

}  // namespace kxtest
