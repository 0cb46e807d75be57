/*
 * Turns POSIX locale settings into a Windows language id and sets the process locale.
 * LanguageIdFromLocale strips any codeset and modifier, splits the language from the territory and
 * searches a fixed table. GetUserDefaultUILanguage passes it the first non-empty of three
 * environment variables. UseEnvironmentLocale applies the environment to the C library but keeps
 * numbers in the C locale.
 */
#include "LocaleLanguage.h"

#include <clocale>
#include <cstdlib>

namespace {

struct LocaleId {
    std::string_view language;
    std::string_view territory;  // empty: the language's main id, used for any other territory
    LANGID id;
};

// Windows language ids of the main languages and their common territories.
constexpr LocaleId kLocaleIds[] = {
    {"zh", "CN", 0x0804}, {"zh", "TW", 0x0404}, {"zh", "HK", 0x0C04}, {"zh", "MO", 0x1404},
    {"zh", "SG", 0x1004}, {"zh", "", 0x0804},   {"en", "US", 0x0409}, {"en", "GB", 0x0809},
    {"en", "AU", 0x0C09}, {"en", "CA", 0x1009}, {"en", "NZ", 0x1409}, {"en", "IE", 0x1809},
    {"en", "", 0x0409},   {"de", "DE", 0x0407}, {"de", "CH", 0x0807}, {"de", "AT", 0x0C07},
    {"de", "", 0x0407},   {"fr", "FR", 0x040C}, {"fr", "BE", 0x080C}, {"fr", "CA", 0x0C0C},
    {"fr", "CH", 0x100C}, {"fr", "", 0x040C},   {"es", "ES", 0x0C0A}, {"es", "MX", 0x080A},
    {"es", "", 0x0C0A},   {"it", "IT", 0x0410}, {"it", "CH", 0x0810}, {"it", "", 0x0410},
    {"pt", "BR", 0x0416}, {"pt", "PT", 0x0816}, {"pt", "", 0x0416},   {"ja", "", 0x0411},
    {"ko", "", 0x0412},   {"ru", "", 0x0419},   {"uk", "", 0x0422},   {"pl", "", 0x0415},
    {"nl", "BE", 0x0813}, {"nl", "", 0x0413},   {"sv", "", 0x041D},   {"da", "", 0x0406},
    {"nb", "", 0x0414},   {"no", "", 0x0414},   {"fi", "", 0x040B},   {"cs", "", 0x0405},
    {"sk", "", 0x041B},   {"hu", "", 0x040E},   {"ro", "", 0x0418},   {"el", "", 0x0408},
    {"tr", "", 0x041F},   {"ar", "", 0x0401},   {"he", "", 0x040D},   {"th", "", 0x041E},
    {"vi", "", 0x042A},   {"id", "", 0x0421},   {"ms", "", 0x043E},   {"hi", "", 0x0439},
};

}  // namespace

LANGID LanguageIdFromLocale(std::string_view locale) {
    // language[_territory][.codeset][@modifier]
    locale = locale.substr(0, locale.find_first_of(".@"));
    const size_t underscore = locale.find('_');
    const std::string_view language = locale.substr(0, underscore);
    // Without '_' the territory is empty, so "ja.UTF-8" becomes language "ja" with no territory.
    const std::string_view territory =
        underscore == std::string_view::npos ? std::string_view{} : locale.substr(underscore + 1);
    // This covers "", ".UTF-8" and "_US", whose language part is empty.
    if (language.empty()) return kLangEnglishUS;
    for (const LocaleId& entry : kLocaleIds) {
        // The first pass needs an exact pair, and the non-empty territory test keeps a bare
        // language from matching a main-id row here; "zh_HK.UTF-8" gives 0x0C04.
        if (entry.language == language && entry.territory == territory && !territory.empty()) return entry.id;
    }
    for (const LocaleId& entry : kLocaleIds) {
        // The second pass takes the language's main id, whatever the territory; "fr_LU" gives
        // 0x040C.
        if (entry.language == language && entry.territory.empty()) return entry.id;
    }
    // Unlisted names such as "C" and "POSIX" end here.
    return kLangEnglishUS;
}

LANGID GetUserDefaultUILanguage() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // The first non-empty variable decides, even when its locale is unknown: LC_ALL=C gives
        // English without reading LANG.
        if (value != nullptr && *value != '\0') return LanguageIdFromLocale(value);
    }
    return kLangEnglishUS;
}

void UseEnvironmentLocale() {
    // A locale the system lacks leaves the C locale in place: the window still works, in English GTK texts.
    std::setlocale(LC_ALL, "");
    // The "" call above also took LC_NUMERIC from the environment; this undoes that one category.
    std::setlocale(LC_NUMERIC, "C");
}
