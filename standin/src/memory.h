// How the stand-in hands out memory and takes it back: every array it hands out sits between
// two guard zones, so that a write past either end shows as a violation in every build, and a
// read past the end or of an array already released gives the guard tag, which no object has.
// Under AddressSanitizer the zones and released arrays are poisoned too, so that the sanitizer
// stops at the faulty access itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "standin/control.h"

namespace standin::internal {

struct State;

namespace memory {

// The tag that a read from a guard zone or a released array gives.
constexpr std::uint32_t guard_tag = 0xFDFDFDFDu;

// An array as a violation names it: its kind, the call that handed it out, a text for a person.
struct Named {
    HostArray kind;
    std::uint64_t origin;
    std::string what;
};

// A zeroed array of `bytes` between guard zones. Throws std::bad_alloc.
void *allocate(std::size_t bytes);
// The zones of an array from allocate are intact; each broken zone is a violation naming the
// array, and the zone is filled again, so that one overrun is told once.
bool check(void *p, const Named &array);
// check, then release: the array's memory stays unreadable for a while after.
void release(void *p, const Named &array);
// Frees an array from allocate without any check.
void discard(void *p);
// Frees every array and string list that the state still holds, and every released array
// still kept unreadable.
void free_all(State &s);
// check for every array and string list that the state still holds.
void check_held(State &s);
// A tag handed to the host that was read from a guard zone or a released array: a violation.
void check_tag(std::uint32_t t);

// The setting of control.h: UF_MODL_free_string_list leaves the record as it was.
bool free_keeps_pointers();

}  // namespace memory
}  // namespace standin::internal
