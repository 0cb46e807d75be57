// Mutated language-file bytes through the INI reader: decoding (UTF-8, UTF-16 LE, BOMs, malformed
// sequences), the split into sections and the lookups the window makes.
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <string_view>

#include "IniText.h"
#include "ReadIniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring text = DecodeIniText(std::string_view(reinterpret_cast<const char*>(data), size));
    CReadIniFile ini;
    ini.LoadFromText(text);
    // A key the shipped files have, then every entry the file itself holds.
    const wchar_t* found = ini.GetString(L"Converter Dialog", L"IDS_DIALOG_TITLE_NEUTRAL", L"");
    if (found == nullptr || std::wcslen(found) > text.size()) std::abort();
    ini.GetInt(L"Converter Dialog", L"IDS_DIALOG_TITLE_NEUTRAL", -1);
    for (const IniSection& section : SplitIniSections(text)) {
        for (const std::wstring& line : section.lines) {
            if (line.empty() || line.find(L'\0') != std::wstring::npos) std::abort();
            const std::wstring key = line.substr(0, line.find(L'='));
            ini.GetString(section.name.c_str(), key.c_str(), nullptr);
            ini.GetInt(section.name.c_str(), key.c_str(), 0);
        }
    }
    return 0;
}
