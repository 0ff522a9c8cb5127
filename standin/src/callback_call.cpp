#include "callback_call.h"

#include "internal.h"

namespace standin::internal {

namespace {

#if defined(__i386__)
// standin_call_watched(fn, a, b, c, &moved): fn(a, b, c) as cdecl; moved is what the stack
// pointer moved by across the call and the caller's pops, 0 when fn kept the convention. ESI
// holds the stack pointer from before the arguments: every convention keeps it.
extern "C" int standin_call_watched(const void *fn, std::uintptr_t a, std::uintptr_t b, std::uintptr_t c,
                                    std::int32_t *moved) __asm__("standin_call_watched") __attribute__((cdecl));
// Call frame information lets an exception from the callback unwind through the thunk.
__asm__(
    ".text\n"
    ".p2align 4\n"
    "standin_call_watched:\n"
    "    .cfi_startproc\n"
    "    pushl %ebp\n"
    "    .cfi_def_cfa_offset 8\n"
    "    .cfi_offset %ebp, -8\n"
    "    movl %esp, %ebp\n"
    "    .cfi_def_cfa_register %ebp\n"
    "    pushl %esi\n"
    "    .cfi_offset %esi, -12\n"
    "    andl $-16, %esp\n"  // the callee finds the stack 16-byte aligned, as it may assume
    "    subl $4, %esp\n"
    "    movl %esp, %esi\n"
    "    pushl 20(%ebp)\n"
    "    pushl 16(%ebp)\n"
    "    pushl 12(%ebp)\n"
    "    calll *8(%ebp)\n"
    "    addl $12, %esp\n"
    "    movl %esp, %ecx\n"
    "    subl %esi, %ecx\n"
    "    movl 24(%ebp), %edx\n"
    "    movl %ecx, (%edx)\n"
    "    movl %esi, %esp\n"
    "    movl -4(%ebp), %esi\n"
    "    movl %ebp, %esp\n"
    "    popl %ebp\n"
    "    .cfi_def_cfa %esp, 4\n"
    "    ret\n"
    "    .cfi_endproc\n");

template <typename F>
int watched(F fn, std::uintptr_t a, std::uintptr_t b, std::uintptr_t c, std::int32_t *moved) {
    return standin_call_watched(reinterpret_cast<const void *>(fn), a, b, c, moved);
}

void unbalanced(std::int32_t moved, const std::string &what, const std::string &item) {
    Violation v;
    v.kind = ViolationKind::unbalanced_stack;
    v.value = moved;
    v.item = item;
    violation(std::move(v), what + " returned with the stack pointer moved by " + std::to_string(moved) +
                                " bytes: it is not a cdecl function (the host pops the arguments itself)");
}
#endif

}  // namespace

int call_init_proc(uf_sel_init_t init_proc, void *select, void *client_data, const std::string &what) {
#if defined(__i386__)
    std::int32_t moved = 0;
    int r = watched(init_proc, reinterpret_cast<std::uintptr_t>(select), reinterpret_cast<std::uintptr_t>(client_data),
                    0, &moved);
    if (moved != 0) unbalanced(moved, what, {});
    return r;
#else
    (void)what;
    return init_proc(select, client_data);
#endif
}

int call_styler_callback(uf_styler_cb_t cb, int dialog_id, void *client_data, uf_styler_item_value_t *record,
                         const std::string &what, const std::string &item) {
#if defined(__i386__)
    std::int32_t moved = 0;
    int r = watched(cb, static_cast<std::uintptr_t>(static_cast<std::uint32_t>(dialog_id)),
                    reinterpret_cast<std::uintptr_t>(client_data), reinterpret_cast<std::uintptr_t>(record), &moved);
    if (moved != 0) unbalanced(moved, what, item);
    return r;
#else
    (void)what, (void)item;
    return cb(dialog_id, client_data, record);
#endif
}

}  // namespace standin::internal
