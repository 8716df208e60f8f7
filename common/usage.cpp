#include <stdlib.h>
#include <string.h>

#include "output.h"
#include "platform.h"
#include "usage.h"

void answer_usage_options(int argc, char **argv, const char *usage)
{
    // Looked for before anything else is done, so that asking how to use a program never joins
    // or sends anything. The first of them that stands among the arguments is answered; -h is
    // --help's short form.
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            output_text(usage);
        } else if (strcmp(argv[i], "--version") == 0) {
            output_text(PROGRAM_NAME);
            output_text(" " PROGRAM_VERSION "\n");
        } else {
            continue;
        }
        exit(output_flush() ? 0 : 1);
    }
}
