/* Shared by the dialog's callbacks: the value items in the order they are loaded and read. */
#ifndef QUENLAR_DIALOG_H
#define QUENLAR_DIALOG_H

#include "quenlar.h"

typedef enum { ITEM_CHOICE, ITEM_INTEGER, ITEM_REAL } item_kind_t;

typedef struct value_item_s {
    const char *id;
    item_kind_t kind;
    int32_t *integer;  /* choice, toggle and integer entry */
    double *real;      /* real entry */
} value_item_t;

#define VALUE_ITEM_COUNT 14
extern const value_item_t value_items[VALUE_ITEM_COUNT];

/* Opens a callback's host bracket. Without it the callback can only close the dialog as a
 * failure; the report names the line of the callback itself. */
#define BEGIN_CALLBACK()                       \
    do {                                       \
        if (CALL_GUARD(UF_initialize())) {     \
            g_par.failed = true;               \
            return 1;                          \
        }                                      \
    } while (0)

/* The two ways out of a callback once its bracket is open: failed set, UF_terminate, 1; or
 * UF_terminate and result, 1 with failed set when the terminate fails. */
int abort_callback(void);
int end_callback(int result);

#endif
