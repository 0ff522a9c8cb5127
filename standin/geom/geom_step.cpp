// The STEP writer, a module of its own (libufun_step.so), loaded on the first write.
//
// The curves go out as an ISO 10303-21 stream of the few entities they need, one curve after
// the other: one product whose wireframe representation holds a single geometric curve set.
// Nothing of the file is kept beyond the block of curves being written, so that a part of a
// million curves costs its bytes and little memory; the kernel's own writer would build an
// assembly of a product per edge and hold all of it until the end.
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
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <future>
#include <mutex>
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

// Entities a curve takes: the trimmed curve, its basis and the basis' parts.
std::size_t entities(const Written &w) {
    switch (w.kind) {
    case Written::Kind::line: return 5;      // trimmed, line, point, vector, direction
    case Written::Kind::circle:
    case Written::Kind::ellipse: return 6;   // trimmed, conic, placement, point, two directions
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

// "#id = " to start an entity.
void start(Text &out, std::size_t id) {
    ref(out, id);
    out << " = ";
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

void placement(Text &out, std::size_t id, const gp_Ax2 &a) {
    start(out, id);
    out << "AXIS2_PLACEMENT_3D('',";
    ref(out, id + 1), out << ',', ref(out, id + 2), out << ',', ref(out, id + 3);
    out << ");\n";
    point(out, id + 1, a.Location());
    direction(out, id + 2, a.Direction());
    direction(out, id + 3, a.XDirection());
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
void put_curve(Text &out, std::size_t id, const standin::geom::Shape &s, const Written &w) {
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
        ref(out, id + 2), out << ',', ref(out, id + 3);
        out << ");\n";
        point(out, id + 2, a.Location());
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

// The file's head, and the product, its representation and its context: #1 to #16; the
// representation, #10, names the `sets` curve sets from #set on, which come last.
std::string head(const std::string &path, std::size_t set, std::size_t sets) {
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
                    "#1 = APPLICATION_PROTOCOL_DEFINITION('international standard','automotive_design',2000,#2);\n"
                    "#2 = APPLICATION_CONTEXT('core data for automotive mechanical design processes');\n"
                    "#3 = SHAPE_DEFINITION_REPRESENTATION(#4,#10);\n"
                    "#4 = PRODUCT_DEFINITION_SHAPE('','',#5);\n"
                    "#5 = PRODUCT_DEFINITION('design','',#6,#9);\n"
                    "#6 = PRODUCT_DEFINITION_FORMATION('','',#7);\n"
                    "#7 = PRODUCT('curves','curves','',(#8));\n"
                    "#8 = PRODUCT_CONTEXT('',#2,'mechanical');\n"
                    "#9 = PRODUCT_DEFINITION_CONTEXT('part definition',#2,'design');\n";
    h += "#10 = GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('',(";
    for (std::size_t k = 0; k < sets; ++k) {
        if (k) h += k % 16 ? "," : ",\n";
        ref(h, set + k);
    }
    h += "),#11);\n"
         "#11 = (GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#15)) "
         "GLOBAL_UNIT_ASSIGNED_CONTEXT((#12,#13,#14)) REPRESENTATION_CONTEXT('','3D'));\n"
         "#12 = (LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.));\n"
         "#13 = (NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.));\n"
         "#14 = (NAMED_UNIT(*) SI_UNIT($,.STERADIAN.) SOLID_ANGLE_UNIT());\n"
         "#15 = UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07),#12,'distance_accuracy_value','confusion accuracy');\n"
         "#16 = PRODUCT_RELATED_PRODUCT_CATEGORY('part',$,(#7));\n";
    return h;
}
constexpr std::size_t first_curve_id = 17;

// The file, written by whole pieces; a failed write is remembered and told at the end. A plain
// file takes its pieces at their places, several at once (the system copies them into the
// page cache on as many threads); anything else (a pipe, a device) in order, one at a time.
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
    bool plain() const { return plain_; }
    std::string error() const {
        std::lock_guard<std::mutex> lock(mu_);
        return error_;
    }
    // Room for n bytes after what is placed so far: where they go.
    std::size_t place(std::size_t n) {
        const std::size_t at = end_;
        end_ += n;
        return at;
    }
    // Text at its place: any order for a plain file, else in the order placed.
    void put_at(std::size_t at, const std::string &text) {
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = plain_ ? ::pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(at + done))
                                     : ::write(fd_, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return failed();
            done += static_cast<std::size_t>(n);
        }
    }
    void put(const std::string &text) { put_at(place(text.size()), text); }
    bool close() {
        if (::close(fd_) != 0) failed();
        fd_ = -1;
        if (!error().empty() && plain_) std::remove(path_.c_str());
        return error().empty();
    }

private:
    void failed() {
        const int e = errno;
        std::lock_guard<std::mutex> lock(mu_);
        if (error_.empty()) error_ = "cannot write the STEP file " + path_ + ": " + std::strerror(e ? e : EIO);
    }
    std::string path_;
    int fd_;
    bool plain_ = false;
    std::size_t end_ = 0;
    mutable std::mutex mu_;
    std::string error_;
};

constexpr std::size_t block = 2048;  // curves written together

// The first entity number of every block of curves, and after the last: a curve's count of
// entities follows from its kind alone.
std::vector<std::size_t> plan(const std::vector<ShapeRef> &shapes) {
    const std::size_t blocks = (shapes.size() + block - 1) / block;
    std::vector<std::size_t> first(blocks + 1, first_curve_id);
    for (std::size_t i = 0; i < shapes.size(); ++i) first[i / block + 1] += entities(written_as(shapes[i]));
    for (std::size_t b = 1; b <= blocks; ++b) first[b] += first[b - 1] - first_curve_id;
    return first;
}

// The curves of block b, from its first entity number on.
void put_block(std::string &to, const std::vector<ShapeRef> &shapes, std::size_t b, std::size_t id) {
    Text out(to);
    for (std::size_t i = b * block; i < std::min(shapes.size(), (b + 1) * block); ++i) {
        const Written w = written_as(shapes[i]);
        put_curve(out, id, *shapes[i], w);
        id += entities(w);
    }
}

// The curves in blocks, the blocks of one round made on threads of their own while the round
// before goes to the file.
void put_curves(File &file, const std::vector<ShapeRef> &shapes, const std::vector<std::size_t> &first) {
    const std::size_t blocks = first.size() - 1;
    const unsigned threads = blocks < 4 ? 1 : std::max(1u, std::min(5u, std::thread::hardware_concurrency()));
    auto format = [&](std::size_t b, std::string &out) {
        out.clear();
        put_block(out, shapes, b, first[b]);
    };
    std::vector<std::string> round(threads), writing(threads);
    std::vector<std::future<void>> written;
    for (std::size_t b = 0; b < blocks; b += threads) {
        const std::size_t n = std::min<std::size_t>(threads, blocks - b);
        std::vector<std::future<void>> made;
        for (std::size_t k = 1; k < n; ++k)
            made.push_back(std::async(std::launch::async, format, b + k, std::ref(round[k])));
        format(b, round[0]);
        for (auto &m : made) m.get();
        for (auto &w : written) w.get();
        written.clear();
        round.swap(writing);
        std::vector<std::size_t> at(n);
        for (std::size_t k = 0; k < n; ++k) at[k] = file.place(writing[k].size());
        if (file.plain()) {
            for (std::size_t k = 0; k < n; ++k)
                written.push_back(std::async(std::launch::async, [&file, &writing, pos = at[k], k] { file.put_at(pos, writing[k]); }));
        } else {
            written.push_back(std::async(std::launch::async, [&file, &writing, at, n] {
                for (std::size_t k = 0; k < n; ++k) file.put_at(at[k], writing[k]);
            }));
        }
    }
    for (auto &w : written) w.get();
}

// The curves go into sets of a few hundred: the kernel's reader takes a record of many
// thousand references in a time that grows with their square.
constexpr std::size_t per_set = 512;
std::size_t sets_for(std::size_t curves) { return (curves + per_set - 1) / per_set; }

// The sets of the curves, numbered from `set` on, after the curves, and the end of the file.
void put_tail(File &file, const std::vector<ShapeRef> &shapes, std::size_t set) {
    std::string t;
    Text out(t);
    for (std::size_t i = 0, id = first_curve_id; i < shapes.size(); ++i) {
        if (i % per_set == 0) {
            if (i) out << "));\n";
            start(out, set + i / per_set);
            out << "GEOMETRIC_CURVE_SET('',(";
        } else {
            out << (i % 16 ? "," : ",\n");
        }
        ref(out, id);
        id += entities(written_as(shapes[i]));
        if (t.size() >= 1 << 20) file.put(t), t.clear();
    }
    out << "));\nENDSEC;\nEND-ISO-10303-21;\n";
    out.flush();
    file.put(t);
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
        const std::vector<std::size_t> first = plan(shapes);
        const std::size_t set = first.back();
        file.put(head(path, set, sets_for(shapes.size())));
        put_curves(file, shapes, first);
        put_tail(file, shapes, set);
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
