// What the operations of the core library share among their files.
#pragma once

#include <string>
#include <vector>

#include "internal.h"

namespace standin::internal {

// A tag the tool hands in, as the journal shows it; a tag read from outside an array is a
// violation.
std::string tag_arg(tag_t t);
double norm(const double *v);
// The WCS as the geometry layer takes it: rows X, Y, Z, and the origin.
Mat9 wcs_rows();
Vec3 wcs_origin();

// The tags of a string record, in order; false with *why when the record cannot be read (a
// violation where the tool broke the contract). Nothing of the record's arrays is read before
// they are known to be the host's own and large enough. With rec, also its counts and flags.
bool read_string(const uf_string_t *s, std::vector<Tag> *tags, OffsetRequest *rec, std::string *why);
// A string record for the journal, read only as far as the host made its arrays.
std::string string_arg(const uf_string_t *s);

}  // namespace standin::internal
