/*
 * Maps a language id to the path of its .ini language file in a folder, and falls back to the
 * English file when the wanted file is missing.
 */
#include "LanguageFile.h"

#include <wx/filefn.h>

LANGID MapLanguageId(LANGID id) {
    switch (id) {
        case 0x0C04:
        case 0x1404:
            return 0x0404;
        case 0x1004:
            return 0x0804;
        default:
            return id;
    }
}

wxString LanguageFilePath(const wxString& folder, LANGID id) {
    // %x writes no padding and no prefix, so 0x0804 gives "<folder>/Converter804.ini".
    return wxString::Format("%s/Converter%x.ini", folder, static_cast<unsigned>(id));
}

LanguageChoice ChooseLanguageFile(const wxString& folder, LANGID id) {
    wxString path = LanguageFilePath(folder, id);
    // English is never replaced, so its path is returned even when that file is absent too.
    if (id != kLangEnglishUS && !wxFileExists(path))
        return {kLangEnglishUS, LanguageFilePath(folder, kLangEnglishUS)};
    return {id, path};
}
