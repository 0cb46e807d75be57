// A reader of RIFF files of the tests' own, independent of the writer: the tree of lists and chunks, with
// every size checked against its parent, and the little-endian fields of chunk data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace kxtest {

struct RiffNode {
    std::string id;            // "RIFF", "LIST", "strh", "00dc", ...
    std::string form;          // the list type of a RIFF or LIST ("AVI ", "hdrl", "movi"); empty for a chunk
    std::uint64_t offset = 0;  // of the node's header in the file
    std::uint32_t size = 0;    // the size field
    std::span<const std::uint8_t> data;  // a chunk's data (after the form for lists)
    std::vector<RiffNode> children;

    // The first child with this id (and form, for lists); null when there is none.
    const RiffNode* Child(const std::string& childId, const std::string& childForm = "") const;
    std::vector<const RiffNode*> Children(const std::string& childId,
                                          const std::string& childForm = "") const;
};

struct RiffFile {
    std::vector<std::uint8_t> bytes;
    std::vector<RiffNode> riffs;  // the top-level RIFFs in file order
    std::string error;            // empty when the whole file parsed and every size fits its parent
};

RiffFile ReadRiffFile(const std::filesystem::path& path);

std::uint16_t U16(std::span<const std::uint8_t> data, std::size_t at);
std::uint32_t U32(std::span<const std::uint8_t> data, std::size_t at);
std::uint64_t U64(std::span<const std::uint8_t> data, std::size_t at);
std::string Fourcc(std::span<const std::uint8_t> data, std::size_t at);

}  // namespace kxtest
