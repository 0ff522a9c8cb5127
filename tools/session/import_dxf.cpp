// DXF in: dxflib reads the file, after dxf_scan has checked it and kept what dxflib does not
// tell (handles as written, lines, paper space, the unit). Entities are collected per block and
// for model space, then model space is walked with its INSERTs expanded.
#include <dxflib/dl_creationadapter.h>
#include <dxflib/dl_dxf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "dxf_place.h"
#include "dxf_scan.h"
#include "import.h"

namespace session::import {

namespace {

using dxf::Affine;
using dxf::Record;
using standin::Curve;
using standin::Vec3;

// What an entity became, kept until the blocks are placed.
struct Element {
    // A left_out element only adds to a count and a degenerate one only adds a line of text;
    // neither becomes an Item.
    enum class Kind { curve, point, insert, left_out, degenerate };
    Kind kind = Kind::curve;
    std::string suffix;  // HANDLE, HANDLE.2; the kind for left_out; the reason for degenerate
    std::string layer;
    Curve curve;
    Vec3 point{};
    std::string block;  // insert
    Affine place;       // insert
    // Line of the entity's record, used in errors; it stays 0 for the left-out kinds addBlock puts
    // into a block.
    std::size_t line = 0;
};

// Coordinates are the block's own; expand subtracts the base point when an INSERT places the
// elements.
struct Block {
    Vec3 base{};
    std::vector<Element> elements;
};

// The kinds dxflib hands over through one callback, each with its records in file order.
enum Category { c_point, c_line, c_arc, c_circle, c_ellipse, c_spline, c_poly, c_insert, c_block, c_count };

// Returns -1 for a kind without a category. LWPOLYLINE and POLYLINE share one because both arrive
// through addPolyline.
int category(const std::string &kind) {
    static const std::map<std::string, int> of = {
        {"POINT", c_point},     {"LINE", c_line},         {"ARC", c_arc},       {"CIRCLE", c_circle},
        {"ELLIPSE", c_ellipse}, {"SPLINE", c_spline},     {"LWPOLYLINE", c_poly}, {"POLYLINE", c_poly},
        {"INSERT", c_insert},   {"BLOCK", c_block},
    };
    const auto it = of.find(kind);
    return it == of.end() ? -1 : it->second;
}

// Pairs dxflib's callbacks with the scan's records by order: the n-th callback of a category
// belongs to the n-th record of that category. Entities go to current_, which is model space or
// the block being read. Splines and polylines arrive in pieces, so they stay pending until flush,
// which the next entity, block or end callback triggers.
class Collector : public DL_CreationAdapter {
public:
    // The scan is held by reference and records are pointed to, so it must outlive the collector.
    Collector(const std::string &file, const dxf::Scan &scan) : file_(file), scan_(scan) {
        std::size_t expected = 0;  // curves of model space, blocks not counted
        for (std::size_t i = 0; i < scan.records.size(); ++i) {
            const Record &r = scan.records[i];
            const int c = category(r.kind);
            if (c >= 0) of_[static_cast<std::size_t>(c)].push_back(i);
            if (r.section == dxf::Section::blocks && r.block >= 0 && left_out(r))
                block_left_out_[static_cast<std::size_t>(r.block)].push_back(r.kind);
            // A polyline counts its vertices, the most segments it can have: five vertices give
            // five segments when closed, four when open. An INSERT counts as 1, whatever its block
            // holds.
            if (r.section == dxf::Section::entities && c >= 0) expected += c == c_poly ? r.vertices : 1;
        }
        // Only a hint for the memory, capped so that a huge count does not reserve more than the
        // drawing may bring.
        d_.items.reserve(std::min(expected, max_items));
    }

    void addBlock(const DL_BlockData &d) override {
        // A polyline or spline still pending belongs to the place before this block, so it is
        // finished before current_ changes.
        flush();
        const std::size_t r = take(c_block);
        // Paper space layouts are blocks of their own; their entities are not the part's.
        paper_block_ = d.name.rfind("*Paper_Space", 0) == 0 || d.name.rfind("*PAPER_SPACE", 0) == 0;
        auto [it, fresh] = blocks_.try_emplace(d.name);
        if (!fresh) fail(scan_.records[r].line, "the block \"" + d.name + "\" is defined twice");
        it->second.base = {d.bpx, d.bpy, d.bpz};
        // The pointer stays valid while more blocks are added, since a std::map does not move its
        // elements.
        current_ = &it->second;
        // What the part cannot hold is counted for every placement of the block.
        for (const std::string &kind : block_left_out_[r]) {
            Element e;
            e.kind = Element::Kind::left_out;
            e.suffix = kind;
            current_->elements.push_back(std::move(e));
        }
    }
    void endBlock() override {
        // Must come before current_ is reset, or the block's last pending entity would land in
        // model space.
        flush();
        current_ = &model_;
        paper_block_ = false;
    }

    void addPoint(const DL_PointData &d) override {
        flush();
        if (const Record *r = entity(c_point)) {
            Element e = element(*r, Element::Kind::point);
            e.point = {d.x, d.y, d.z};
            keep(std::move(e));
        }
    }
    void addLine(const DL_LineData &d) override {
        flush();
        if (const Record *r = entity(c_line)) {
            Curve c;
            c.form = Curve::Form::line;
            // LINE and POINT coordinates are world coordinates already, so no extrusion frame is
            // applied, unlike for arcs and circles.
            c.p0 = {d.x1, d.y1, d.z1};
            c.p1 = {d.x2, d.y2, d.z2};
            keep_curve(*r, c, dxf::degenerate(c));
        }
    }
    void addArc(const DL_ArcData &d) override {
        flush();
        if (const Record *r = entity(c_arc)) {
            // The end is raised above the start in full turns: 350 to 10 becomes 350 to 370, and
            // equal angles become a full circle.
            double end = d.angle2;
            while (end <= d.angle1) end += 360;
            arc(*r, {d.cx, d.cy, d.cz}, d.radius, d.angle1, end);
        }
    }
    void addCircle(const DL_CircleData &d) override {
        flush();
        if (const Record *r = entity(c_circle)) arc(*r, {d.cx, d.cy, d.cz}, d.radius, 0, 360);
    }
    void addEllipse(const DL_EllipseData &d) override;
    void addSpline(const DL_SplineData &d) override;
    void addKnot(const DL_KnotData &d) override { spline_.knots.push_back(d.k); }
    // Poles and weights grow together, so weight i belongs to pole i until flush_spline drops
    // weights that are not needed.
    void addControlPoint(const DL_ControlPointData &d) override {
        spline_.poles.push_back({d.x, d.y, d.z});
        spline_.weights.push_back(d.w);
    }
    void addPolyline(const DL_PolylineData &d) override;
    void addVertex(const DL_VertexData &d) override {
        // Without a pending polyline, as for one in paper space, the vertices are dropped.
        if (poly_) vertices_.push_back({{d.x, d.y, d.z}, d.bulge});
    }
    void addInsert(const DL_InsertData &d) override;
    // Both end callbacks may come for one entity or with nothing pending; flush does nothing the
    // second time, as the record pointers are cleared.
    void endEntity() override { flush(); }
    void endSequence() override { flush(); }

    // Every entity read: the pending one is finished, left-out kinds counted from the scan,
    // INSERTs met before their block placed. Returns the drawing.
    Drawing finish(Drawing d);

private:
    [[noreturn]] void fail(std::size_t line, const std::string &message) const { throw Error(file_, line, message); }
    // VERTEX, SEQEND, BLOCK and ENDBLK are the structure of other entities, so they are not
    // reported as left out.
    static bool left_out(const Record &r) {
        return r.kind != "VERTEX" && r.kind != "SEQEND" && r.kind != "BLOCK" && r.kind != "ENDBLK" && !dxf::supported(r.kind);
    }

    // Must run once for each callback of a category, also when the entity is then dropped;
    // otherwise later entities would get the handle and line of another. With LINE records 4 and
    // 9, the first addLine gets 4 and the second 9.
    std::size_t take(int c) {
        auto &cursor = cursor_[static_cast<std::size_t>(c)];
        const auto &list = of_[static_cast<std::size_t>(c)];
        if (cursor >= list.size()) throw Error(file_, 0, "dxflib reported an entity the file does not hold");
        return list[cursor++];
    }
    // The record of the entity dxflib hands over; null when it is not the part's.
    const Record *entity(int c) {
        // The record is taken before the paper space tests so that the cursor moves on for skipped
        // entities too.
        const Record &r = scan_.records[take(c)];
        if (paper_block_) return nullptr;
        if (r.paper && current_ == &model_) {
            Element e = element(r, Element::Kind::left_out);
            e.suffix = "paper space";
            keep(std::move(e));
            return nullptr;
        }
        return &r;
    }
    Element element(const Record &r, Element::Kind kind) const {
        Element e;
        e.kind = kind;
        // An entity without a handle is named by its line, such as "#120", so that it can still be
        // told apart.
        e.suffix = r.handle.empty() ? "#" + std::to_string(r.line) : r.handle;
        e.layer = attributes.getLayer();
        e.line = r.line;
        return e;
    }
    // Model space goes straight into the drawing, an INSERT as soon as its block is known;
    // a block keeps its entities until an INSERT places them.
    void keep(Element e) {
        if (current_ != &model_) return current_->elements.push_back(std::move(e));
        if (e.kind != Element::Kind::insert) return emit(std::move(e));
        // An INSERT ahead of its block waits for finish. INSERTs inside a block are looked up
        // later still, when expand reaches them.
        if (!blocks_.count(e.block)) return deferred_.push_back(std::move(e));
        std::vector<std::string> stack;
        expand(e, Affine{}, "", "", stack, d_);
    }
    void emit(Element e);
    void count(const std::string &kind, Drawing &d) const {
        // A linear search over a short list keeps the kinds in the order first met: two TEXT
        // entities end as one entry with 2.
        auto it = std::find_if(d.left_out.begin(), d.left_out.end(), [&](const auto &p) { return p.first == kind; });
        if (it == d.left_out.end()) d.left_out.emplace_back(kind, 1);
        else ++it->second;
    }
    // Call before adding an Item: with max_items already held, the next one is refused and the
    // import ends.
    void room(const Element &e, const Drawing &d) const {
        if (d.items.size() >= max_items) fail(e.line, "the drawing brings more than " + std::to_string(max_items) + " curves");
    }
    // An empty reason means the curve is sound. Otherwise the element becomes degenerate and the
    // reason joins its name: suffix ".2" on handle 2F gives "2F.2 (reason)".
    void keep_curve(const Record &r, const Curve &c, const std::string &why, const std::string &suffix = {}) {
        Element e = element(r, why.empty() ? Element::Kind::curve : Element::Kind::degenerate);
        if (!suffix.empty()) e.suffix += suffix;
        e.curve = c;
        if (!why.empty()) e.curve.form = Curve::Form::none, e.suffix += " (" + why + ")";
        keep(std::move(e));
    }
    // Maps the entity's own coordinates to world ones by the extrusion direction dxflib holds at
    // this moment, so it must be called while that entity is being handed over.
    Affine frame(const Record &r) const {
        const double *d = extrusion->getDirection();
        const auto f = dxf::ocs({d[0], d[1], d[2]});
        if (!f) fail(r.line, "the " + r.kind + "'s extrusion direction is the zero vector");
        return *f;
    }
    void arc(const Record &r, const Vec3 &center, double radius, double start, double end) {
        const Affine f = frame(r);
        Curve c;
        std::string why = "the arc has a vanishing radius";
        // The comparison is also false for a negative radius or NaN, which leaves the reason above
        // in place. The radius goes in as two vectors, 5 as (5,0,0) and (0,5,0), so the frame
        // turns the plane along with the centre.
        if (radius > 0)
            why = dxf::conic(f.point(center), f.vector({radius, 0, 0}), f.vector({0, radius, 0}), start, end, c);
        keep_curve(r, c, why);
    }
    void flush();
    void flush_spline();
    void flush_polyline();
    void expand(const Element &e, const Affine &a, const std::string &prefix, const std::string &layer,
                std::vector<std::string> &stack, Drawing &d) const;

    std::string file_;
    const dxf::Scan &scan_;
    // Indices into the scan's records by category, in file order; cursor_ tells how many of each
    // have been taken.
    std::array<std::vector<std::size_t>, c_count> of_;
    std::array<std::size_t, c_count> cursor_{};
    Block model_;  // holds nothing: model space goes straight into d_
    Drawing d_;
    std::vector<Element> deferred_;  // model space INSERTs of blocks defined after them
    std::map<std::string, Block> blocks_;
    std::map<std::size_t, std::vector<std::string>> block_left_out_;  // BLOCK record -> kinds
    // Points at model_ or at an element of blocks_; comparing it with &model_ is how keep and
    // entity tell model space from a block.
    Block *current_ = &model_;
    bool paper_block_ = false;
    // The spline or polyline being read: dxflib hands over its parts one by one.
    const Record *spline_record_ = nullptr;
    Curve spline_;
    int spline_flags_ = 0;
    const Record *poly_ = nullptr;
    int poly_flags_ = 0;
    Affine poly_frame_;
    double poly_elevation_ = 0;
    // Each vertex with its bulge, which shapes the segment that starts at it.
    std::vector<std::pair<Vec3, double>> vertices_;
};

void Collector::addEllipse(const DL_EllipseData &d) {
    flush();
    const Record *r = entity(c_ellipse);
    if (!r) return;
    const double *ex = extrusion->getDirection();
    const Vec3 major{d.mx, d.my, d.mz};
    Vec3 n{ex[0], ex[1], ex[2]};
    // The minor axis lies across the major one in the plane of the extrusion direction.
    const Vec3 minor_dir{n[1] * major[2] - n[2] * major[1], n[2] * major[0] - n[0] * major[2], n[0] * major[1] - n[1] * major[0]};
    // Zero when the major axis is parallel to the extrusion direction or either vector is zero;
    // the ellipse is then reported as degenerate.
    const double len = std::sqrt(minor_dir[0] * minor_dir[0] + minor_dir[1] * minor_dir[1] + minor_dir[2] * minor_dir[2]);
    const double a = std::sqrt(major[0] * major[0] + major[1] * major[1] + major[2] * major[2]);
    Curve c;
    std::string why = "the ellipse has a vanishing axis";
    if (len > 0 && a > 0 && d.ratio > 0) {
        // Dividing by len removes the length of the extrusion vector. Major (2,0,0), ratio 0.5 and
        // direction (0,0,2) give minor_dir (0,4,0), k = 0.5 * 2 / 4 = 0.25 and the minor axis
        // (0,1,0).
        const double k = d.ratio * a / len;
        constexpr double deg = 180 / 3.14159265358979323846;
        // Ellipse parameters come in radians, while dxf::conic is given degrees here as it is for
        // arcs.
        double start = d.angle1 * deg, end = d.angle2 * deg;
        while (end <= start) end += 360;
        // Keeps a rounded full turn to one turn: 0 to 6.2832 radians comes to about 360.0004
        // degrees and is cut to 360.
        if (end - start > 360) end = start + 360;
        why = dxf::conic({d.cx, d.cy, d.cz}, major, {minor_dir[0] * k, minor_dir[1] * k, minor_dir[2] * k}, start, end, c);
    }
    keep_curve(*r, c, why);
}

void Collector::addSpline(const DL_SplineData &d) {
    flush();
    // May be null for paper space; the parts that follow are then gathered unused and cleared by
    // the next addSpline.
    spline_record_ = entity(c_spline);
    spline_ = Curve{};
    spline_.form = Curve::Form::spline;
    spline_.degree = static_cast<int>(d.degree);
    spline_flags_ = d.flags;
}

void Collector::flush_spline() {
    const Record &r = *spline_record_;
    // Cleared first, so that the spline no longer counts as pending whichever way this method
    // ends.
    spline_record_ = nullptr;
    Curve c = std::move(spline_);
    spline_ = Curve{};
    if (c.poles.empty()) {
        // A spline given by its fit points alone is an interpolation the part cannot make as given.
        Element e = element(r, Element::Kind::left_out);
        e.suffix = "SPLINE (fit points only)";
        return keep(std::move(e));
    }
    if (c.degree < 1 || c.degree > 25) fail(r.line, "the SPLINE's degree " + std::to_string(c.degree) + " is not 1 to 25");
    if (c.poles.size() < static_cast<std::size_t>(c.degree) + 1)
        fail(r.line, "a SPLINE of degree " + std::to_string(c.degree) + " needs " + std::to_string(c.degree + 1) + " control points or more");
    // Four control points of degree 3 need 4 + 3 + 1 = 8 knots. Equal neighbours pass the check
    // below, so 0,0,0,0,1,1,1,1 is accepted.
    if (c.knots.size() != c.poles.size() + static_cast<std::size_t>(c.degree) + 1)
        fail(r.line, "the SPLINE has " + std::to_string(c.knots.size()) + " knots; " + std::to_string(c.poles.size()) +
                         " control points of degree " + std::to_string(c.degree) + " need " +
                         std::to_string(c.poles.size() + static_cast<std::size_t>(c.degree) + 1));
    for (std::size_t i = 1; i < c.knots.size(); ++i)
        if (c.knots[i] < c.knots[i - 1]) fail(r.line, "the SPLINE's knots decrease");
    // Weights the file does not give are 1; a spline of weights 1 only is not rational.
    if (r.vertices == 0) c.weights.clear();
    bool rational = false;
    for (double w : c.weights) {
        // Written as a negation so that NaN is refused along with zero and negative weights.
        if (!(w > 0)) fail(r.line, "the SPLINE's weights must be above 0");
        rational = rational || w != 1;
    }
    if (!rational) c.weights.clear();
    keep_curve(r, c, dxf::degenerate(c));
}

void Collector::addPolyline(const DL_PolylineData &d) {
    flush();
    poly_ = entity(c_poly);
    poly_flags_ = d.flags;
    // Cleared before the null test, and needed here because a mesh leaves flush_polyline with its
    // vertices still held.
    vertices_.clear();
    if (!poly_) return;
    const bool world = (d.flags & 8) != 0;  // a 3D polyline's vertices are in the WCS
    poly_frame_ = world ? Affine{} : frame(*poly_);
    // The elevation of a 2D polyline is its own (group 38, or 30 of the old style), not its
    // vertices': the next entity brings its own.
    poly_elevation_ = extrusion->getElevation();
}

void Collector::flush_polyline() {
    const Record &r = *poly_;
    poly_ = nullptr;
    // These flag bits mark polygon and polyface meshes, whose vertices do not form one run of
    // segments.
    if (poly_flags_ & (16 | 64)) {
        Element e = element(r, Element::Kind::left_out);
        e.suffix = "POLYLINE (mesh)";
        return keep(std::move(e));
    }
    if (vertices_.size() < 2) fail(r.line, "a polyline needs two vertices or more, this one has " + std::to_string(vertices_.size()));
    const bool world = (poly_flags_ & 8) != 0;
    const double elevation = poly_elevation_;
    const bool closed = (poly_flags_ & 1) != 0;
    // Four vertices give four segments when closed, the last from vertex 4 back to vertex 1
    // through the modulo, and three when open.
    const std::size_t n = vertices_.size(), segments = closed ? n : n - 1;
    for (std::size_t i = 0; i < segments; ++i) {
        Vec3 a = vertices_[i].first, b = vertices_[(i + 1) % n].first;
        if (!world) a[2] = b[2] = elevation;
        Curve c;
        // The bulge is that of the segment's first vertex; a 3D polyline has straight segments
        // only, so it passes 0.
        const std::string why = dxf::segment(poly_frame_, a, b, world ? 0 : vertices_[i].second, c);
        // The number follows the vertex, not the curves kept: if segment 2 is degenerate, the
        // others are still 2F.1 and 2F.3.
        keep_curve(r, c, why, "." + std::to_string(i + 1));
    }
    vertices_.clear();
}

// At most one of the two is pending, because addSpline and addPolyline both flush before they set
// their record.
void Collector::flush() {
    if (spline_record_) flush_spline();
    if (poly_) flush_polyline();
}

void Collector::addInsert(const DL_InsertData &d) {
    flush();
    const Record *r = entity(c_insert);
    if (!r) return;
    // An INSERT with several rows or columns is counted as left out as a whole, without placing
    // even its first copy.
    if (d.cols > 1 || d.rows > 1) {
        Element e = element(*r, Element::Kind::left_out);
        e.suffix = "INSERT (array)";
        return keep(std::move(e));
    }
    Element e = element(*r, Element::Kind::insert);
    e.block = d.name;
    const double *ex = extrusion->getDirection();
    // The block's base point is known once the block is; it is applied then.
    const auto place = dxf::insert_placement({d.ipx, d.ipy, d.ipz}, {d.sx, d.sy, d.sz}, d.angle, {ex[0], ex[1], ex[2]});
    if (!place) fail(r->line, "the INSERT's extrusion direction is the zero vector");
    e.place = *place;
    keep(std::move(e));
}

void Collector::emit(Element e) {
    const std::string name = e.layer + ":" + e.suffix;
    switch (e.kind) {
    case Element::Kind::left_out: return count(e.suffix, d_);
    case Element::Kind::degenerate: return d_.degenerate.push_back(name);
    // keep sends INSERTs to expand or deferred_, so none has to be handled here.
    case Element::Kind::insert: return;
    case Element::Kind::point:
    case Element::Kind::curve: break;
    }
    room(e, d_);
    Item i;
    i.kind = e.kind == Element::Kind::point ? Item::Kind::point : Item::Kind::curve;
    i.name = name;
    i.layer = std::move(e.layer);
    i.curve = std::move(e.curve);
    i.point = e.point;
    d_.items.push_back(std::move(i));
}

// Call once, after dxflib is done: it moves the gathered drawing out. The argument brings only the
// file name and unit.
Drawing Collector::finish(Drawing d) {
    flush();
    std::vector<std::string> stack;
    for (const Element &e : deferred_) expand(e, Affine{}, "", "", stack, d_);
    // Covers the entities section alone, since kinds inside blocks are counted by expand for each
    // placement. Supported entities in paper space were already counted by entity.
    for (const Record &r : scan_.records)
        if (r.section == dxf::Section::entities && left_out(r)) count(r.paper ? "paper space" : r.kind, d_);
    d_.file = std::move(d.file);
    d_.unit = std::move(d.unit);
    return std::move(d_);
}

void Collector::expand(const Element &e, const Affine &a, const std::string &prefix, const std::string &layer,
                       std::vector<std::string> &stack, Drawing &d) const {
    // An entity of a block on layer 0 takes the layer of the INSERT that places it.
    const std::string on = e.layer == "0" && !layer.empty() ? layer : e.layer;
    const std::string name = on + ":" + prefix + e.suffix;
    switch (e.kind) {
    case Element::Kind::left_out: return count(e.suffix, d);
    case Element::Kind::degenerate: d.degenerate.push_back(name); return;
    case Element::Kind::point: {
        room(e, d);
        Item i;
        i.kind = Item::Kind::point;
        i.name = name;
        i.layer = on;
        i.point = a.point(e.point);
        d.items.push_back(std::move(i));
        return;
    }
    case Element::Kind::curve: {
        room(e, d);
        Item i;
        i.name = name;
        i.layer = on;
        // A curve that was sound in its block can still be refused once it is placed, so the
        // reason is checked again here.
        const std::string why = dxf::moved(e.curve, a, i.curve);
        if (!why.empty()) return d.degenerate.push_back(name + " (" + why + ")");
        d.items.push_back(std::move(i));
        return;
    }
    case Element::Kind::insert: break;
    }
    const auto block = blocks_.find(e.block);
    if (block == blocks_.end()) fail(e.line, "the INSERT places the block \"" + e.block + "\", which the file does not define");
    // The stack holds only the blocks open on the way down, so a block may be placed many times
    // side by side, but not within itself.
    if (std::find(stack.begin(), stack.end(), e.block) != stack.end())
        fail(e.line, "the block \"" + e.block + "\" inserts itself");
    if (stack.size() >= 32) fail(e.line, "blocks are nested more than 32 deep");
    Affine base;
    base.t = {-block->second.base[0], -block->second.base[1], -block->second.base[2]};
    // The order matters: base point to the origin, then this INSERT, then the outer placement.
    // With base (10,0,0) and an unscaled, unturned INSERT at (100,0,0), the point (12,0,0) goes to
    // (2,0,0) and then (102,0,0).
    const Affine placed = base.then(e.place).then(a);
    stack.push_back(e.block);
    // Passing the resolved layer on lets layer 0 entities of nested blocks take it through several
    // levels.
    for (const Element &inner : block->second.elements) expand(inner, placed, prefix + e.suffix + "/", on, stack, d);
    stack.pop_back();
}

}  // namespace

// The scan comes first because the collector needs its records before dxflib makes the first
// callback; both passes must see the same file for their orders to match.
Drawing read_dxf(const std::string &path) {
    const dxf::Scan scan = dxf::scan(path);
    Collector collector(path, scan);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error(path, 0, "cannot read the file");
    DL_Dxf reader;
    if (!reader.in(in, &collector)) throw Error(path, 0, "dxflib could not read the file");
    Drawing d;
    d.file = path;
    d.unit = unit_name(scan.insunits);
    return collector.finish(std::move(d));
}

}  // namespace session::import
