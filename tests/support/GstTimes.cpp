#include "GstTimes.h"

#include <sstream>
#include <vector>

#include "RunCommand.h"

namespace kxtest {

std::string RecordGstreamerPlayback(const std::filesystem::path& file, const std::string& demuxer, bool video,
                                    bool audio, const std::filesystem::path& record) {
    std::string pipeline = "filesrc location=" + file.string() + " ! " + demuxer + " name=d";
    if (video) {
        pipeline +=
            " d.video_0 ! queue ! decodebin ! videoconvert ! videoscale ! video/x-raw,format=I420,width=16,"
            "height=16 ! identity single-segment=true ! queue ! m.";
    }
    if (audio) {
        pipeline +=
            " d.audio_0 ! queue ! decodebin ! audioconvert ! audioresample ! "
            "audio/x-raw,format=S16LE,rate=8000,channels=1 ! identity single-segment=true ! queue ! m.";
    }
    pipeline += " matroskamux name=m ! filesink location=" + record.string();
    // One argument a word: gst-launch-1.0 quotes an argument that holds spaces as one value.
    std::vector<std::string> argv = {"gst-launch-1.0", "-q"};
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
