// What the programs' own texts need of the system: the user's language, and standard error.
#pragma once

#include <stddef.h>

// The languages the user asked for, first choice first, as a list of locale names or language
// codes separated by colons ("ko_KR.UTF-8", "de:ko"); "" when none is asked for. POSIX: as GNU
// gettext reads the environment (LANGUAGE, but not in the C locale; else the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty). Windows: the user's language of the system's
// own texts (its UI language).
const char *user_languages(void);

// Writes all of a text on standard error, at once, with the system's line ends. The result is not
// told: there is nowhere left to report a failure of it.
void write_error(const char *text, size_t size);
