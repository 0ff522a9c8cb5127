// String records for the stand-in's own checks, made by the host and filled as the tool fills
// one: a single string of every object, direction flag 1.
#pragma once

#include <vector>

#include "abi.h"

namespace quenlar_test {

// Makes the record's arrays for tags.size() + unset objects and writes the tags; the unset
// entries keep what the host put there. The status of the host's create.
inline int make_string(uf_string_t *s, const std::vector<tag_t> &tags, int unset = 0) {
    const int n = static_cast<int>(tags.size()) + unset;
    const int status = UF_MODL_create_string_list(1, n, s);
    if (status != 0) return status;
    s->num = 1;
    s->counts[0] = n;
    s->dirs[0] = 1;
    for (std::size_t i = 0; i < tags.size(); ++i) s->id[i] = tags[i];
    return 0;
}

// The same, released when it goes.
struct HostString {
    uf_string_t rec{};
    explicit HostString(const std::vector<tag_t> &tags, int unset = 0) { make_string(&rec, tags, unset); }
    ~HostString() { UF_MODL_free_string_list(&rec); }
    HostString(const HostString &) = delete;
    HostString &operator=(const HostString &) = delete;
};

}  // namespace quenlar_test
