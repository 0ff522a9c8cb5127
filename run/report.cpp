/* The one channel for failed host calls: the system log and, when it opens, the listing
 * window, in the same three-line report. */
#include <stdio.h>
#include <string.h>

#include "quenlar.h"

#define REPORT_BUFFER 136

/* Build systems hand in full paths; the report only needs the file's own name, and a bounded
 * format cuts whatever still would not fit. */
static const char *short_file_name(const char *file)
{
    const char *name = file;
    for (const char *c = file; *c; c++)
        if (*c == '/' || *c == '\\')
            name = c + 1;
    return name;
}

int report_call_error(const char *file, int line, const char *call, int code)
{
    char header[REPORT_BUFFER];
    char message[REPORT_BUFFER];

    if (code == 0)
        return 0;

    snprintf(header, sizeof header, "*** ERROR code %d at line %d in %s:\n+++ ", code, line,
             short_file_name(file));
    /* A host without a message for the status may leave the buffer alone. */
    message[0] = '\0';
    UF_get_fail_message(code, message);
    message[sizeof message - 1] = '\0';

    const char *pieces[5] = {header, message, "\n", call, ";\n"};
    for (int i = 0; i < 5; i++)
        UF_print_syslog(pieces[i], 0);
    if (UF_UI_open_listing_window() == 0)
        for (int i = 0; i < 5; i++)
            UF_UI_write_listing_window(pieces[i]);
    return code;
}
