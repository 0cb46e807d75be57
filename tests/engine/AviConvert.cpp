/*
 * Works out from a recording alone what its converted AVI must hold, and reads back what an AVI
 * does hold. The xvid_encore wrapper reads a shared flag on every call, so a test can make encoder
 * creation fail between conversions. Video hashes and picture counts leave out everything before
 * the first key frame; audio hashes turn PCM into A-law. The RIFF readers look only in the file's
 * first RIFF.
 */
#include "AviConvert.h"

#include <xvid.h>

#include <atomic>
#include <memory>

#include "ALawEncoder.h"
#include "ConvertAvi.h"
#include "H264Frames.h"
#include "TestMedia.h"
#include "WriterKind.h"

namespace {

std::atomic<bool> g_failXvidCreate{false};

}  // namespace

extern "C" int __real_xvid_encore(void* handle, int opt, void* param1, void* param2);

extern "C" int __wrap_xvid_encore(void* handle, int opt, void* param1, void* param2) {
    // Only creation fails while the flag is set; every other call reaches the real function.
    if (opt == XVID_ENC_CREATE && g_failXvidCreate) {
        return XVID_ERR_MEMORY;
    }
    return __real_xvid_encore(handle, opt, param1, param2);
}

void FailXvidEncoderCreation(bool fail) { g_failXvidCreate = fail; }

int ConvertToAvi(const std::filesystem::path& source, const std::filesystem::path& output) {
    return RunToEnd(std::make_unique<CConvertAvi>(source.wstring().c_str(), output.wstring().c_str()));
}

std::vector<std::string> CopiedVideoHashes(const recording::Recording& rec) {
    std::vector<std::string> hashes;
    bool keySeen = false;
    for (const recording::Frame& f : rec.frames) {
        // Once latched, keySeen stays true, so every later video frame counts, key or not.
        keySeen = keySeen || f.type == FRAME_TYPE_KEY;
        if (f.isVideo() && keySeen) {
            hashes.push_back(kxtest::Md5Text(f.data));
        }
    }
    return hashes;
}

std::vector<std::string> AlawAudioHashes(const recording::Recording& rec) {
    std::vector<std::string> hashes;
    for (const recording::Frame& f : rec.frames) {
        if (f.type != FRAME_TYPE_AUDIO) {
            continue;
        }
        if (f.codec == AUDIO_CODEC_ALAW) {
            hashes.push_back(kxtest::Md5Text(f.data));
            continue;
        }
        std::vector<std::uint8_t> alaw;  // 16-bit little-endian PCM, the only other code the tests record
        // The i + 1 bound drops a trailing odd byte: 5 bytes give 2 samples.
        for (std::size_t i = 0; i + 1 < f.data.size(); i += 2) {
            // Low byte first: bytes 0x34, 0x12 give the sample 0x1234.
            alaw.push_back(EncodeALawSample(static_cast<std::int16_t>(f.data[i] | f.data[i + 1] << 8)));
        }
        hashes.push_back(kxtest::Md5Text(alaw));
    }
    return hashes;
}

std::size_t DecodedPictures(const recording::Recording& rec) {
    std::size_t pictures = 0;
    bool keySeen = false;
    for (const recording::Frame& f : rec.frames) {
        keySeen = keySeen || f.type == FRAME_TYPE_KEY;
        // The bool adds 1 or 0; a frame with no width or height after the key frame adds nothing.
        pictures += f.isVideo() && keySeen && f.width != 0 && f.height != 0;
    }
    return pictures;
}

AviHeaders ReadAviHeaders(const kxtest::RiffFile& file) {
    AviHeaders h;
    const kxtest::RiffNode* hdrl = file.riffs.empty() ? nullptr : file.riffs[0].Child("LIST", "hdrl");
    if (hdrl == nullptr) {
        return h;
    }
    for (const kxtest::RiffNode* strl : hdrl->Children("LIST", "strl")) {
        const kxtest::RiffNode* strh = strl->Child("strh");
        // A strl without an strh is taken as audio, and a later strl of either kind overwrites an
        // earlier one.
        const bool video = strh != nullptr && kxtest::Fourcc(strh->data, 0) == "vids";
        (video ? h.videoStrh : h.audioStrh) = strh;
        (video ? h.videoStrf : h.audioStrf) = strl->Child("strf");
    }
    return h;
}

std::uint32_t LeadingEmptyPictures(const kxtest::RiffFile& file) {
    const kxtest::RiffNode* movi = file.riffs.empty() ? nullptr : file.riffs[0].Child("LIST", "movi");
    std::uint32_t empty = 0;
    for (const kxtest::RiffNode& chunk : movi != nullptr ? movi->children : std::vector<kxtest::RiffNode>{}) {
        if (chunk.id == "00dc") {
            // Only '00dc' chunks count or stop the count; chunks with other ids are passed over.
            if (chunk.size != 0) {
                break;
            }
            ++empty;
        }
    }
    return empty;
}
