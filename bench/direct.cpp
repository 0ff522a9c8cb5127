// quenlar-bench-direct: makes the curves of a benchmark session straight on the geometry
// kernel, with the offset construction the stand-in host uses for chains of lines and arcs,
// and nothing else: no host, no tool, no runner. It is the yardstick the runner is timed
// against. With --check it compares its curves with the copies in the runner's JSON output; its
// twin quenlar-bench-check, which links the kernel's STEP reader, also with the runner's STEP
// file (--check-step).
//
// Exit status: 0 made (and, with --check, the same as the runner's); 1 bad command line or a
// session it does not take; 2 the runner's curves differ.
#include <BndLib_Add3dCurve.hxx>
#include <Bnd_Box.hxx>
#include <ElCLib.hxx>
#include <GC_MakeArcOfCircle.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <Geom_Circle.hxx>
#include <Geom_Line.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <gp_Circ.hxx>
#include <gp_Lin.hxx>
#include <Standard_Failure.hxx>
#include <gp_Ax2.hxx>

#include <getopt.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "compare.h"
#ifdef QUENLAR_BENCH_STEP_CHECK
#include "step_check.h"
#endif

namespace {

using json = nlohmann::json;

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A bounded piece of a curve, parameters first < last, in the chain's direction.
struct Piece {
    Handle(Geom_Curve) curve;
    double first = 0, last = 0;
};

struct Params {
    int method = 0;  // 0 distance, 1 draft
    double distance = 1.0, height = 1.0, angle = 0.0, extend = 1.0;
    int trim = 1, copies = 1;
};

gp_Pnt pnt(const json &j) { return gp_Pnt(j.at(0).get<double>(), j.at(1).get<double>(), j.at(2).get<double>()); }
gp_Dir dir(const json &j) { return gp_Dir(j.at(0).get<double>(), j.at(1).get<double>(), j.at(2).get<double>()); }

Piece make_input(const json &o) {
    if (o.contains("line")) {
        const gp_Pnt a = pnt(o["line"].at("from")), b = pnt(o["line"].at("to"));
        return {new Geom_Line(a, gp_Dir(gp_Vec(a, b))), 0.0, a.Distance(b)};
    }
    if (o.contains("arc")) {
        const json &a = o["arc"];
        const gp_Ax2 ax(pnt(a.at("center")), a.contains("normal") ? dir(a["normal"]) : gp::DZ(),
                        a.contains("xdir") ? dir(a["xdir"]) : gp::DX());
        const double first = a.at("start").get<double>() * M_PI / 180;
        const double sweep = (a.at("end").get<double>() - a.at("start").get<double>()) * M_PI / 180;
        return {new Geom_Circle(ax, a.at("radius").get<double>()), first, first + sweep};
    }
    throw Failure("object " + o.value("name", std::string("?")) + " is neither a line nor an arc");
}

int option_index(const json &v, std::initializer_list<const char *> names) {
    if (v.is_number_integer()) return v.get<int>();
    int i = 0;
    for (const char *n : names) {
        if (v.get<std::string>() == n) return i;
        ++i;
    }
    throw Failure("unknown option " + v.dump());
}

// The chain in pick order and the dialog values of the session's one pass.
void read_session(const json &s, std::vector<Piece> *chain, Params *p) {
    for (const char *changes : {"faults", "curve_answers"})
        if (s.contains(changes)) throw Failure(std::string("the direct program takes no ") + changes);
    if (s.at("part").contains("wcs")) throw Failure("the direct program takes the identity WCS only");
    const json &runs = s.at("runs");
    if (runs.size() != 1 || runs[0].at("passes").size() != 1)
        throw Failure("the direct program takes sessions of one run with one pass");
    const json &pass = runs[0]["passes"][0];
    std::map<std::string, const json *> by_name;
    for (const json &o : s.at("part").at("objects")) by_name[o.at("name").get<std::string>()] = &o;
    for (const json &name : pass.at("pick")) {
        auto it = by_name.find(name.get<std::string>());
        if (it == by_name.end()) throw Failure("the pick " + name.dump() + " names no object");
        chain->push_back(make_input(*it->second));
    }
    for (const json &step : pass.at("dialog")) {
        if (step.is_string()) {
            if (step != "OK") throw Failure("the direct program takes no step " + step.dump());
            continue;
        }
        for (const auto &[item, v] : step.items()) {
            if (item == "METHOD") p->method = option_index(v, {"distance", "draft"});
            else if (item == "DISTANCE") p->distance = v.get<double>();
            else if (item == "HEIGHT") p->height = v.get<double>();
            else if (item == "ANGLE") p->angle = v.get<double>();
            else if (item == "EXTEND") p->extend = v.get<double>();
            else if (item == "COPY") p->copies = v.get<int>();
            else if (item == "TRIM") p->trim = option_index(v, {"none", "extend", "round", "chamfer"});
            else if (item != "note") throw Failure("the direct program takes no item " + item);
        }
    }
}

// The frame the stand-in's geometry layer gives a chain: modelling tolerance from the size,
// the plane's normal on the +Z side (else +X, then +Y) of it.
struct Frame {
    double tol = 0;
    gp_Dir normal;
};

Frame frame_of(const std::vector<Piece> &chain) {
    Frame f;
    Bnd_Box box;
    for (const Piece &p : chain) BndLib_Add3dCurve::Add(GeomAdaptor_Curve(p.curve, p.first, p.last), 0.0, box);
    f.tol = std::max(1e-4, 1e-6 * std::sqrt(box.SquareExtent()));
    std::vector<gp_Pnt> ends;
    for (std::size_t k = 0; k < chain.size(); ++k) {
        const gp_Pnt a = chain[k].curve->Value(chain[k].first), b = chain[k].curve->Value(chain[k].last);
        if (k > 0 && ends.back().Distance(a) > f.tol)
            throw Failure("curve " + std::to_string(k + 1) + " does not start where the one before ends");
        if (k == 0) ends.push_back(a);
        ends.push_back(b);
    }
    if (ends.front().Distance(ends.back()) <= f.tol) throw Failure("the direct program takes open chains only");
    // The plane through the first corner that turns, checked against every end.
    gp_Vec n;
    for (std::size_t k = 2; k < ends.size() && n.Magnitude() < 1e-9; ++k)
        n = gp_Vec(ends[0], ends[1]).Crossed(gp_Vec(ends[0], ends[k]));
    if (n.Magnitude() < 1e-9) throw Failure("the chain is straight; the direct program takes chains that turn");
    f.normal = gp_Dir(n);
    for (const gp_Pnt &e : ends)
        if (std::abs(gp_Vec(ends[0], e).Dot(gp_Vec(f.normal))) > f.tol)
            throw Failure("the chain does not lie in one plane");
    for (const gp_Dir &axis : {gp::DZ(), gp::DX(), gp::DY()}) {
        const double d = f.normal.Dot(axis);
        if (std::abs(d) > 1e-9) {
            if (d < 0) f.normal.Reverse();
            break;
        }
    }
    return f;
}

Piece line_piece(const gp_Pnt &a, const gp_Pnt &b) { return {new Geom_Line(a, gp_Dir(gp_Vec(a, b))), 0.0, a.Distance(b)}; }

gp_Vec tangent_at(const Piece &p, double u) {
    gp_Pnt pt;
    gp_Vec d1;
    p.curve->D1(u, pt, d1);
    return d1.Normalized();
}

// The offset of one input curve by d towards tangent x normal.
Piece offset_piece(const Piece &p, const gp_Dir &normal, double d, double tol) {
    if (d == 0) return p;
    if (Handle(Geom_Line) line = Handle(Geom_Line)::DownCast(p.curve)) {
        const gp_Vec n = gp_Vec(line->Position().Direction()).Crossed(gp_Vec(normal)).Normalized();
        return {Handle(Geom_Curve)::DownCast(line->Translated(n * d)), p.first, p.last};
    }
    Handle(Geom_Circle) circle = Handle(Geom_Circle)::DownCast(p.curve);
    if (circle.IsNull() || std::abs(circle->Axis().Direction().Dot(normal)) < 1 - 1e-9)
        throw Failure("only lines and arcs in the chain's plane are offset here");
    const double r = circle->Radius() + (circle->Axis().Direction().Dot(normal) > 0 ? d : -d);
    if (r <= tol) throw Failure("an arc vanishes at distance " + std::to_string(d));
    return {new Geom_Circle(circle->Position(), r), p.first, p.last};
}

constexpr double min_chord = 1e-7;  // shorter lines are no curves

// A curve the joins leave no length to.
bool too_short(const Piece &p) {
    return !(p.last - p.first > 1e-9 * std::max(1.0, std::abs(p.first))) ||
           (p.curve->IsKind(STANDARD_TYPE(Geom_Line)) &&
            p.curve->Value(p.first).Distance(p.curve->Value(p.last)) <= min_chord);
}

// Length along the curve: lines are parametrised by length, circles by angle.
double length_of(const Piece &p) {
    if (p.curve->IsKind(STANDARD_TYPE(Geom_Line))) return p.last - p.first;
    Handle(Geom_Circle) c = Handle(Geom_Circle)::DownCast(p.curve);
    if (c.IsNull()) throw Failure("only lines and arcs are measured here");
    return c->Radius() * (p.last - p.first);
}

bool is_line_along(const Piece &p, const gp_Vec &t) {
    Handle(Geom_Line) l = Handle(Geom_Line)::DownCast(p.curve);
    return !l.IsNull() && gp_Vec(l->Position().Direction()).Dot(t) > 1 - 1e-12;
}

double line_parameter(const Piece &p, const gp_Pnt &x) {
    return ElCLib::Parameter(Handle(Geom_Line)::DownCast(p.curve)->Lin(), x);
}

// A parameter of a circle for point x on it, moved by whole turns to lie in [lo, hi] where
// it can; else the nearest such value.
double circle_parameter(const gp_Circ &c, const gp_Pnt &x, double lo, double hi) {
    double u = ElCLib::Parameter(c, x);
    const double turn = 2 * M_PI;
    u += turn * std::floor((lo - u) / turn);  // the first at or above lo - one turn
    while (u < lo && u + turn <= hi + 1e-12) u += turn;
    if (u < lo && lo - u > u + turn - hi) u += turn;
    return u;
}

// The points where two curves of the chain's plane cross, as parameters on each, in closed
// form as the geometry layer finds them: a line and a line, a line and a circle, two circles.
// Points closer than tol apart count as crossings (curves that only touch).
std::vector<std::pair<double, double>> crossings(const Piece &p, double a1, double b1, const Piece &q, double a2,
                                                 double b2, double tol) {
    std::vector<std::pair<double, double>> out;
    Handle(Geom_Line) l1 = Handle(Geom_Line)::DownCast(p.curve), l2 = Handle(Geom_Line)::DownCast(q.curve);
    Handle(Geom_Circle) c1 = Handle(Geom_Circle)::DownCast(p.curve), c2 = Handle(Geom_Circle)::DownCast(q.curve);
    if (!l1.IsNull() && !l2.IsNull()) {
        const gp_Lin &g1 = l1->Lin(), &g2 = l2->Lin();
        const gp_Vec v1(g1.Direction()), v2(g2.Direction()), w(g2.Location(), g1.Location());
        const double b = v1.Dot(v2), den = 1 - b * b;
        if (!(den > 1e-12)) return out;
        const double d1 = v1.Dot(w), d2 = v2.Dot(w);
        const double u1 = (b * d2 - d1) / den, u2 = (d2 - b * d1) / den;
        if (ElCLib::LineValue(u1, g1.Position()).Distance(ElCLib::LineValue(u2, g2.Position())) <= tol)
            out.emplace_back(u1, u2);
        return out;
    }
    if (!l1.IsNull() || !l2.IsNull()) {
        // A line and a circle: the line's points at the radius from the centre.
        const bool line_first = !l1.IsNull();
        const gp_Lin g = line_first ? l1->Lin() : l2->Lin();
        const Handle(Geom_Circle) &c = line_first ? c2 : c1;
        if (c.IsNull()) throw Failure("only lines and arcs are crossed here");
        const gp_Circ circ = c->Circ();
        const gp_Vec v(g.Direction()), w(circ.Location(), g.Location());
        const double half_b = v.Dot(w), cc = w.SquareMagnitude() - circ.Radius() * circ.Radius();
        double disc = half_b * half_b - cc;
        // A line that passes within tol of the circle touches it.
        const double miss = std::sqrt(std::max(0.0, w.SquareMagnitude() - half_b * half_b)) - circ.Radius();
        if (disc < 0 && miss > tol) return out;
        disc = std::max(0.0, disc);
        const double root = std::sqrt(disc);
        const double lo = line_first ? a2 : a1, hi = line_first ? b2 : b1;
        for (const double u : {-half_b - root, -half_b + root}) {
            const double t = circle_parameter(circ, ElCLib::LineValue(u, g.Position()), lo, hi);
            out.emplace_back(line_first ? u : t, line_first ? t : u);
            if (root == 0) break;
        }
        return out;
    }
    if (c1.IsNull() || c2.IsNull()) throw Failure("only lines and arcs are crossed here");
    // Two circles of one plane.
    const gp_Circ k1 = c1->Circ(), k2 = c2->Circ();
    const gp_Vec between(k1.Location(), k2.Location());
    const double d = between.Magnitude(), r1 = k1.Radius(), r2 = k2.Radius();
    if (d < 1e-12 || d > r1 + r2 + tol || d < std::abs(r1 - r2) - tol) return out;
    const gp_Vec e = between / d;
    const double along = (r1 * r1 - r2 * r2 + d * d) / (2 * d);
    const double h = std::sqrt(std::max(0.0, r1 * r1 - along * along));
    const gp_Vec across = gp_Vec(k1.Axis().Direction()).Crossed(e);
    const gp_Pnt mid = k1.Location().Translated(e * along);
    for (const double side : {1.0, -1.0}) {
        const gp_Pnt x = mid.Translated(across * (side * h));
        out.emplace_back(circle_parameter(k1, x, a1, b1), circle_parameter(k2, x, a2, b2));
        if (h == 0) break;
    }
    return out;
}

// Where the offsets of an inner corner cross nearest the corner, as parameters on each. False
// when they miss each other within the ranges.
bool crossing(const Piece &p, double a1, double b1, const Piece &q, double a2, double b2, double tol,
              const gp_Pnt &corner, double *u1, double *u2) {
    double best = INFINITY;
    auto within = [tol](const Piece &c, double u, double lo, double hi) {
        // Parameters of circles are angles: the tolerance is a length along them.
        Handle(Geom_Circle) k = Handle(Geom_Circle)::DownCast(c.curve);
        const double slack = k.IsNull() ? tol : tol / k->Radius();
        return u >= lo - slack && u <= hi + slack;
    };
    for (const auto &[v1, v2] : crossings(p, a1, b1, q, a2, b2, tol)) {
        if (!within(p, v1, a1, b1) || !within(q, v2, a2, b2)) continue;
        const double dc = p.curve->Value(v1).Distance(corner);
        if (dc < best) {
            best = dc;
            *u1 = v1;
            *u2 = v2;
        }
    }
    return std::isfinite(best);
}

// One copy: every curve offset on its own, then the corners joined by the trim option. The
// pieces come in chain order, each curve followed by those of the corner after it. Copies
// whose corners need more than that (offsets that miss or turn round, arcs that vanish) are
// refused: their trimming is not made here, and the benchmark's chains never need it.
std::vector<Piece> offset_copy(const std::vector<Piece> &in, const Frame &f, const Params &p, double d,
                               const gp_Vec &shift) {
    const std::size_t n = in.size();
    const gp_Vec axis(f.normal);
    const double tol = f.tol;
    std::vector<Piece> raw;
    raw.reserve(n);
    for (const Piece &c : in) raw.push_back(offset_piece(c, f.normal, d, tol));
    std::vector<Piece> off = raw;
    std::vector<std::vector<Piece>> joins(n);
    if (p.trim > 0 && d != 0) {
        for (std::size_t k = 0; k + 1 < n; ++k) {
            const std::size_t j = k + 1;
            const gp_Pnt p1 = off[k].curve->Value(off[k].last), p2 = off[j].curve->Value(off[j].first);
            // Ends apart by less than the tolerance are joined all the same.
            if (p1.Distance(p2) <= min_chord) continue;
            const gp_Vec t1 = tangent_at(in[k], in[k].last), t2 = tangent_at(in[j], in[j].first);
            const double turn = t1.Crossed(t2).Dot(axis);
            if (std::abs(turn) < 1e-6 && t1.Dot(t2) > 0) {
                joins[k].push_back(line_piece(p1, p2));
                continue;
            }
            const bool outside = turn * d > 0 || (std::abs(turn) < 1e-6 && t1.Dot(t2) < 0);
            if (!outside) {
                // Inner corner: both offsets end where they cross nearest the corner, searched
                // over the whole of both.
                double u1 = 0, u2 = 0;
                if (!crossing(off[k], std::min(off[k].first, raw[k].first), raw[k].last, off[j], raw[j].first,
                              std::max(off[j].last, raw[j].last), tol, in[k].curve->Value(in[k].last), &u1, &u2))
                    throw Failure("the offsets miss each other inside corner " + std::to_string(k + 1));
                off[k].last = u1;
                off[j].first = u2;
            } else if (p.trim == 1) {
                // Tangent extensions to where they cross, each at most extend * |d| long; a
                // corner that needs more gets both ends extended that much and a line between.
                const double limit = p.extend * std::abs(d);
                double s = INFINITY, t = INFINITY;
                if (std::abs(turn) >= 1e-6) {
                    const gp_Vec w(p1, p2);
                    s = w.Crossed(t2).Dot(axis) / turn;
                    t = t1.Crossed(w).Dot(axis) / turn;
                }
                const bool meet = s >= -tol && t >= -tol && s <= limit + tol && t <= limit + tol;
                if (!meet) s = t = limit;
                const gp_Pnt x1 = p1.Translated(t1 * s), x2 = meet ? x1 : p2.Translated(-t2 * t);
                if (is_line_along(off[k], t1)) off[k].last = line_parameter(off[k], x1);
                else if (s > tol) joins[k].push_back(line_piece(p1, x1));
                if (!meet) joins[k].push_back(line_piece(x1, x2));
                if (is_line_along(off[j], t2)) off[j].first = line_parameter(off[j], x2);
                else if (t > tol) joins[k].push_back(line_piece(x2, p2));
            } else if (p.trim == 2) {
                GC_MakeArcOfCircle arc(p1, t1, p2);
                if (!arc.IsDone()) throw Failure("no round join at corner " + std::to_string(k + 1));
                const Handle(Geom_TrimmedCurve) &a = arc.Value();
                joins[k].push_back({a->BasisCurve(), a->FirstParameter(), a->LastParameter()});
            } else {
                joins[k].push_back(line_piece(p1, p2));
            }
        }
        for (const Piece &o : off)
            if (!(o.last - o.first > 1e-9 * std::max(1.0, std::abs(o.first))))
                throw Failure("the cuts of its neighbours turn an offset curve round");
    }
    std::vector<Piece> out;
    out.reserve(n + n / 2);
    auto moved = [&shift](const Piece &c) {
        if (shift.SquareMagnitude() == 0) return c;
        return Piece{Handle(Geom_Curve)::DownCast(c.curve->Translated(shift)), c.first, c.last};
    };
    for (std::size_t k = 0; k < n; ++k) {
        out.push_back(moved(off[k]));
        for (const Piece &j : joins[k])
            if (!too_short(j) || !j.curve->IsKind(STANDARD_TYPE(Geom_Line))) out.push_back(moved(j));
    }
    // As in the geometry layer, a joined copy holds no curve of at most the tolerance's length:
    // its neighbours meet across it within the tolerance.
    if (p.trim > 0 && d != 0) {
        out.erase(std::remove_if(out.begin(), out.end(), [tol](const Piece &c) { return length_of(c) <= tol; }),
                  out.end());
        if (out.empty()) throw Failure("nothing of the offset is left");
    }
    return out;
}

bench::CurveSummary summary(const Piece &p) {
    bench::CurveSummary s;
    s.kind = p.curve->IsKind(STANDARD_TYPE(Geom_Line)) ? "line" : "arc";
    auto v = [](const gp_Pnt &q) { return bench::Point{q.X(), q.Y(), q.Z()}; };
    s.start = v(p.curve->Value(p.first));
    s.end = v(p.curve->Value(p.last));
    s.mid = v(p.curve->Value(0.5 * (p.first + p.last)));
    return s;
}

void usage(std::ostream &out) {
    out << "usage: quenlar-bench-direct [--check RUNNER.json] SESSION.json\n"
           "  makes the session's offset copies on the geometry kernel; --check compares them with\n"
           "  the copies in the JSON that quenlar-session --json wrote for the same session\n";
#ifdef QUENLAR_BENCH_STEP_CHECK
    out << "  --check-step RUNNER.step compares the chain and then the copies, curve by curve, with\n"
           "  the curves of the STEP file that quenlar-session --step wrote, as the kernel reads them\n";
#endif
}

// The runner's copies in its JSON output against ours: 0 the same, 1 not read, 2 different.
int check_json(const std::string &path, const std::vector<std::vector<bench::CurveSummary>> &mine) {
    std::string error;
    std::vector<std::vector<bench::CurveSummary>> theirs;
    if (!bench::read_runner_copies(path, &theirs, &error)) {
        std::cerr << error << "\n";
        return 1;
    }
    const bench::Comparison cmp = bench::compare(mine, theirs, bench::check_tolerance);
    if (!cmp.same) {
        std::cerr << path << ": the runner's copies differ from the direct program's:\n";
        for (const std::string &d : cmp.differences) std::cerr << "  " << d << "\n";
        return 2;
    }
    std::cout << "checked " << cmp.curves << " curves of " << theirs.size()
              << " copies: the runner's are the same within " << bench::check_tolerance << " (largest difference "
              << cmp.largest << ")\n";
    return 0;
}

#ifdef QUENLAR_BENCH_STEP_CHECK
// The live curves of the part in the runner's STEP file, the chain first, against ours.
int check_step(const std::string &path, const std::vector<Piece> &chain,
               const std::vector<std::vector<bench::CurveSummary>> &mine) {
    std::vector<bench::CurveSummary> all;
    for (const Piece &p : chain) all.push_back(summary(p));
    for (const auto &c : mine) all.insert(all.end(), c.begin(), c.end());
    std::string error;
    std::vector<bench::CurveSummary> theirs;
    if (!bench::read_step_curves(path, &theirs, &error)) {
        std::cerr << error << "\n";
        return 1;
    }
    const bench::Comparison cmp = bench::compare({all}, {theirs}, bench::check_tolerance);
    if (!cmp.same) {
        std::cerr << path << ": the curves of the runner's STEP file differ from the direct program's:\n";
        for (const std::string &d : cmp.differences) std::cerr << "  " << d << "\n";
        return 2;
    }
    std::cout << "checked " << cmp.curves << " curves of the STEP file: the same within " << bench::check_tolerance
              << " (largest difference " << cmp.largest << ")\n";
    return 0;
}
#endif

int direct_main(int argc, char **argv) {
    std::string check_file, step_file;
    static const option longopts[] = {{"check", required_argument, nullptr, 'c'},
#ifdef QUENLAR_BENCH_STEP_CHECK
                                      {"check-step", required_argument, nullptr, 's'},
#endif
                                      {"help", no_argument, nullptr, 'h'},
                                      {nullptr, 0, nullptr, 0}};
    for (int c; (c = getopt_long(argc, argv, "", longopts, nullptr)) != -1;) {
        if (c == 'c') check_file = optarg;
        else if (c == 's') step_file = optarg;
        else if (c == 'h') return usage(std::cout), 0;
        else return usage(std::cerr), 1;
    }
    if (optind + 1 != argc) return usage(std::cerr), 1;
    const std::string file = argv[optind];

    std::vector<Piece> chain;
    std::vector<std::vector<Piece>> copies;
    std::size_t made = 0;
    try {
        std::ifstream in(file);
        if (!in) throw Failure("cannot read " + file);
        Params p;
        read_session(json::parse(in), &chain, &p);
        const Frame f = frame_of(chain);
        for (int i = 1; i <= p.copies; ++i) {
            double d = i * p.distance;
            gp_Vec shift(0, 0, 0);
            if (p.method == 1) {
                d = std::abs(i * p.height) * std::tan(p.angle * M_PI / 180.0);
                shift = gp_Vec(f.normal) * (i * p.height);
            }
            copies.push_back(offset_copy(chain, f, p, d, shift));
            made += copies.back().size();
        }
    } catch (const Standard_Failure &e) {
        std::cerr << file << ": geometry kernel failure: " << e.GetMessageString() << "\n";
        return 1;
    } catch (const std::exception &e) {
        std::cerr << file << ": " << e.what() << "\n";
        return 1;
    }
    std::cout << "made " << made << " curves in " << copies.size() << " copies\n";
    if (check_file.empty() && step_file.empty()) return 0;

    std::vector<std::vector<bench::CurveSummary>> mine;
    for (const auto &c : copies) {
        mine.emplace_back();
        for (const Piece &p : c) mine.back().push_back(summary(p));
    }
    copies.clear();
    int status = check_file.empty() ? 0 : check_json(check_file, mine);
#ifdef QUENLAR_BENCH_STEP_CHECK
    if (!step_file.empty()) status = std::max(status, check_step(step_file, chain, mine));
#endif
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    try {
        return direct_main(argc, argv);
    } catch (const std::exception &e) {
        std::cerr << "quenlar-bench-direct: " << e.what() << "\n";
    }
    return 1;
}
