// The usage texts fit a terminal of 80 columns with any channel the build can be configured with,
// not only the one it was: the longest group, port, time-to-live and message size put in, and the
// longer of each system's words.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "channel.h" // each value at its longest
#include "texts.h"

enum { TERMINAL_COLUMNS = 80 };

// Columns of UTF-8 text on a terminal: two for a Hangul syllable or jamo and the other wide
// characters the texts may hold, one for the rest.
static size_t columns(const std::string &line)
{
    size_t count = 0;
    for (size_t i = 0; i < line.size();) {
        unsigned char lead = (unsigned char)line[i];
        size_t size = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        unsigned long code = size == 1 ? lead : lead & (0x7f >> size);
        for (size_t k = 1; k < size && i + k < line.size(); k++)
            code = code << 6 | ((unsigned char)line[i + k] & 0x3f);
        bool wide = (code >= 0x1100 && code <= 0x115f) || (code >= 0x2e80 && code <= 0xa4cf) ||
                    (code >= 0xac00 && code <= 0xd7a3) || (code >= 0xf900 && code <= 0xfaff) ||
                    (code >= 0xff00 && code <= 0xff60);
        count += wide ? 2 : 1;
        i += size;
    }
    return count;
}

static std::string filled(const char *usage, language in, system_kind system)
{
    const text_value program[] = {{"program", "quellis"}};
    char documents[256];
    fill_text(documents, sizeof documents,
              text_in(system == SYSTEM_WINDOWS ? TEXT_DOCUMENTATION_WINDOWS
                                               : TEXT_DOCUMENTATION_POSIX, in),
              program, 1);
    // The synopsis and the lists of options and exit statuses are made to fit by the argument
    // reader itself.
    enum { OWN_VALUES = 7 + CHANNEL_VALUE_COUNT };
    text_value values[OWN_VALUES + SYSTEM_WORD_COUNT] = {
        {"program", "quellis"},      {"synopsis", ""},
        {"options", ""},             {"statuses", ""},
        {"interrupt_key", "Ctrl+C"}, {"status", "255"},
        {"documentation", documents}, CHANNEL_TEXT_VALUES_LONGEST
    };
    system_words_in(system, in, values + OWN_VALUES);
    char out[4096];
    fill_text(out, sizeof out, usage, values, sizeof values / sizeof values[0]);
    return out;
}

TEST(UsageTexts, FitEightyColumnsForTheLongestChannel)
{
    for (text_id usage : {TEXT_SENDER_USAGE, TEXT_RECEIVER_USAGE})
        for (int in = 0; in < LANGUAGE_COUNT; in++)
            for (system_kind system : {SYSTEM_POSIX, SYSTEM_WINDOWS}) {
                const char *words = text_in(usage, (language)in);
                if (words == NULL)
                    continue;
                std::string text = filled(words, (language)in, system);
                for (size_t start = 0, end; start < text.size(); start = end + 1) {
                    end = text.find('\n', start);
                    if (end == std::string::npos)
                        end = text.size();
                    std::string line = text.substr(start, end - start);
                    EXPECT_LE(columns(line), (size_t)TERMINAL_COLUMNS) << line;
                }
            }
}
