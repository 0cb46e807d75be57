/*
 * Splits an H.264 Annex B byte stream at its 00 00 01 start codes into units with offsets and
 * nal_unit_type. SplitAnnexB is the only scanner. ParameterSets and HasSequenceParameterSet both
 * walk its units, the first copying types 7 and 8 and the second stopping at the first type 7.
 */
#include "AnnexB.h"

#include <algorithm>

namespace recording::detail {
namespace {

constexpr int kSps = 7;
constexpr int kPps = 8;

// Offset of the next three-byte start code 00 00 01 at or after from, or data.size().
size_t FindStartCode(std::span<const uint8_t> data, size_t from) {
    // Writing the bound as i + 3 <= size cannot underflow; data shorter than three bytes returns
    // its size, so no units.
    for (size_t i = from; i + 3 <= data.size(); ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            return i;
        }
    }
    return data.size();
}

}  // namespace

std::vector<NalUnit> SplitAnnexB(std::span<const uint8_t> data) {
    std::vector<NalUnit> units;
    size_t code = FindStartCode(data, 0);
    while (code < data.size()) {
        const size_t header = code + 3;
        size_t next = FindStartCode(data, header);
        NalUnit unit;
        // A four-byte start code's leading zero belongs to the start code, not to the unit before.
        unit.begin = code > 0 && data[code - 1] == 0 ? code - 1 : code;
        // A start code at the very end of the data has no header byte, so the unit gets type 0.
        unit.type = header < data.size() ? data[header] & 0x1F : 0;
        unit.end = next < data.size() && data[next - 1] == 0 ? next - 1 : next;
        if (!units.empty()) {
            units.back().end = std::min(units.back().end, unit.begin);
        }
        units.push_back(unit);
        code = next;
    }
    return units;
}

std::vector<uint8_t> ParameterSets(std::span<const uint8_t> data) {
    std::vector<uint8_t> sets;
    for (const NalUnit& unit : SplitAnnexB(data)) {
        if (unit.type == kSps || unit.type == kPps) {
            size_t body = unit.begin;
            // begin may point at a four-byte code's extra zero, so every leading zero is skipped
            // before the 01.
            while (data[body] == 0) {
                ++body;
            }
            ++body;  // the 01 of the start code
            // Each set is written with a four-byte start code, whatever length it had in the
            // input.
            sets.insert(sets.end(), {0, 0, 0, 1});
            sets.insert(sets.end(), data.begin() + static_cast<ptrdiff_t>(body),
                        data.begin() + static_cast<ptrdiff_t>(unit.end));
        }
    }
    return sets;
}

bool HasSequenceParameterSet(std::span<const uint8_t> data) {
    for (const NalUnit& unit : SplitAnnexB(data)) {
        if (unit.type == kSps) {
            return true;
        }
    }
    return false;
}

}  // namespace recording::detail
