/*
 * Builds the language-text table from a file's decoded text and answers lookups from it. Load
 * reads the file, and LoadFromText splits the text into sections. Each section's lines are packed
 * into a NUL-separated block, and ParseSection turns that block into keys. GetString and GetInt
 * then read the table, which can be filled only once.
 */
#include "ReadIniFile.h"

#include <cwchar>
#include <limits>
#include <string_view>

#include "IniText.h"

namespace {
constexpr const wchar_t* kNotFound = L"Not Found";
}

bool CReadIniFile::Load(const wchar_t* path) {
    if (path == nullptr || !m_mapSections.empty()) return false;
    std::wstring text;
    if (!ReadIniText(path, text)) return false;
    return LoadFromText(text);
}

bool CReadIniFile::LoadFromText(const std::wstring& text) {
    if (!m_mapSections.empty()) return false;
    for (const IniSection& section : SplitIniSections(text)) {
        // A section without entries never enters the table, as with the profile functions.
        if (section.lines.empty()) continue;
        std::wstring block;
        for (const std::wstring& line : section.lines) {
            block += line;
            block.push_back(L'\0');
        }
        // The extra NUL is the empty line that ends the block for ParseSection: the lines "a=1"
        // and "b=2" become "a=1\0b=2\0\0".
        block.push_back(L'\0');
        ParseSection(section.name.c_str(), block.c_str());
    }
    // The result is false when every section was empty or held only lines that give no text.
    return !m_mapSections.empty();
}

const wchar_t* CReadIniFile::GetString(const wchar_t* section, const wchar_t* key, const wchar_t* def) const {
    // This check comes before any lookup, so a null section or key gives null and not def.
    if (section == nullptr || key == nullptr) return nullptr;
    const auto s = m_mapSections.find(section);
    if (s == m_mapSections.end()) return def;
    const auto k = s->second.find(key);
    if (k == s->second.end()) return def;
    return k->second.c_str();
}

int CReadIniFile::GetInt(const wchar_t* section, const wchar_t* key, int def) const {
    // kNotFound tells a missing key apart, since GetString can only hand back the default it was
    // given.
    const wchar_t* text = GetString(section, key, kNotFound);
    if (text == nullptr || std::wcscmp(text, kNotFound) == 0) return def;
    // wcstol's parse (blanks, sign, digits up to the first other character); an out-of-range value is
    // clamped to int rather than wrapped.
    const long value = std::wcstol(text, nullptr, 10);
    // Where long is 64-bit, "3000000000" fits in long and is clamped here to INT_MAX.
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

int CReadIniFile::ParseSection(const wchar_t* section, const wchar_t* lines) {
    if (section == nullptr || lines == nullptr) return 0;
    std::map<std::wstring, std::wstring> keys;
    // Each step skips a line and its NUL; the empty line that ends the block stops the loop.
    for (const wchar_t* p = lines; *p != L'\0'; p += std::wcslen(p) + 1) {
        const std::wstring_view line(p);
        const size_t eq = line.find(L'=');
        // No "=", or nothing after it: the text would be empty.
        if (eq == std::wstring_view::npos || eq + 1 == line.size()) continue;
        // try_emplace keeps the first of two equal keys; "=x" stores x under the empty key.
        keys.try_emplace(std::wstring(line.substr(0, eq)), line.substr(eq + 1));
    }
    const int count = static_cast<int>(keys.size());
    // The count is of distinct keys, so the lines "a=1" and "a=2" give 1.
    return m_mapSections.try_emplace(section, std::move(keys)).second ? count : 0;
}
