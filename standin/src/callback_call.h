// Calls into the tool with its stack pointer watched. The host calls every callback cdecl (the
// caller pops the arguments); a callback built with another convention pops them itself and
// leaves the stack pointer off by that much, which a frame pointer in the caller hides. On
// x86-32 the call goes through a thunk that keeps its own copy of the stack pointer, compares,
// and puts the stack back; an imbalance is a violation naming the callback.
#pragma once

#include <cstdint>
#include <string>

#include "abi.h"

namespace standin::internal {

// init_proc(select, client_data); `what` names the callback in the violation.
int call_init_proc(uf_sel_init_t init_proc, void *select, void *client_data, const std::string &what);
// cb(dialog_id, client_data, record); `item` is the item whose callback it is.
int call_styler_callback(uf_styler_cb_t cb, int dialog_id, void *client_data, uf_styler_item_value_t *record,
                         const std::string &what, const std::string &item);

}  // namespace standin::internal
