#pragma once

#include <cstdint>
#include <string_view>

// The user's interface language as a Windows language id, read from the POSIX locale in place of
// GetUserDefaultUILanguage.

using LANGID = std::uint16_t;

constexpr LANGID kLangEnglishUS = 0x0409;

// A locale name such as "zh_CN.UTF-8" or "de_AT@euro": the id of language and territory, else the language's
// main id, else (C, POSIX, empty, unknown) 0x0409.
LANGID LanguageIdFromLocale(std::string_view locale);

// The locale that decides the messages' language: LC_ALL, else LC_MESSAGES, else LANG (the first that is set
// and not empty), mapped by LanguageIdFromLocale.
LANGID GetUserDefaultUILanguage();

// Takes the process's locale from the environment, as a desktop program does, so that GTK's dialogs and
// built-in texts follow the user's language; LC_NUMERIC stays "C", so that every number the program writes
// or parses (the window's texts, the encoders' options) keeps its decimal dot. Call before any other thread
// starts: the locale is the whole process's.
void UseEnvironmentLocale();
