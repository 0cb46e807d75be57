// Reading the units of an H.264 Annex B access unit.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace recording::detail {

struct NalUnit {
    size_t begin = 0;  // offset of the unit's start code
    size_t end = 0;    // offset after the unit
    int type = 0;      // nal_unit_type, the low five bits of the header byte
};

std::vector<NalUnit> SplitAnnexB(std::span<const uint8_t> data);

// The sequence and picture parameter sets of data, each with a four-byte start code; empty when none.
std::vector<uint8_t> ParameterSets(std::span<const uint8_t> data);

bool HasSequenceParameterSet(std::span<const uint8_t> data);

}  // namespace recording::detail
