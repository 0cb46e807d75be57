#pragma once

#include <wx/string.h>

#include "LocaleLanguage.h"

// Chinese of Hong Kong and Macao read the traditional file (0x0404), of Singapore the simplified one
// (0x0804); every other id names its own file.
LANGID MapLanguageId(LANGID id);

// "<folder>/Converter<id in lower-case hexadecimal>.ini".
wxString LanguageFilePath(const wxString& folder, LANGID id);

struct LanguageChoice {
    LANGID language;
    wxString path;
};

// The language file for `id` (already mapped) when it exists, else the English one: a missing file would
// leave every text of the window empty.
LanguageChoice ChooseLanguageFile(const wxString& folder, LANGID id);
