/*
 * Turns the make-recording command line into a ToolOptions value and supplies its help text. Each
 * option that takes a value is dispatched through a map to a handler, and each flag through a
 * second map. The handlers parse values with small strict parsers (whole-text numbers, "AxB"
 * pairs, fractions and comma lists) and store them in ToolOptions or its PatternOptions. Every
 * option seen is remembered, so that once all arguments are read the program can check the choice
 * between --pattern and --from, the single output file, and any option given in the wrong mode.
 * Errors are thrown as std::invalid_argument.
 */
#include "ToolOptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

namespace {

// Accepts the text only if std::from_chars consumes all of it. So "12x", " 12", "+12", "-1" for an
// unsigned T, and any value outside T's range are all refused.
template <typename T>
T Number(const std::string& option, const std::string& text) {
    T value{};
    const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (err != std::errc() || end != text.data() + text.size()) {
        throw std::invalid_argument(option + ": not a number: \"" + text + "\"");
    }
    return value;
}

// "AxB" into its two parts.
std::pair<std::string, std::string> Split(const std::string& option, const std::string& text, char sep) {
    // Splits at the first separator only, so the right part may still hold more: "5@2-4@7" on '@'
    // gives "5" and "2-4@7". A leading minus in "-1-2" split on '-' leaves an empty left part,
    // which Number refuses.
    const size_t at = text.find(sep);
    if (at == std::string::npos) {
        throw std::invalid_argument(option + ": expected two values separated by '" + std::string(1, sep) +
                                    "': \"" + text + "\"");
    }
    return {text.substr(0, at), text.substr(at + 1)};
}

// "704x576" gives 704 and 576, and each part must be a whole int.
std::pair<int, int> Size(const std::string& option, const std::string& text) {
    const auto [w, h] = Split(option, text, 'x');
    return {Number<int>(option, w), Number<int>(option, h)};
}

// A rate as a number or a fraction: "1/600" is a picture every 10 minutes, which no decimal gives exactly.
double Rate(const std::string& option, const std::string& text) {
    if (text.find('/') == std::string::npos) {
        return Number<double>(option, text);
    }
    const auto [num, den] = Split(option, text, '/');
    // A zero denominator gives an infinity, or NaN for "0/0", and both are refused below. "1/600"
    // gives about 0.001667.
    const double rate = Number<double>(option, num) / Number<double>(option, den);
    if (!std::isfinite(rate)) {
        throw std::invalid_argument(option + ": not a rate: \"" + text + "\"");
    }
    return rate;
}

// "S1-S2,S3-S4": spans of seconds.
std::vector<std::pair<double, double>> Spans(const std::string& option, const std::string& text) {
    std::vector<std::pair<double, double>> spans;
    size_t begin = 0;
    // The test is <= so that the piece after the last comma is read too; begin then becomes size +
    // 1, which ends the loop. An empty text or a trailing comma yields an empty piece, which Split
    // refuses. "1-2,5-6" gives {1, 2} and {5, 6}.
    while (begin <= text.size()) {
        const size_t comma = std::min(text.find(',', begin), text.size());
        const auto [from, to] = Split(option, text.substr(begin, comma - begin), '-');
        spans.emplace_back(Number<double>(option, from), Number<double>(option, to));
        begin = comma + 1;
    }
    return spans;
}

// "S1-S2@R,S3-S4@R2": stretches of seconds at their own rates.
std::vector<recording::RateStretch> RateStretches(const std::string& option, const std::string& text) {
    std::vector<recording::RateStretch> stretches;
    size_t begin = 0;
    while (begin <= text.size()) {
        const size_t comma = std::min(text.find(',', begin), text.size());
        // Splitting on '@' before '-' keeps the rate whole: "10-20@1/2" gives seconds 10 to 20 at
        // half a picture a second.
        const auto [span, rate] = Split(option, text.substr(begin, comma - begin), '@');
        const auto [from, to] = Split(option, span, '-');
        stretches.push_back({Number<double>(option, from), Number<double>(option, to), Rate(option, rate)});
        begin = comma + 1;
    }
    return stretches;
}

// Options that shape the synthetic picture and sound, which a media file already has.
const std::set<std::string> kPatternOnly = {
    "--size",       "--rate",       "--gop",         "--video-codec", "--audio-codec",
    "--no-audio",   "--no-video",   "--byte-flag",   "--word-flag",   "--half-height",
    "--flash-beep", "--audio-lead", "--audio-spans", "--lose-random", "--rate-stretches"};

}  // namespace

ToolOptions ParseToolOptions(const std::vector<std::string>& args) {
    ToolOptions opt;
    // These two are held back and acted on after the loop, so where they appear on the line does
    // not matter.
    bool pattern = false;
    bool halfHeight = false;
    std::vector<std::string> positional;
    // Names of the options given, checked after parsing against kPatternOnly and --pcm. A repeated
    // option is stored once here, while its handler simply overwrites the earlier value.
    std::set<std::string> used;
    recording::PatternOptions& p = opt.pattern;

    using Handler = std::function<void(const std::string& name, const std::string& value)>;
    // Each handler receives the option's name to put in its error messages.
    const std::map<std::string, Handler> withValue = {
        {"--from", [&](auto&, auto& v) { opt.media = v; }},
        {"--size", [&](auto& n, auto& v) { std::tie(p.width, p.height) = Size(n, v); }},
        {"--rate", [&](auto& n, auto& v) { p.frameRate = Rate(n, v); }},
        {"--seconds",
         [&](auto& n, auto& v) {
             // One value serves both modes: the pattern's length, and the most of the input read
             // with --from.
             p.seconds = Number<double>(n, v);
             opt.fromMedia.maxSeconds = p.seconds;
         }},
        {"--gop", [&](auto& n, auto& v) { p.gop = Number<int>(n, v); }},
        {"--video-codec", [&](auto& n, auto& v) { p.videoCodec = Number<int>(n, v); }},
        {"--audio-codec", [&](auto& n, auto& v) { p.audioCodec = Number<int>(n, v); }},
        {"--header-rate",
         [&](auto& n, auto& v) {
             // Shared by both modes in the same way; "0" parses and is stored as is.
             p.headerFrameRate = Number<float>(n, v);
             opt.fromMedia.headerFrameRate = p.headerFrameRate;
         }},
        {"--byte-flag",
         [&](auto& n, auto& v) {
             const int flag = Number<int>(n, v);
             // Checked as an int before narrowing, since a cast to uint8_t would quietly turn 256
             // into 0.
             if (flag < 0 || flag > 255) {
                 throw std::invalid_argument(n + ": must be 0 to 255");
             }
             p.byteFlag = static_cast<uint8_t>(flag);
         }},
        {"--word-flag", [&](auto& n, auto& v) { p.wordFlag = Number<int32_t>(n, v); }},
        {"--lead-video-frames", [&](auto& n, auto& v) { opt.leadVideoFrames = Number<int>(n, v); }},
        {"--stamp-scale", [&](auto& n, auto& v) { opt.stampScale = Number<double>(n, v); }},
        {"--gap",
         [&](auto& n, auto& v) {
             const auto [ms, at] = Split(n, v, '@');
             // "500@3" is a jump of 500 ms from second 3. The milliseconds are parsed as an int,
             // so a negative jump parses too.
             opt.gap = Gap{Number<int>(n, ms), Number<double>(n, at)};
         }},
        {"--jitter",
         [&](auto& n, auto& v) {
             const auto [ms, seed] = Split(n, v, '@');
             opt.jitter = Jitter{Number<int>(n, ms), Number<uint32_t>(n, seed)};
         }},
        {"--stamp-back",
         [&](auto& n, auto& v) {
             const auto [picture, ms] = Split(n, v, '@');
             // "7@40" stamps picture 7 40 ms before picture 6. The picture index is parsed as
             // size_t, so a negative N is refused.
             opt.stampBack = StampBack{Number<size_t>(n, picture), Number<int>(n, ms)};
         }},
        {"--lose",
         [&](auto& n, auto& v) {
             const auto [kind, span] = Split(n, v, '@');
             const auto [from, to] = Split(n, span, '-');
             // Built once, on the first --lose, and reused by later calls.
             static const std::map<std::string, recording::LostFrames> kinds = {
                 {"audio", recording::LostFrames::Audio},
                 {"pictures", recording::LostFrames::Pictures},
                 {"non-key", recording::LostFrames::NonKeyPictures}};
             const auto found = kinds.find(kind);
             if (found == kinds.end()) {
                 throw std::invalid_argument(n + ": audio, pictures or non-key, not \"" + kind + "\"");
             }
             opt.lost = Lost{found->second, Number<double>(n, from), Number<double>(n, to)};
         }},
        {"--lose-random",
         [&](auto& n, auto& v) {
             const auto [percent, rest] = Split(n, v, '@');
             // "5@2-4@7" gives 5 percent, runs "2-4" and seed 7. A single run length such as "3"
             // sets both the shortest and the longest run to 3.
             const auto [runs, seed] = Split(n, rest, '@');
             recording::PictureLoss loss{Number<double>(n, percent), 1, 1, Number<uint32_t>(n, seed)};
             if (runs.find('-') == std::string::npos) {
                 loss.shortestRun = loss.longestRun = Number<int>(n, runs);
             } else {
                 const auto [shortest, longest] = Split(n, runs, '-');
                 loss.shortestRun = Number<int>(n, shortest);
                 loss.longestRun = Number<int>(n, longest);
             }
             p.lostPictures = loss;
         }},
        {"--rate-stretches", [&](auto& n, auto& v) { p.rateStretches = RateStretches(n, v); }},
        {"--size-change",
         [&](auto& n, auto& v) {
             const auto [size, at] = Split(n, v, '@');
             const auto [w, h] = Size(n, size);
             // "704x288@4" means 704 by 288 from second 4 on.
             opt.sizeChange = SizeChange{w, h, Number<double>(n, at)};
         }},
        {"--cut-tail", [&](auto& n, auto& v) { opt.cutTail = Number<uint64_t>(n, v); }},
        {"--audio-lead", [&](auto& n, auto& v) { p.audioLeadMs = Number<int>(n, v); }},
        {"--audio-spans", [&](auto& n, auto& v) { p.audioSpans = Spans(n, v); }},
    };
    const std::map<std::string, std::function<void()>> flags = {
        {"--help", [&] { opt.help = true; }},
        {"-h", [&] { opt.help = true; }},
        {"--pattern", [&] { pattern = true; }},
        {"--no-audio", [&] { p.audio = false; }},
        {"--no-video", [&] { p.video = false; }},
        {"--pcm", [&] { opt.fromMedia.pcmAudio = true; }},
        {"--half-height", [&] { halfHeight = true; }},
        {"--type6-frame", [&] { opt.type6Frame = true; }},
        {"--flash-beep", [&] { p.flashAndBeep = true; }},
        {"--audio-last", [&] { opt.audioLast = true; }},
    };

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (const auto f = flags.find(arg); f != flags.end()) {
            f->second();
        } else if (const auto h = withValue.find(arg); h != withValue.end()) {
            // The value is the next argument taken as it stands, even if it starts with '-', so
            // "--word-flag -2" and "--gap -500@3" both work.
            if (i + 1 >= args.size()) {
                throw std::invalid_argument(arg + " needs a value");
            }
            h->second(arg, args[++i]);
        } else if (arg.starts_with("-") && arg != "-") {
            throw std::invalid_argument("unknown option " + arg);
        } else {
            positional.push_back(arg);
            // continue skips the insert below, so used holds only option names.
            continue;
        }
        used.insert(arg);
    }
    // Help returns before the checks below, so "-h" alone needs no output file. Unknown options
    // and missing values have already thrown inside the loop.
    if (opt.help) {
        return opt;
    }
    // Giving both is the same error as giving neither.
    if (pattern == opt.media.has_value()) {
        throw std::invalid_argument("give either --pattern or --from MEDIA");
    }
    if (positional.size() != 1) {
        throw std::invalid_argument("give exactly one output file");
    }
    opt.output = positional.front();
    if (opt.media) {
        // With --from, a pattern-shaping option is an error rather than being ignored; for example
        // "--from in.mp4 --size 704x576" throws.
        for (const std::string& name : kPatternOnly) {
            if (used.contains(name)) {
                throw std::invalid_argument(name + " applies to --pattern only");
            }
        }
    } else if (used.contains("--pcm")) {
        throw std::invalid_argument("--pcm applies to --from only; use --audio-codec 1 with --pattern");
    }
    // Applied last, so it halves whatever --size set, wherever --size appeared. Integer division
    // turns an odd height such as 575 into 287.
    if (halfHeight) {
        p.height /= 2;
    }
    return opt;
}

// This option list is written by hand and is not generated from the maps in ParseToolOptions.
std::string HelpText() {
    return R"(Usage:
  make-recording --pattern OUTPUT [options]
  make-recording --from MEDIA OUTPUT [options]

Writes a recording in the playback library's format. --pattern makes a synthetic one: colour bars with a
moving square (libx264 H.264, or MPEG-4 Part 2) and a 440 Hz tone. --from takes the first video and audio
stream of any file that FFmpeg reads: H.264 without B-frames is copied, other video is encoded with libx264,
audio becomes 8000 Hz mono A-law (or PCM).

Options for --pattern:
  --size WxH             picture size (default 352x288)
  --rate FPS             pictures per second, a number or a fraction (default 25; 1/600 is a picture
                         every 10 minutes)
  --gop N                a key frame every N pictures (default 25)
  --video-codec N        codec code of the video records (default 3); 1 encodes MPEG-4 Part 2
  --audio-codec N        3 A-law (default), 1 16-bit PCM, 2 mu-law
  --no-audio, --no-video leave that stream out
  --byte-flag N          byte flag of every video record, 0 to 255 (default 0)
  --word-flag N          32-bit flag of every video record (default 0)
  --half-height          halve the height of --size (704x576 gives 704x288, 704x480 gives 704x240)
  --flash-beep           a white picture and a 1 kHz beep at every whole second, for sync checks
  --audio-lead MS        audio starts MS milliseconds before the first picture (default 0)
  --lose-random P@RUN@SEED
                         the recorder did not store P percent of the pictures, chosen at random in
                         runs of RUN pictures (a number, or N-M for runs of N to M) with a stored
                         one between two runs, never where a key frame goes; the others keep their
                         times, and the stream decodes whole; the same SEED loses the same pictures
  --rate-stretches S1-S2@R[,S3-S4@R2...]
                         the camera takes R pictures a second from second S1 to S2 (counted from
                         the first picture) and --rate elsewhere; each flash is on the picture that
                         covers the start of its second
  --audio-spans S1-S2[,S3-S4...]
                         sound only from second S1 to S2 (and S3 to S4...), counted from where the
                         audio starts; the rest of the recording has none, and takes no memory to make

Options for both:
  --seconds S            length (pattern default 2; --from: at most S seconds of the input)
  --header-rate R        frame rate written to the file header (0 allowed: unknown)
  --pcm                  (--from only) 16-bit PCM audio instead of A-law

Damage and irregularities, applied in this order after the recording is made:
  --size-change WxH@S    the picture size changes to WxH from second S on (a key frame there)
  --stamp-scale F        the recorder's clock runs slow (F below 1) or fast against its camera and its
                         sound: every timestamp lies F times as far from the first one (0.999 stamps
                         10 minutes over 599.4 s)
  --gap MS@S             the timestamps jump by MS milliseconds from second S on
  --jitter MS@SEED       every picture's timestamp moves by a random -MS to MS milliseconds
  --stamp-back N@MS      picture N (from 0) is stamped MS milliseconds before the picture before it,
                         as neighbours that jitter stamps out of order
  --lose KIND@S1-S2      the recorder lost the audio, pictures or non-key pictures (KIND) stamped
                         from second S1 to before S2; the other frames keep their times
  --lead-video-frames N  cut the start so N non-key frames come before the first key frame left
                         (the recording's second key frame; needs N below the key frame interval)
  --type6-frame          insert one record of frame type 6 in the middle
  --audio-last           store every audio record after all the video records (times unchanged)
  --cut-tail BYTES       cut BYTES off the end of the file, inside its last record

Seconds S count from the first frame's timestamp.
  -h, --help             this text
)";
}
