#pragma once

#include <string>
#include <string_view>
#include <vector>

// Our stand-in for the Windows profile reader of language files: the file's text decoded, split into its
// sections in file order, each with the lines that a profile reader hands over as the section's entries.

struct IniSection {
    std::wstring name;
    std::vector<std::wstring> lines;  // never empty strings, never holding a NUL
};

// UTF-16 LE when the bytes begin with its BOM, otherwise UTF-8 with or without BOM. Malformed sequences
// become U+FFFD, NUL characters are dropped (they would cut a line short in the NUL-separated section block).
std::wstring DecodeIniText(std::string_view bytes);

// Lines end at CR, LF or CR LF; blanks (space, tab) at both ends of a line are dropped. A line whose first
// character is '[' and that holds a ']' starts a section named by the text between '[' and the last ']',
// without its outer blanks. Empty lines, lines starting with ';' (comments), a '[' line without ']' and lines
// before the first section are not entries; in an entry, the blanks around its first '=' are dropped too.
std::vector<IniSection> SplitIniSections(std::wstring_view text);

// Reads and decodes a whole file, its path taken back to bytes by wx's file-name conversion; false when it is
// no regular file, cannot be read or is larger than any language file can be.
bool ReadIniText(const std::wstring& path, std::wstring& text);
