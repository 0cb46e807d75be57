#pragma once

#include <map>
#include <string>

// The language-text table: section, then key, then text, read once from one language file. Lookups are exact
// and case-sensitive; the first of two equal sections or keys wins.
class CReadIniFile {
  public:
    CReadIniFile() = default;
    CReadIniFile(const CReadIniFile&) = delete;
    CReadIniFile& operator=(const CReadIniFile&) = delete;
    virtual ~CReadIniFile() = default;

    // TRUE (true) when the table holds at least one section afterwards; a null path, or a table that already
    // holds a section, reads nothing and gives false.
    virtual bool Load(const wchar_t* path);
    // Load's work on a file's decoded text; the same rules and result.
    bool LoadFromText(const std::wstring& text);
    // The stored text, else `def`; null for a null section or key whatever `def` is. The pointer stays valid
    // while the table lives, since a loaded table never changes.
    virtual const wchar_t* GetString(const wchar_t* section, const wchar_t* key, const wchar_t* def) const;
    // The decimal integer at the start of the text (0 without digits), else `def`.
    virtual int GetInt(const wchar_t* section, const wchar_t* key, int def) const;
    // `lines`: NUL-terminated key=text lines ended by an empty line. Returns the number of keys added, 0 when
    // the section name is already taken (nothing is merged) or an argument is null.
    virtual int ParseSection(const wchar_t* section, const wchar_t* lines);

  private:
    std::map<std::wstring, std::map<std::wstring, std::wstring>> m_mapSections;
};
