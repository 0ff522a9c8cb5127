// String records: the three string-list operations, and reading a record the tool hands in.
#include <algorithm>

#include "core_ops.h"
#include "memory.h"

using namespace standin;
using namespace standin::internal;

namespace {

// The list the host made with exactly these three arrays; null for arrays it did not hand out.
const StringListRec *find_list(const uf_string_t *s) {
    for (const StringListRec &l : state().string_lists)
        if (l.counts == s->counts && l.dirs == s->dirs && l.ids == s->id) return &l;
    return nullptr;
}

bool refuse(ViolationKind kind, long long value, long long limit, const std::string &text, std::string *why) {
    *why = text;
    Violation v;
    v.kind = kind;
    v.value = value;
    v.limit = limit;
    violation(std::move(v), text);
    return false;
}

// The list whose arrays the record holds, with no more strings than it was made for.
const StringListRec *list_of(const uf_string_t *s, std::string *why) {
    if (!s) {
        *why = "no string record";
        return nullptr;
    }
    if (s->num < 1 || !s->counts || !s->id) {
        *why = "the string record holds no strings";
        return nullptr;
    }
    const StringListRec *l = find_list(s);
    if (!l) {
        *why = "the arrays of the string record were not made by UF_MODL_create_string_list (or are freed)";
        violation(ViolationKind::foreign_string_list, *why);
        return nullptr;
    }
    if (s->num > l->num_strings) {
        refuse(ViolationKind::too_many_strings, s->num, l->num_strings,
               "the string record claims " + std::to_string(s->num) + " strings; its arrays were made for " +
                   std::to_string(l->num_strings),
               why);
        return nullptr;
    }
    return l;
}

// The segment counts add up to exactly the objects the list was made for: a string built from
// a pick holds them all, and fewer means counts never written, or written wrong.
bool counts_fit(const uf_string_t *s, const StringListRec &l, long *total, std::string *why) {
    *total = 0;
    for (int i = 0; i < s->num; ++i) {
        if (s->counts[i] < 0)
            return refuse(ViolationKind::bad_segment_count, s->counts[i], l.num_ids,
                          "string " + std::to_string(i) + " has the segment count " + std::to_string(s->counts[i]) +
                              " (never set?)",
                          why);
        *total += s->counts[i];
    }
    if (*total > l.num_ids)
        return refuse(ViolationKind::too_many_objects, *total, l.num_ids,
                      "the segment counts (" + std::to_string(*total) + " objects) exceed the arrays made for " +
                          std::to_string(l.num_ids) + " objects",
                      why);
    if (*total < l.num_ids)
        return refuse(ViolationKind::bad_segment_count, *total, l.num_ids,
                      "the segment counts add up to " + std::to_string(*total) + " objects; the list was made for " +
                          std::to_string(l.num_ids),
                      why);
    return true;
}

bool flags_fit(const uf_string_t *s, std::string *why) {
    for (int i = 0; i < s->num; ++i)
        if (s->dirs[i] != 1)
            return refuse(ViolationKind::bad_direction_flag, s->dirs[i], 1,
                          "string " + std::to_string(i) + " has the direction flag " + std::to_string(s->dirs[i]) +
                              ", not 1",
                          why);
    return true;
}

}  // namespace

namespace standin::internal {

bool read_string(const uf_string_t *s, std::vector<Tag> *tags, OffsetRequest *rec, std::string *why) {
    const StringListRec *l = list_of(s, why);
    long total = 0;
    if (!l || !counts_fit(s, *l, &total, why) || !flags_fit(s, why)) return false;
    tags->assign(s->id, s->id + total);
    if (rec) {
        rec->num_strings = s->num;
        rec->seg_counts.assign(s->counts, s->counts + s->num);
        rec->dir_flags.assign(s->dirs, s->dirs + s->num);
        rec->curves = *tags;
    }
    return true;
}

std::string string_arg(const uf_string_t *s) {
    if (!s) return "null";
    std::string r = "strings=" + std::to_string(s->num);
    if (s->num < 1 || !s->counts || !s->id) return r;
    const StringListRec *l = find_list(s);
    if (!l) return r + " (arrays not the host's)";
    int n = std::min(s->counts[0], l->num_ids);
    r += " [";
    for (int i = 0; i < n && i < 64; ++i) r += (i ? "," : "") + tag_arg(s->id[i]);
    return r + "]";
}

}  // namespace standin::internal

extern "C" {

int UF_MODL_init_string_list(uf_string_t *s) try {
    Op op(HostOp::UF_MODL_init_string_list);
    op.args(ptr_arg(s));
    if (op.blocked()) return op.done(op.block_status());
    if (!s) return op.done(err::bad_argument);
    s->num = 0;
    s->counts = nullptr;
    s->dirs = nullptr;
    s->id = nullptr;
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_MODL_init_string_list)

int UF_MODL_create_string_list(int num_strings, int num_objects, uf_string_t *s) try {
    Op op(HostOp::UF_MODL_create_string_list);
    op.args(std::to_string(num_strings) + ", " + std::to_string(num_objects) + ", " + ptr_arg(s));
    if (op.blocked()) return op.done(op.block_status());
    if (!s || num_strings < 1 || num_objects < 0) return op.done(err::bad_argument);
    // A count beyond these is garbage; it must not become a huge (or, in a 32-bit build,
    // wrapped-round) allocation.
    if (num_strings > max_strings || num_objects > max_string_objects) return op.done(err::bad_argument);
    const std::size_t ids = num_objects > 0 ? static_cast<std::size_t>(num_objects) : 1;
    StringListRec l;
    l.num_strings = num_strings;
    l.num_ids = num_objects;
    l.seq = op.seq();
    try {
        l.counts = static_cast<std::int32_t *>(memory::allocate(static_cast<std::size_t>(num_strings) * sizeof(std::int32_t)));
        l.dirs = static_cast<std::int32_t *>(memory::allocate(static_cast<std::size_t>(num_strings) * sizeof(std::int32_t)));
        l.ids = static_cast<tag_t *>(memory::allocate(ids * sizeof(tag_t)));
        state().string_lists.push_back(l);
    } catch (...) {
        memory::discard(l.counts);
        memory::discard(l.dirs);
        memory::discard(l.ids);
        throw;
    }
    // The host promises nothing about the arrays: every entry holds a pattern that is no live
    // tag, no segment count and no direction flag, so that a reader of an entry never set shows.
    const std::int32_t unset = static_cast<std::int32_t>(unset_tag_pattern);
    std::fill(l.counts, l.counts + num_strings, unset);
    std::fill(l.dirs, l.dirs + num_strings, unset);
    std::fill(l.ids, l.ids + ids, unset_tag_pattern);
    s->num = num_strings;
    s->counts = l.counts;
    s->dirs = l.dirs;
    s->id = l.ids;
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_MODL_create_string_list)

int UF_MODL_free_string_list(uf_string_t *s) try {
    Op op(HostOp::UF_MODL_free_string_list);
    op.args(ptr_arg(s));
    // As with UF_STYLER_free_value, an injected fault changes only the status: the release
    // happens all the same.
    if (op.blocked() && !op.injected()) return op.done(op.block_status());
    int status = op.injected() ? op.block_status() : 0;
    if (!s) return op.done(err::bad_argument);
    if (!s->counts && !s->dirs && !s->id) {
        s->num = 0;
        return op.done(status);
    }
    auto &lists = state().string_lists;
    for (auto it = lists.begin(); it != lists.end(); ++it) {
        if (it->counts == s->counts && it->dirs == s->dirs && it->ids == s->id) {
            const std::string by = " of the string list made by call #" + std::to_string(it->seq);
            memory::release(it->counts, {HostArray::segment_counts, it->seq, "the segment counts" + by});
            memory::release(it->dirs, {HostArray::direction_flags, it->seq, "the direction flags" + by});
            memory::release(it->ids, {HostArray::string_tags, it->seq, "the tag array" + by});
            lists.erase(it);
            if (memory::free_keeps_pointers()) return op.done(status);
            s->num = 0;
            s->counts = nullptr;
            s->dirs = nullptr;
            s->id = nullptr;
            return op.done(status);
        }
    }
    violation(ViolationKind::bad_string_list_free,
              "UF_MODL_free_string_list of a record whose arrays the host did not hand out (or has freed already)");
    return op.done(err::bad_argument);
} STANDIN_CATCH(HostOp::UF_MODL_free_string_list)

}  // extern "C"
