// Where a DXF entity lies in 3D: its object coordinate system (the arbitrary axis algorithm of
// the format), a block's placement by INSERT, and curves made or moved by them.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "standin/control.h"

namespace session::import::dxf {

using standin::Curve;
using standin::Vec3;

// x' = m x + t; rows of m.
struct Affine {
    std::array<Vec3, 3> m{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};
    Vec3 t{};
    Vec3 point(const Vec3 &p) const;
    Vec3 vector(const Vec3 &v) const;
    Affine then(const Affine &outer) const;  // this first, then outer
};

// The frame of an extrusion direction: columns X, Y, Z of the entity's OCS; nullopt for a
// zero direction.
std::optional<Affine> ocs(const Vec3 &extrusion);

// The placement of a block's origin by an INSERT: scale, rotation (degrees) about the insert's
// Z, to the insertion point, all in the insert's OCS (the block's base point is moved to the
// origin first, by the caller).
std::optional<Affine> insert_placement(const Vec3 &at, const Vec3 &scale, double angle_deg, const Vec3 &extrusion);

// A conic c + u cos t + v sin t for t from start to end (degrees), as an arc when u and v are
// of one length at right angles, else as an ellipse on its principal axes. Empty text: made;
// else why it is degenerate.
std::string conic(const Vec3 &c, const Vec3 &u, const Vec3 &v, double start_deg, double end_deg, Curve &out);

// The polyline segment from a to b (OCS points of frame f) with the given bulge: a line, or an
// arc of 4 atan(bulge) turning about f's Z. Empty text: made; else why it is degenerate.
std::string segment(const Affine &f, const Vec3 &a, const Vec3 &b, double bulge, Curve &out);

// The curve moved by an affine map (arcs become ellipses under unequal scales). Empty text:
// moved; else why it is degenerate afterwards.
std::string moved(const Curve &c, const Affine &a, Curve &out);

// Why a curve is degenerate (of no length, a vanishing radius or sweep), or empty.
std::string degenerate(const Curve &c);

}  // namespace session::import::dxf
