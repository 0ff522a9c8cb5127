// The STEP writer, a module of its own (libufun_step.so), loaded on the first write.
//
// The curves go out as an ISO 10303-21 stream of the few entities they need, one curve after
// the other: one product whose wireframe representation holds geometric curve sets of a few
// hundred curves each. Nothing of the file is kept beyond the blocks of curves being written,
// so that a part of a million curves costs its bytes and little memory; the kernel's own writer
// would build an assembly of a product per edge and hold all of it until the end. The bytes are
// most of the cost, so nothing is written twice: the directions along the axes once for the
// file, the vector of lines that run alike once for a block.
#include <Geom_BSplineCurve.hxx>
#include <Geom_BezierCurve.hxx>
#include <Geom_Circle.hxx>
#include <Geom_Ellipse.hxx>
#include <Geom_Line.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <GeomConvert.hxx>
#include <Standard_Failure.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <future>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "geom_step.h"
#include "occt_internal.h"

namespace {

using standin::geom::ShapeRef;

struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A curve as STEP holds it: a line, circle or ellipse, or a B-spline, each over a range of
// its parameter.
struct Written {
    enum class Kind { line, circle, ellipse, bspline } kind = Kind::line;
    const Geom_Curve *curve = nullptr;
    Handle(Geom_BSplineCurve) bspline;  // a B-spline, or what another curve was made into
    bool trimmed = true;                // a B-spline only over part of its range
};

// What a shape is written as; other kinds of curve are made into B-splines first.
Written written_as(const ShapeRef &s) {
    if (!s || s->curve.IsNull()) throw Refused("a curve to write has no geometry");
    Written w;
    const Geom_Curve &c = *s->curve;
    w.curve = &c;
    if (c.IsKind(STANDARD_TYPE(Geom_Line))) return w;
    if (c.IsKind(STANDARD_TYPE(Geom_Circle))) return w.kind = Written::Kind::circle, w;
    if (c.IsKind(STANDARD_TYPE(Geom_Ellipse))) return w.kind = Written::Kind::ellipse, w;
    w.kind = Written::Kind::bspline;
    w.bspline = Handle(Geom_BSplineCurve)::DownCast(s->curve);
    if (w.bspline.IsNull() || w.bspline->IsPeriodic()) {
        // Bezier curves, conics of other kinds and periodic B-splines as plain B-splines over
        // the range in use.
        Handle(Geom_Curve) piece = new Geom_TrimmedCurve(s->curve, s->first, s->last);
        w.bspline = GeomConvert::CurveToBSplineCurve(piece);
        if (w.bspline.IsNull()) throw Refused(std::string("a curve of kind ") + c.DynamicType()->Name() + " cannot be written");
        w.trimmed = false;
    } else {
        w.trimmed = s->first != w.bspline->FirstParameter() || s->last != w.bspline->LastParameter();
    }
    return w;
}

// The same words as the rest of the layer, which this module does not link.
std::string failure_text(const Standard_Failure &e) {
    const char *m = e.GetMessageString();
    std::string text = e.DynamicType()->Name();
    if (m && *m) text += std::string(": ") + m;
    return "geometry kernel failure (" + text + ")";
}

// The directions along the axes (+X, -X, +Y, -Y, +Z, -Z) and the unit vectors along them are
// written once, in the head, and named by every curve that runs or lies along one of them: the
// arcs of a drawing all share their normal and most their angle 0.
constexpr std::size_t axis_directions = 17, axis_vectors = 23, first_curve_id = 29;

// The axis d runs along exactly, 0 to 5, or -1.
int axis_of(const gp_Dir &d) {
    const double c[3] = {d.X(), d.Y(), d.Z()};
    for (int i = 0; i < 3; ++i)
        if (c[(i + 1) % 3] == 0 && c[(i + 2) % 3] == 0 && std::fabs(c[i]) == 1) return 2 * i + (c[i] < 0);
    return -1;
}

const gp_Ax2 &placement_of(const Written &w) {
    if (w.kind == Written::Kind::circle) return static_cast<const Geom_Circle &>(*w.curve).Position();
    return static_cast<const Geom_Ellipse &>(*w.curve).Position();
}
const gp_Dir &direction_of_line(const Written &w) { return static_cast<const Geom_Line &>(*w.curve).Position().Direction(); }

// The unit vectors a block's lines run along, each written once in the block and named by the
// lines after it: a copy's lines run as the chain's do, which for a zig-zag are two directions.
// Both passes over a block (the count and the text) see the same lines in the same order, so
// they agree on which line writes a vector.
class Vectors {
public:
    // The vector entity of the line whose entities start at id: along an axis, one seen before
    // in the block, or else its own, id + 3.
    std::size_t of(const Written &w, std::size_t id) {
        const gp_Dir &d = direction_of_line(w);
        const int axis = axis_of(d);
        if (axis >= 0) return axis_vectors + static_cast<std::size_t>(axis);
        for (const Seen &s : seen_)
            if (s.x == d.X() && s.y == d.Y() && s.z == d.Z()) return s.id;
        seen_[next_] = Seen{d.X(), d.Y(), d.Z(), id + 3};
        next_ = (next_ + 1) % seen_.size();
        return id + 3;
    }

private:
    struct Seen {
        double x = NAN, y = NAN, z = NAN;  // matches no direction
        std::size_t id = 0;
    };
    std::array<Seen, 8> seen_{};
    std::size_t next_ = 0;
};

// Entities a curve takes: the trimmed curve, its basis and the basis' parts, but for the
// directions and vectors written elsewhere (`vector`: the one a line names).
std::size_t entities(const Written &w, std::size_t id, std::size_t vector) {
    switch (w.kind) {
    case Written::Kind::line: return vector == id + 3 ? 5 : 3;  // trimmed, line, point, vector, direction
    case Written::Kind::circle:
    case Written::Kind::ellipse: {  // trimmed, conic, placement, point, two directions
        const gp_Ax2 &a = placement_of(w);
        return 4 + (axis_of(a.Direction()) < 0) + (axis_of(a.XDirection()) < 0);
    }
    case Written::Kind::bspline: return (w.trimmed ? 2 : 1) + static_cast<std::size_t>(w.bspline->NbPoles());
    }
    return 0;
}

// Text made in a buffer of its own and handed to a string in large pieces: an entity is made
// of many short pieces.
class Text {
public:
    explicit Text(std::string &to) : to_(to) {}
    ~Text() { flush(); }
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;
    Text &operator<<(std::string_view s) {
        if (!room(s.size())) return to_.append(s), *this;
        std::memcpy(buf_ + n_, s.data(), s.size());
        n_ += s.size();
        return *this;
    }
    Text &operator<<(char c) {
        room(1);
        buf_[n_++] = c;
        return *this;
    }
    template <typename T>
    void number(T v) {
        room(24);
        n_ = static_cast<std::size_t>(std::to_chars(buf_ + n_, buf_ + sizeof buf_, v).ptr - buf_);
    }
    // A real as STEP writes it: the shortest digits that read back as the same double, with the
    // point STEP asks for ("1.", "0.05", "1.E-07").
    void real(double v) {
        if (!std::isfinite(v)) throw Refused("a curve to write has a coordinate that is not finite");
        if (v == 0) v = 0;  // no "-0."
        char b[40];
        char *end = std::to_chars(b, b + sizeof b, v).ptr;
        char *e = std::find(b, end, 'e');
        const bool point = std::find(b, e, '.') != e;
        room(48);
        std::memcpy(buf_ + n_, b, static_cast<std::size_t>(e - b));
        n_ += static_cast<std::size_t>(e - b);
        if (!point) buf_[n_++] = '.';
        if (e != end) {
            buf_[n_++] = 'E';
            std::memcpy(buf_ + n_, e + 1, static_cast<std::size_t>(end - e - 1));
            n_ += static_cast<std::size_t>(end - e - 1);
        }
    }
    void flush() {
        to_.append(buf_, n_);
        n_ = 0;
    }

private:
    // Room for k more bytes; false when k is more than the buffer holds at all.
    bool room(std::size_t k) {
        if (n_ + k > sizeof buf_) flush();
        return k <= sizeof buf_;
    }
    std::string &to_;
    char buf_[4096];
    std::size_t n_ = 0;
};

void real(Text &out, double v) { out.real(v); }

void ref(Text &out, std::size_t id) {
    out << '#';
    out.number(id);
}
void ref(std::string &out, std::size_t id) {
    char b[24];
    out += '#';
    out.append(b, std::to_chars(b, b + sizeof b, id).ptr);
}

// "#id=" to start an entity.
void start(Text &out, std::size_t id) {
    ref(out, id);
    out << '=';
}

void triple(Text &out, double x, double y, double z) {
    out << '(';
    real(out, x), out << ',', real(out, y), out << ',', real(out, z);
    out << "));\n";
}
void point(Text &out, std::size_t id, const gp_Pnt &p) {
    start(out, id);
    out << "CARTESIAN_POINT(''";
    out << ',';
    triple(out, p.X(), p.Y(), p.Z());
}
void direction(Text &out, std::size_t id, const gp_Dir &d) {
    start(out, id);
    out << "DIRECTION(''";
    out << ',';
    triple(out, d.X(), d.Y(), d.Z());
}

// The placement, its point and those of its directions the head does not hold.
void placement(Text &out, std::size_t id, const gp_Ax2 &a) {
    const int axis = axis_of(a.Direction()), xaxis = axis_of(a.XDirection());
    const std::size_t dir = axis < 0 ? id + 2 : axis_directions + static_cast<std::size_t>(axis);
    const std::size_t xdir = xaxis >= 0 ? axis_directions + static_cast<std::size_t>(xaxis) : axis < 0 ? id + 3 : id + 2;
    start(out, id);
    out << "AXIS2_PLACEMENT_3D('',";
    ref(out, id + 1), out << ',', ref(out, dir), out << ',', ref(out, xdir);
    out << ");\n";
    point(out, id + 1, a.Location());
    if (axis < 0) direction(out, dir, a.Direction());
    if (xaxis < 0) direction(out, xdir, a.XDirection());
}

void trimmed(Text &out, std::size_t id, double first, double last) {
    start(out, id);
    out << "TRIMMED_CURVE('',";
    ref(out, id + 1);
    out << ",(PARAMETER_VALUE(";
    real(out, first);
    out << ")),(PARAMETER_VALUE(";
    real(out, last);
    out << ")),.T.,.PARAMETER.);\n";
}

void list_of_reals(Text &out, const TColStd_Array1OfReal &v) {
    out << '(';
    for (int i = v.Lower(); i <= v.Upper(); ++i) {
        if (i > v.Lower()) out << ',';
        real(out, v(i));
    }
    out << ')';
}

void bspline(Text &out, std::size_t id, const Geom_BSplineCurve &b) {
    const int n = b.NbPoles();
    auto poles = [&] {
        out << '(';
        for (int i = 1; i <= n; ++i) {
            if (i > 1) out << ',';
            ref(out, id + static_cast<std::size_t>(i));
        }
        out << "),.UNSPECIFIED.," << (b.IsClosed() ? ".T." : ".F.") << ",.F.";
    };
    auto knots = [&] {
        out << '(';
        for (int i = 1; i <= b.NbKnots(); ++i) {
            if (i > 1) out << ',';
            out.number(b.Multiplicity(i));
        }
        out << "),";
        TColStd_Array1OfReal k(1, b.NbKnots());
        b.Knots(k);
        list_of_reals(out, k);
        out << ",.UNSPECIFIED.";
    };
    start(out, id);
    if (!b.IsRational()) {
        out << "B_SPLINE_CURVE_WITH_KNOTS('',";
        out.number(b.Degree());
        out << ',';
        poles();
        out << ',';
        knots();
        out << ");\n";
    } else {
        TColStd_Array1OfReal w(1, n);
        b.Weights(w);
        out << "(BOUNDED_CURVE() B_SPLINE_CURVE(";
        out.number(b.Degree());
        out << ',';
        poles();
        out << ") B_SPLINE_CURVE_WITH_KNOTS(";
        knots();
        out << ") CURVE() GEOMETRIC_REPRESENTATION_ITEM() RATIONAL_B_SPLINE_CURVE(";
        list_of_reals(out, w);
        out << ") REPRESENTATION_ITEM(''));\n";
    }
    for (int i = 1; i <= n; ++i) point(out, id + static_cast<std::size_t>(i), b.Pole(i));
}

// The entities of one curve from id on; the first is the curve the set names.
void put_curve(Text &out, std::size_t id, const standin::geom::Shape &s, const Written &w, std::size_t vector) {
    using K = Written::Kind;
    if (w.kind == K::bspline) {
        if (w.trimmed) trimmed(out, id++, s.first, s.last);
        return bspline(out, id, *w.bspline);
    }
    trimmed(out, id, s.first, s.last);
    if (w.kind == K::line) {
        const gp_Ax1 &a = static_cast<const Geom_Line &>(*w.curve).Position();
        start(out, id + 1);
        out << "LINE('',";
        ref(out, id + 2), out << ',', ref(out, vector);
        out << ");\n";
        point(out, id + 2, a.Location());
        if (vector != id + 3) return;
        start(out, id + 3);
        out << "VECTOR('',";
        ref(out, id + 4);
        out << ",1.);\n";
        direction(out, id + 4, a.Direction());
        return;
    }
    start(out, id + 1);
    if (w.kind == K::circle) {
        const Geom_Circle &c = static_cast<const Geom_Circle &>(*w.curve);
        out << "CIRCLE('',";
        ref(out, id + 2), out << ',', real(out, c.Radius());
        out << ");\n";
        return placement(out, id + 2, c.Position());
    }
    const Geom_Ellipse &e = static_cast<const Geom_Ellipse &>(*w.curve);
    out << "ELLIPSE('',";
    ref(out, id + 2), out << ',', real(out, e.MajorRadius()), out << ',', real(out, e.MinorRadius());
    out << ");\n";
    placement(out, id + 2, e.Position());
}

// The curves go into sets of a few hundred: the kernel's reader takes a record of many
// thousand references in a time that grows with their square.
constexpr std::size_t per_set = 512, block = 4 * per_set;  // a block of curves is written with its sets

// Where each block's entities start, its curves' first and its sets': a curve's count of
// entities follows from its kind and the axes it lies along.
struct Plan {
    std::vector<std::size_t> first, sets;  // per block, and after the last
};

std::size_t sets_in(std::size_t curves) { return (curves + per_set - 1) / per_set; }

// The entities of block b's curves.
std::size_t count_block(const std::vector<ShapeRef> &shapes, std::size_t b) {
    // Numbered as if the block came first: past the head's, so that a line's own vector is
    // told from the head's by its number.
    std::size_t id = first_curve_id;
    Vectors vectors;
    for (std::size_t i = b * block; i < std::min(shapes.size(), (b + 1) * block); ++i) {
        const Written w = written_as(shapes[i]);
        id += entities(w, id, w.kind == Written::Kind::line ? vectors.of(w, id) : 0);
    }
    return id - first_curve_id;
}

unsigned threads_for(std::size_t blocks) {
    return blocks < 4 ? 1 : std::max(1u, std::min(5u, std::thread::hardware_concurrency()));
}

// The blocks counted on a few threads, then numbered one after the other.
Plan plan(const std::vector<ShapeRef> &shapes) {
    const std::size_t blocks = (shapes.size() + block - 1) / block;
    std::vector<std::size_t> counts(blocks);
    const std::size_t threads = threads_for(blocks);
    std::vector<std::future<void>> counted;
    for (std::size_t t = 1; t < threads; ++t)
        counted.push_back(std::async(std::launch::async, [&, t] {
            for (std::size_t b = t; b < blocks; b += threads) counts[b] = count_block(shapes, b);
        }));
    for (std::size_t b = 0; b < blocks; b += threads) counts[b] = count_block(shapes, b);
    for (auto &c : counted) c.get();
    Plan p;
    p.first.assign(blocks + 1, first_curve_id);
    p.sets.assign(blocks, 0);
    for (std::size_t b = 0, id = first_curve_id; b < blocks; ++b) {
        p.first[b] = id;
        p.sets[b] = id + counts[b];
        id = p.first[b + 1] = p.sets[b] + sets_in(std::min(block, shapes.size() - b * block));
    }
    return p;
}

// The file's head, and the product, its representation and its context: #1 to #16; the
// representation, #10, names every block's curve sets; the directions and vectors along the
// axes, #17 to #28.
std::string head(const std::string &path, const std::vector<ShapeRef> &shapes, const Plan &p) {
    char stamp[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (gmtime_r(&now, &tm)) std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
    std::string name;
    for (char c : path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1))
        if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f) name += c == '\'' ? "''" : std::string(1, c);
    std::string h = "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('curves of the part'),'2;1');\nFILE_NAME('" + name + "','" +
                    stamp +
                    "',(''),(''),'stand-in host','stand-in host','');\n"
                    "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n"
                    "#1=APPLICATION_PROTOCOL_DEFINITION('international standard','automotive_design',2000,#2);\n"
                    "#2=APPLICATION_CONTEXT('core data for automotive mechanical design processes');\n"
                    "#3=SHAPE_DEFINITION_REPRESENTATION(#4,#10);\n"
                    "#4=PRODUCT_DEFINITION_SHAPE('','',#5);\n"
                    "#5=PRODUCT_DEFINITION('design','',#6,#9);\n"
                    "#6=PRODUCT_DEFINITION_FORMATION('','',#7);\n"
                    "#7=PRODUCT('curves','curves','',(#8));\n"
                    "#8=PRODUCT_CONTEXT('',#2,'mechanical');\n"
                    "#9=PRODUCT_DEFINITION_CONTEXT('part definition',#2,'design');\n";
    h += "#10=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('',(";
    for (std::size_t b = 0, k = 0; b < p.sets.size(); ++b)
        for (std::size_t j = 0; j < sets_in(std::min(block, shapes.size() - b * block)); ++j, ++k) {
            if (k) h += k % 16 ? "," : ",\n";
            ref(h, p.sets[b] + j);
        }
    h += "),#11);\n"
         "#11=(GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#15)) "
         "GLOBAL_UNIT_ASSIGNED_CONTEXT((#12,#13,#14)) REPRESENTATION_CONTEXT('','3D'));\n"
         "#12=(LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.));\n"
         "#13=(NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.));\n"
         "#14=(NAMED_UNIT(*) SI_UNIT($,.STERADIAN.) SOLID_ANGLE_UNIT());\n"
         "#15=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07),#12,'distance_accuracy_value','confusion accuracy');\n"
         "#16=PRODUCT_RELATED_PRODUCT_CATEGORY('part',$,(#7));\n";
    {
        Text out(h);
        for (int a = 0; a < 6; ++a) {
            const double sign = a % 2 ? -1 : 1;
            direction(out, axis_directions + static_cast<std::size_t>(a),
                      gp_Dir(a / 2 == 0 ? sign : 0, a / 2 == 1 ? sign : 0, a / 2 == 2 ? sign : 0));
        }
        for (std::size_t a = 0; a < 6; ++a) {
            start(out, axis_vectors + a);
            out << "VECTOR('',";
            ref(out, axis_directions + a);
            out << ",1.);\n";
        }
    }
    return h;
}

// The file, written in order by whole pieces; a failed write is remembered and told at the
// end. One thread writes: the system takes the writes of one file one at a time.
class File {
public:
    explicit File(const std::string &path)
        : path_(path), fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {
        if (fd_ < 0) {
            error_ = "cannot write the STEP file " + path + ": " + std::strerror(errno);
            return;
        }
        struct stat st;
        plain_ = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    }
    ~File() {
        if (fd_ >= 0) {
            ::close(fd_);
            if (plain_) std::remove(path_.c_str());  // not written whole
        }
    }
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    bool open() const { return fd_ >= 0; }
    const std::string &error() const { return error_; }
    void put(const std::string &text) {
        for (std::size_t done = 0; done < text.size() && error_.empty();) {
            const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return failed();
            done += static_cast<std::size_t>(n);
        }
    }
    bool close() {
        if (::close(fd_) != 0) failed();
        fd_ = -1;
        if (!error_.empty() && plain_) std::remove(path_.c_str());
        return error_.empty();
    }

private:
    void failed() {
        const int e = errno;
        if (error_.empty()) error_ = "cannot write the STEP file " + path_ + ": " + std::strerror(e ? e : EIO);
    }
    std::string path_;
    int fd_;
    bool plain_ = false;
    std::string error_;
};

// The curves of block b and then its sets, which name them.
void put_block(std::string &to, const std::vector<ShapeRef> &shapes, std::size_t b, const Plan &p) {
    to.clear();
    Text out(to);
    const std::size_t from = b * block, end = std::min(shapes.size(), from + block);
    std::vector<std::size_t> ids;
    ids.reserve(end - from);
    std::size_t id = p.first[b];
    Vectors vectors;
    for (std::size_t i = from; i < end; ++i) {
        const Written w = written_as(shapes[i]);
        const std::size_t vector = w.kind == Written::Kind::line ? vectors.of(w, id) : 0;
        put_curve(out, id, *shapes[i], w, vector);
        ids.push_back(id);
        id += entities(w, id, vector);
    }
    for (std::size_t k = 0; k < ids.size(); ++k) {
        if (k % per_set == 0) {
            if (k) out << "));\n";
            start(out, p.sets[b] + k / per_set);
            out << "GEOMETRIC_CURVE_SET('',(";
        } else {
            out << (k % 16 ? "," : ",\n");
        }
        ref(out, ids[k]);
    }
    out << "));\n";
}

// The blocks made on a few threads of their own and written in order by this one; a block's
// text is reused once written, so that no more than a few blocks are held.
void put_blocks(File &file, const std::vector<ShapeRef> &shapes, const Plan &p) {
    const std::size_t blocks = p.sets.size();
    const unsigned threads = threads_for(blocks);
    if (threads == 1) {
        std::string text;
        for (std::size_t b = 0; b < blocks && file.error().empty(); ++b) put_block(text, shapes, b, p), file.put(text);
        return;
    }
    std::vector<std::string> texts(threads + 1);
    std::deque<std::future<void>> made;
    auto start_block = [&](std::size_t b) {
        made.push_back(std::async(std::launch::async, [&, b] { put_block(texts[b % texts.size()], shapes, b, p); }));
    };
    std::size_t next = 0;
    for (; next < blocks && next < texts.size(); ++next) start_block(next);
    for (std::size_t b = 0; !made.empty(); ++b) {
        made.front().get();  // an exception of the block goes to the caller, after the others end
        made.pop_front();
        file.put(texts[b % texts.size()]);
        if (next < blocks && file.error().empty()) start_block(next++);
    }
}

bool write(const std::string &path, const std::vector<ShapeRef> &shapes, std::string *error) {
    auto fail = [&](const std::string &text) {
        if (error) *error = text;
        return false;
    };
    if (shapes.empty()) return fail("there are no curves to write");
    for (const ShapeRef &s : shapes)
        if (!s || s->curve.IsNull()) return fail("a curve to write has no geometry");
    try {
        File file(path);
        if (!file.open()) return fail(file.error());
        const Plan p = plan(shapes);
        file.put(head(path, shapes, p));
        put_blocks(file, shapes, p);
        file.put("ENDSEC;\nEND-ISO-10303-21;\n");
        return file.close() || fail(file.error());
    } catch (const Refused &e) {
        return fail(e.what());
    } catch (const Standard_Failure &e) {
        return fail(failure_text(e));
    } catch (const std::exception &e) {
        return fail(e.what());
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) standin::geom::StepWriter standin_geom_step_writer() {
    return write;
}
