// Guard zones around the arrays the stand-in hands out, and the string-list setting.
#include "memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "internal.h"

#if defined(__SANITIZE_ADDRESS__)
#define STANDIN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STANDIN_ASAN 1
#endif
#endif
#ifdef STANDIN_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace standin {
namespace internal::memory {

namespace {

// A block: its head (the array's length, and a check of it), the zone before, the array, the
// zone after. The head keeps the array on the alignment that malloc gives.
constexpr std::size_t head_size = 16;
// The array starts head_size + zone = 48 bytes into the malloc block, so this must stay a multiple
// of 16 too, or the array loses its alignment.
constexpr std::size_t zone = 32;
constexpr unsigned char fill = 0xFD;
// Must not be zero: a head whose two words are equal, such as one overwritten with zeros or with
// the fill, then fails the test in length_of.
constexpr std::size_t magic = static_cast<std::size_t>(0x5A17C0DE5A17C0DEull);
struct Head {
    std::size_t bytes, check;
};
static_assert(sizeof(Head) <= head_size, "the head does not fit");
static_assert(static_cast<std::uint32_t>(fill) * 0x01010101u == guard_tag, "the guard tag is the fill");

// Kept outside State, so reset() does not change it.
bool keep_pointers = false;

// Released blocks stay filled and unreadable until this many later releases; plain data, so
// that it is still there when the host state is torn down at exit.
constexpr std::size_t retired_slots = 64;
// Larger blocks are freed at once. With 64 slots of at most 1 MiB each, retired blocks hold 64 MiB
// at the most.
constexpr std::size_t largest_retired = std::size_t(1) << 20;
struct Retired {
    unsigned char *base;
    std::size_t size;
};
// A ring: a null base marks an empty slot, and once the ring is full next_retired points at the
// oldest block.
Retired retired[retired_slots];
std::size_t next_retired = 0;

// Does nothing without AddressSanitizer; the fill pattern alone then shows a stray access.
void poison(const void *p, std::size_t n) {
#ifdef STANDIN_ASAN
    ASAN_POISON_MEMORY_REGION(p, n);
#else
    (void)p, (void)n;
#endif
}

void unpoison(const void *p, std::size_t n) {
#ifdef STANDIN_ASAN
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
    (void)p, (void)n;
#endif
}

// The inverse of the step in allocate; p must be a pointer that allocate returned.
unsigned char *base_of(void *p) { return static_cast<unsigned char *>(p) - zone - head_size; }

// The array's length, when its head is intact.
bool length_of(void *p, std::size_t *bytes) {
    unsigned char *base = base_of(p);
    // The head is poisoned like the zones, so it is opened just for this copy and closed again.
    unpoison(base, head_size);
    Head h;
    std::memcpy(&h, base, sizeof h);
    poison(base, head_size);
    *bytes = h.bytes;
    // *bytes has been written even when this is false, so a caller must not use the length then.
    return (h.bytes ^ magic) == h.check;
}

// Bytes of a zone that no longer hold the fill; the zone is filled again.
std::size_t rearm(unsigned char *z) {
    unpoison(z, zone);
    std::size_t broken = 0;
    for (std::size_t i = 0; i < zone; ++i)
        if (z[i] != fill) ++broken;
    // With the fill restored, the next check counts just the bytes changed since this one.
    std::memset(z, fill, zone);
    poison(z, zone);
    return broken;
}

void free_block(unsigned char *base, std::size_t size) {
    // Poison set by hand is lifted before the allocator gets the block back, since it may hand the
    // same memory out again.
    unpoison(base, size);
    std::free(base);
}

}  // namespace

void *allocate(std::size_t bytes) {
    const std::size_t overhead = head_size + 2 * zone;
    // The overhead is 80 bytes; a size within 80 of the largest std::size_t would wrap round to a
    // tiny block.
    if (bytes > static_cast<std::size_t>(-1) - overhead) throw std::bad_alloc();
    auto *base = static_cast<unsigned char *>(std::malloc(bytes + overhead));
    if (!base) throw std::bad_alloc();
    const Head h{bytes, bytes ^ magic};
    // Head may be smaller than head_size, so the bytes it does not cover are given a value as
    // well.
    std::memset(base, 0, head_size);
    std::memcpy(base, &h, sizeof h);
    unsigned char *data = base + head_size + zone;
    std::memset(data - zone, fill, zone);
    std::memset(data, 0, bytes);
    std::memset(data + bytes, fill, zone);
    // Poisoned last, after all writes to the zones; the array between them stays open.
    poison(base, head_size + zone);
    poison(data + bytes, zone);
    return data;
}

bool check(void *p, const Named &array) {
    const std::string &what = array.what;
    // Null counts as intact, so check_held can pass a string list's pointers without testing them.
    if (!p) return true;
    std::size_t bytes = 0;
    auto *data = static_cast<unsigned char *>(p);
    // Captures bytes by reference, so the limit it reports is the length known at the time of the
    // call.
    auto overrun = [&](ViolationKind kind, std::size_t changed, const std::string &text) {
        Violation v;
        v.kind = kind;
        v.array = array.kind;
        v.origin = array.origin;
        v.value = static_cast<long long>(changed);
        v.limit = static_cast<long long>(bytes);
        violation(std::move(v), text);
    };
    // The head comes first, because the zone after the array can only be found from the length.
    if (!length_of(p, &bytes)) {
        // Written so far before its start that even its length is lost.
        bytes = 0;
        overrun(ViolationKind::written_before_start, 0, what + ": written before its start, past the guard zone");
        return false;
    }
    bool ok = true;
    // Both zones are examined even when the first is broken. Four zero bytes written just past the
    // end, for instance, give n = 4 in the second test.
    if (std::size_t n = rearm(data - zone)) {
        overrun(ViolationKind::written_before_start, n,
                what + ": written before its start (" + std::to_string(n) + " bytes of the guard zone changed)");
        ok = false;
    }
    if (std::size_t n = rearm(data + bytes)) {
        overrun(ViolationKind::written_past_end, n,
                what + " of " + std::to_string(bytes) + " bytes: written past its end (" + std::to_string(n) +
                    " bytes of the guard zone changed)");
        ok = false;
    }
    return ok;
}

void release(void *p, const Named &array) {
    if (!p) return;
    // Its result is not needed: the overrun is reported by now, and the head is tested again
    // below.
    check(p, array);
    std::size_t bytes = 0;
    unsigned char *base = base_of(p);
    if (!length_of(p, &bytes)) {
        std::free(base);  // its length is lost with its head, so it cannot be kept unreadable
        return;
    }
    const std::size_t size = head_size + 2 * zone + bytes;
    unpoison(base, size);
    if (size > largest_retired) {
        std::free(base);
        return;
    }
    // The fill covers the head and the array too, so a late read of a tag gives guard_tag even
    // without the sanitizer.
    std::memset(base, fill, size);
    poison(base, size);
    Retired &slot = retired[next_retired];
    // The slot's former block is freed 64 retirements after its own, when the ring comes round to
    // it.
    if (slot.base) free_block(slot.base, slot.size);
    slot = {base, size};
    next_retired = (next_retired + 1) % retired_slots;
}

void discard(void *p) {
    if (!p) return;
    std::size_t bytes = 0;
    if (length_of(p, &bytes)) unpoison(base_of(p), head_size + 2 * zone + bytes);
    std::free(base_of(p));
}

void free_all(State &s) {
    for (auto &a : s.arrays) discard(const_cast<void *>(a.first));
    // discard frees the memory but leaves the map entry, whose key would dangle without this.
    s.arrays.clear();
    for (auto &l : s.string_lists) {
        discard(l.counts);
        discard(l.dirs);
        discard(l.ids);
    }
    s.string_lists.clear();
    for (Retired &slot : retired) {
        if (slot.base) free_block(slot.base, slot.size);
        slot = {nullptr, 0};
    }
    next_retired = 0;
}

void check_held(State &s) {
    // Nothing is released here: the state still holds each array afterwards.
    for (auto &a : s.arrays)
        check(const_cast<void *>(a.first),
              {a.second.kind, a.second.seq, a.second.what + " handed out by call #" + std::to_string(a.second.seq)});
    for (auto &l : s.string_lists) {
        const std::string by = " of the string list made by call #" + std::to_string(l.seq);
        check(l.counts, {HostArray::segment_counts, l.seq, "the segment counts" + by});
        check(l.dirs, {HostArray::direction_flags, l.seq, "the direction flags" + by});
        check(l.ids, {HostArray::string_tags, l.seq, "the tag array" + by});
    }
}

void check_tag(std::uint32_t t) {
    if (t != guard_tag) return;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%#x", static_cast<unsigned>(t));
    Violation v;
    v.kind = ViolationKind::guard_tag_read;
    v.value = static_cast<long long>(t);
    violation(std::move(v), std::string("tag ") + buf +
                                " was read from outside an array the host handed out (past its end, or after its release)");
}

bool free_keeps_pointers() { return keep_pointers; }

}  // namespace internal::memory

// Takes effect through free_keeps_pointers, which reads the flag anew at each call.
void set_free_string_list_keeps_pointers(bool keep) { internal::memory::keep_pointers = keep; }

}  // namespace standin
