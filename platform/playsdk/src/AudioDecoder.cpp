/*
 * Expands audio payloads into 16-bit samples. Each G.711 law becomes a 256-entry table computed at
 * compile time and read one byte per sample, while PCM is rebuilt from byte pairs.
 */
#include "AudioDecoder.h"

#include <array>

#include "MivraSDK.h"

namespace mivra {
namespace {

// The G.711 expansions (ITU-T G.711, as in the reference implementation g711.c).
constexpr int16_t ALawToLinear(uint8_t a) {
    // Even bits are stored inverted, bits 4 to 6 are the segment, and a set bit 7 means positive:
    // 0xD5 unmasks to 0x80, segment 0, giving +8.
    a ^= 0x55;
    int t = (a & 0x0F) << 4;
    const int segment = (a & 0x70) >> 4;
    if (segment == 0) {
        t += 8;
    } else {
        t = (t + 0x108) << (segment - 1);
    }
    return static_cast<int16_t>((a & 0x80) ? t : -t);
}

constexpr int16_t MuLawToLinear(uint8_t u) {
    // The bits are stored inverted, and the bias 0x84 added before the shift is removed after it,
    // so 0xFF decodes to 0.
    u = static_cast<uint8_t>(~u);
    const int t = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
    return static_cast<int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

template <int16_t (*Expand)(uint8_t)>
constexpr std::array<int16_t, 256> MakeTable() {
    std::array<int16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        table[i] = Expand(static_cast<uint8_t>(i));
    }
    return table;
}

constexpr auto kALaw = MakeTable<ALawToLinear>();
constexpr auto kMuLaw = MakeTable<MuLawToLinear>();

}  // namespace

void DecodeAudio(int codec, std::span<const uint8_t> payload, std::vector<int16_t>& pcm) {
    // Cleared first, so an unknown codec leaves no samples from an earlier call.
    pcm.clear();
    if (codec == AUDIO_CODEC_ALAW || codec == AUDIO_CODEC_ULAW) {
        const auto& table = codec == AUDIO_CODEC_ALAW ? kALaw : kMuLaw;
        pcm.resize(payload.size());
        for (size_t i = 0; i < payload.size(); ++i) {
            pcm[i] = table[payload[i]];
        }
    } else if (codec == AUDIO_CODEC_PCM) {
        pcm.resize(payload.size() / 2);
        for (size_t i = 0; i < pcm.size(); ++i) {
            // Low byte first: 0x34 0x12 gives 0x1234.
            pcm[i] = static_cast<int16_t>(payload[2 * i] | (payload[2 * i + 1] << 8));
        }
    }
}

}  // namespace mivra
