// The user's language and standard error on Windows.
#include "language.h"

#include <windows.h>

const char *user_languages(void)
{
    // The language the system shows its own texts in, named as a locale ("ko-KR").
    static char name[LOCALE_NAME_MAX_LENGTH];
    wchar_t wide[LOCALE_NAME_MAX_LENGTH];
    LCID locale = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
    int length = LCIDToLocaleName(locale, wide, LOCALE_NAME_MAX_LENGTH, 0);
    if (length <= 0)
        return "";
    for (int i = 0; i < length; i++) // the names are ASCII
        name[i] = wide[i] < 0x80 ? (char)wide[i] : '?';
    return name;
}

void write_error(const char *text, size_t size)
{
    // One write for the whole text, with CR LF for each line feed: a console decodes each write by
    // itself, and a character split over two writes (as the C runtime's unbuffered standard error
    // would write it, byte by byte) shows as garbage.
    char block[4096];
    size_t used = 0;
    for (size_t i = 0; i < size && used + 2 <= sizeof block; i++) {
        if (text[i] == '\n')
            block[used++] = '\r';
        block[used++] = text[i];
    }
    DWORD done;
    if (used > 0)
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), block, (DWORD)used, &done, NULL);
}
