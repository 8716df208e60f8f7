#include "output.h"

#include <string.h>

#include "console.h"
#include "system.h"
#include "texts.h" // decimal_text

static char buffer[16384];
static size_t used;
static bool lost; // a write has failed: standard output is gone

void output_bytes(const char *bytes, size_t size)
{
    // used never passes the buffer's size, so this cannot wrap. With 16,000 bytes held, 384 are
    // free: a piece of 500 flushes first, then starts the empty buffer.
    if (size > sizeof buffer - used) {
        output_flush();
        if (size > sizeof buffer) {
            if (!write_output(bytes, size))
                lost = true;
            return;
        }
    }
    memcpy(buffer + used, bytes, size);
    used += size;
}

void output_text(const char *text)
{
    if (strcmp(LINE_END, "\n") == 0) {
        output_bytes(text, strlen(text));
        return;
    }
    for (const char *feed; (feed = strchr(text, '\n')) != NULL; text = feed + 1) {
        output_bytes(text, (size_t)(feed - text));
        output_bytes(LINE_END, sizeof LINE_END - 1);
    }
    output_bytes(text, strlen(text));
}

void output_decimal(unsigned long value)
{
    char digits[DECIMAL_ROOM];
    const char *text = decimal_text(value, digits);
    // The digits end just before the array's last byte, so 42 gives length 2.
    output_bytes(text, (size_t)(digits + DECIMAL_ROOM - 1 - text));
}

bool output_flush(void)
{
    if (used > 0 && !write_output(buffer, used))
        lost = true;
    used = 0;
    return !lost;
}
