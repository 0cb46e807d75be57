#include "IniText.h"

#include <wx/string.h>

#include <filesystem>
#include <fstream>

namespace {

constexpr wchar_t kReplacement = 0xFFFD;
// Far above any language file; keeps a wrong path (a device, a huge file) from taking all memory.
constexpr std::streamoff kMaxFileBytes = 16 * 1024 * 1024;

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring_view Trim(std::wstring_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// A profile reader hands an entry over as key=text, without the blanks around its first "=".
std::wstring EntryLine(std::wstring_view line) {
    const size_t eq = line.find(L'=');
    if (eq == std::wstring_view::npos) return std::wstring(line);
    std::wstring entry(Trim(line.substr(0, eq)));
    entry.push_back(L'=');
    entry += Trim(line.substr(eq + 1));
    return entry;
}

void Append(std::wstring& out, char32_t c) {
    if (c != 0) out.push_back(static_cast<wchar_t>(c));
}

std::wstring DecodeUtf16Le(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size() / 2);
    auto unit = [&](size_t i) {
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    };
    const size_t end = bytes.size() & ~size_t{1};  // an odd last byte is no character
    for (size_t i = 0; i < end; i += 2) {
        const char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 2 < end) {
            const char16_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                Append(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        Append(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
    }
    return out;
}

std::wstring DecodeUtf8(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        // Continuation bytes after the lead byte, the lead byte's payload, the smallest code point that
        // needs that length (a smaller one is an overlong form).
        struct Lead {
            int extra;
            char32_t payload;
            char32_t min;
        };
        Lead lead{0, b, 0};
        if ((b & 0xE0) == 0xC0) {
            lead = {1, char32_t{b} & 0x1Fu, 0x80};
        } else if ((b & 0xF0) == 0xE0) {
            lead = {2, char32_t{b} & 0x0Fu, 0x800};
        } else if ((b & 0xF8) == 0xF0) {
            lead = {3, char32_t{b} & 0x07u, 0x10000};
        } else if (b >= 0x80) {
            Append(out, kReplacement);
            ++i;
            continue;
        }
        const int extra = lead.extra;
        char32_t c = lead.payload;
        const char32_t min = lead.min;
        size_t n = 1;
        for (; n <= static_cast<size_t>(extra); ++n) {
            if (i + n >= bytes.size()) break;
            const unsigned char cont = static_cast<unsigned char>(bytes[i + n]);
            if ((cont & 0xC0) != 0x80) break;
            c = (c << 6) | (cont & 0x3F);
        }
        if (n != static_cast<size_t>(extra) + 1 || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            // Resynchronise on the next byte: one replacement for the bad lead byte.
            Append(out, kReplacement);
            ++i;
            continue;
        }
        Append(out, c);
        i += n;
    }
    return out;
}

}  // namespace

std::wstring DecodeIniText(std::string_view bytes) {
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') return DecodeUtf16Le(bytes.substr(2));
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return DecodeUtf8(bytes);
}

std::vector<IniSection> SplitIniSections(std::wstring_view text) {
    std::vector<IniSection> sections;
    while (!text.empty()) {
        const size_t end = text.find_first_of(L"\r\n");
        const std::wstring_view line = Trim(text.substr(0, end));
        if (end == std::wstring_view::npos) {
            text = {};
        } else {
            const bool crlf = text[end] == L'\r' && end + 1 < text.size() && text[end + 1] == L'\n';
            text.remove_prefix(end + (crlf ? 2 : 1));
        }
        if (line.empty() || line.front() == L';') continue;
        if (line.front() == L'[') {
            const size_t close = line.rfind(L']');
            if (close != std::wstring_view::npos)
                sections.push_back({std::wstring(Trim(line.substr(1, close - 1))), {}});
            continue;
        }
        if (!sections.empty()) sections.back().lines.push_back(EntryLine(line));
    }
    return sections;
}

bool ReadIniText(const std::wstring& path, std::wstring& text) {
    // The file system's own spelling of the name, which need not be valid UTF-8.
    const wxCharBuffer name = wxString(path).fn_str();
    if (name.data() == nullptr || name.length() == 0) return false;
    // A FIFO or device would block the open or the read; only a regular file can be a language file.
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::path(name.data()), error)) return false;
    std::ifstream file(name.data(), std::ios::binary);
    if (!file) return false;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (size < 0 || size > kMaxFileBytes) return false;
    file.seekg(0, std::ios::beg);
    std::string bytes(static_cast<size_t>(size), '\0');
    if (!file.read(bytes.data(), size)) return false;
    text = DecodeIniText(bytes);
    return true;
}
