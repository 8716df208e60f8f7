// The user's language and standard error on POSIX systems.
#include "language.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// Whether a locale's name is that of the C locale, which has no language: "C", "POSIX", "C.UTF-8".
static bool c_locale(const char *name)
{
    return strcmp(name, "POSIX") == 0 || (name[0] == 'C' && (name[1] == '\0' || name[1] == '.'));
}

const char *user_languages(void)
{
    const char *locale = NULL;
    const char *const names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char *name : names) {
        const char *value = getenv(name);
        if (value != NULL && value[0] != '\0') {
            locale = value;
            break;
        }
    }
    if (locale == NULL || c_locale(locale))
        return "";
    // The list of languages in order of choice, where one is set, comes before the locale's own.
    const char *languages = getenv("LANGUAGE");
    return languages != NULL && languages[0] != '\0' ? languages : locale;
}

void write_error(const char *text, size_t size)
{
    while (size > 0) {
        ssize_t done = write(STDERR_FILENO, text, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return;
        text += done;
        size -= (size_t)done;
    }
}
