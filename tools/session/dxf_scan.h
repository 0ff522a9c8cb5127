// A first pass over a DXF file's group code / value pairs, before dxflib reads it.
//
// dxflib reads whatever it is given and tells nothing of where things are: a line longer than
// its buffer stops its reading without an end, a vertex count from the file sizes its arrays,
// a bulge before the first vertex is written before them. This pass refuses such files with
// the line at fault, and keeps what dxflib does not tell: each entity's handle as written, the
// line it starts on, whether it lies in paper space, and the unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace session::import::dxf {

enum class Section : std::uint8_t { none, header, tables, blocks, entities, other };

// One "0 KIND" record: an entity, a table entry, a BLOCK or ENDBLK.
struct Record {
    std::string kind;    // "LINE", "BLOCK", ...
    std::string handle;  // group 5 as written; empty when the file gives none
    std::size_t line = 0;  // of the record's "0" group code
    Section section = Section::none;
    bool paper = false;       // group 67 is 1
    // LWPOLYLINE: its vertices; POLYLINE: the VERTEX records after it; SPLINE: its weights
    std::uint32_t vertices = 0;
    std::int32_t block = -1;  // in the BLOCKS section: the index of its BLOCK record
};

struct Scan {
    std::vector<Record> records;  // in file order
    int insunits = 0;
    std::size_t insunits_line = 0;  // 0 when the header does not give it
    std::size_t lines = 0;
};

// The most characters of a line: dxflib reads lines into a buffer of 1024 bytes.
constexpr std::size_t max_line = 1000;

// Reads and checks the file's pairs. Throws import::Error naming the file and line.
Scan scan(const std::string &path);

// The entity kinds the part can hold; everything else is counted and left out.
bool supported(const std::string &kind);

}  // namespace session::import::dxf
