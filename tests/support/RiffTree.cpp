/*
 * Parses a RIFF file into a tree of nodes. ReadRiffFile loads every byte into the RiffFile, and
 * ParseNodes walks them, recursing into each RIFF or LIST. Every node's data span points into that
 * bytes vector, so the tree is usable only while the vector lives unchanged. Child and Children
 * search only a node's direct children. U16, U32 and U64 assemble little-endian numbers, and
 * Fourcc copies four bytes as text; none of them checks bounds, so callers must stay within the
 * span.
 */
#include "RiffTree.h"

#include <fstream>
#include <iterator>

namespace kxtest {

namespace {

bool IsList(const std::string& id) { return id == "RIFF" || id == "LIST"; }

// Parses the nodes in [begin, end); false with a message when a size runs past its parent.
bool ParseNodes(std::span<const std::uint8_t> file, std::uint64_t begin, std::uint64_t end,
                std::vector<RiffNode>& out, std::string& error) {
    std::uint64_t at = begin;
    while (at < end) {
        // An id and a size field need 8 bytes; fewer left before the parent's end is a truncated
        // header.
        if (end - at < 8) {
            error = "truncated header at " + std::to_string(at);
            return false;
        }
        RiffNode node;
        node.id = Fourcc(file, at);
        node.offset = at;
        node.size = U32(file, at + 4);
        // The sum is taken in 64 bits, so a size field near 2^32 cannot wrap around. For example,
        // a chunk at 12 with size 100 ends at 120.
        const std::uint64_t dataEnd = at + 8 + node.size;
        if (dataEnd > end) {
            error = node.id + " at " + std::to_string(at) + " runs past its parent";
            return false;
        }
        if (IsList(node.id)) {
            // A list's first 4 data bytes are its form, so a list with a size below 4 cannot hold
            // one.
            if (node.size < 4) {
                error = "list without a form at " + std::to_string(at);
                return false;
            }
            node.form = Fourcc(file, at + 8);
            // The list's data skips the form: it starts at at+12 and is size-4 long.
            node.data = file.subspan(at + 12, node.size - 4);
            // On failure the node being parsed is not added, but siblings parsed before it stay in
            // the output, so a bad file keeps the nodes that came before the fault.
            if (!ParseNodes(file, at + 12, dataEnd, node.children, error)) {
                return false;
            }
        } else {
            node.data = file.subspan(at + 8, node.size);
        }
        out.push_back(std::move(node));
        // For example, a chunk at 12 of size 5 ends at 25, and the next starts at 26. When the
        // last chunk ends on an odd offset exactly at its parent's end, at passes end and the loop
        // stops without an error, so a missing final pad byte is accepted.
        at = dataEnd + (dataEnd % 2);  // odd chunks are followed by a pad byte
    }
    return true;
}

}  // namespace

// Built on Children, so it collects every match and then takes the first one.
const RiffNode* RiffNode::Child(const std::string& childId, const std::string& childForm) const {
    const auto all = Children(childId, childForm);
    return all.empty() ? nullptr : all.front();
}

std::vector<const RiffNode*> RiffNode::Children(const std::string& childId,
                                                const std::string& childForm) const {
    std::vector<const RiffNode*> found;
    for (const RiffNode& c : children) {
        // An empty form matches a node of any form, chunks included.
        if (c.id == childId && (childForm.empty() || c.form == childForm)) {
            found.push_back(&c);
        }
    }
    return found;
}

RiffFile ReadRiffFile(const std::filesystem::path& path) {
    RiffFile file;
    std::ifstream in(path, std::ios::binary);
    file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A zero-length file and one that could not be opened look the same here and get the same
    // message.
    if (file.bytes.empty()) {
        file.error = "empty or unreadable file";
        return file;
    }
    // The return value is not needed: error stays empty on success, and on failure riffs keeps
    // what was parsed before the fault.
    ParseNodes(file.bytes, 0, file.bytes.size(), file.riffs, file.error);
    return file;
}

std::uint16_t U16(std::span<const std::uint8_t> d, std::size_t at) {
    // Little-endian: the bytes 0x34, 0x12 give 0x1234.
    return static_cast<std::uint16_t>(d[at] | d[at + 1] << 8);
}

std::uint32_t U32(std::span<const std::uint8_t> d, std::size_t at) {
    // The low half comes first in the file: bytes 01 00 02 00 give 0x00020001.
    return static_cast<std::uint32_t>(U16(d, at)) | static_cast<std::uint32_t>(U16(d, at + 2)) << 16;
}

std::uint64_t U64(std::span<const std::uint8_t> d, std::size_t at) {
    return static_cast<std::uint64_t>(U32(d, at)) | static_cast<std::uint64_t>(U32(d, at + 4)) << 32;
}

std::string Fourcc(std::span<const std::uint8_t> d, std::size_t at) {
    // Copies exactly four bytes, NUL bytes included; the caller must leave at+4 within the span.
    return std::string(reinterpret_cast<const char*>(d.data() + at), 4);
}

}  // namespace kxtest
