#include "writers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <map>
#include <set>

#include <nlohmann/json.hpp>
#include <tinyxml2.h>

#include "background_file.h"
#include "format.h"
#include "in_blocks.h"
#include "json_text.h"
#include "placed_file.h"
#include "picture.h"

namespace session {

using standin::Tag;
using standin::Vec3;

namespace {

// The subtype matters only for solids, where just an edge counts as a curve; for the other types
// it is ignored.
bool is_curve(int type, int subtype) {
    return type == standin::type::line || type == standin::type::arc || type == standin::type::conic ||
           type == standin::type::spline || (type == standin::type::solid && subtype == standin::subtype::solid_edge);
}

// An output file written in one go, through a stream whose writes are handed to a thread of
// their own (BackgroundFile), so that the picture's blocks are made while the last ones are
// still being written; removed again when it could not be written whole. Only a plain file is
// removed: the path may name a device or a pipe (/dev/stdout, /dev/full), which must outlive a
// failed write.
class OutFile {
public:
    explicit OutFile(const std::string &path) : path_(path) {
        if (!file_.open(path)) return;
        cookie_io_functions_t io{};
        io.write = [](void *cookie, const char *data, std::size_t n) -> ssize_t {
            return static_cast<BackgroundFile *>(cookie)->sputn(data, static_cast<std::streamsize>(n));
        };
        f_ = fopencookie(&file_, "wb", io);
        if (f_) std::setvbuf(f_, nullptr, _IOFBF, 1 << 16);
        else file_.close();
    }
    ~OutFile() {
        if (f_) {
            std::fclose(f_);
            file_.close();
            discard();
        }
    }
    OutFile(const OutFile &) = delete;
    OutFile &operator=(const OutFile &) = delete;
    std::FILE *get() const { return f_; }
    // A large piece of text, after what went through get(), handed to the file's thread as it
    // is; piece comes back empty.
    void put(std::string &piece) {
        std::fflush(f_);
        file_.put(piece);
    }
    bool finish(std::string *error) {
        const bool opened = f_ != nullptr;
        bool ok = f_ && !std::ferror(f_);
        if (f_ && std::fclose(f_) != 0) ok = false;
        if (!file_.close()) ok = false;
        f_ = nullptr;
        if (!ok) {
            if (opened) discard();
            *error = "cannot write " + path_;
        }
        return ok;
    }

private:
    void discard() const {
        // Both callers close file_ first, so plain() must still answer for a file that is already
        // closed.
        if (file_.plain()) std::remove(path_.c_str());
    }
    std::string path_;
    BackgroundFile file_;
    std::FILE *f_ = nullptr;
};

}  // namespace

namespace {

bool svg_file(const std::string &path, const Session &s, const Played &played, std::string *error) {
    OutFile out(path);
    if (out.get() && !render_svg(final_scene(s, played), out.get())) {
        *error = "cannot write " + path;
        return false;  // the file is removed again
    }
    return out.finish(error);
}

void put_curve(JsonText &j, const standin::Curve &c) {
    using F = standin::Curve::Form;
    j.begin_object();
    switch (c.form) {
    case F::none: j.member("form", "none"); break;
    case F::line: j.member("form", "line").member("from", c.p0).member("to", c.p1); break;
    case F::arc:
    case F::ellipse:
        j.member("form", c.form == F::arc ? "arc" : "ellipse");
        j.member("center", c.center).member("normal", c.normal).member("xdir", c.xdir).member("radius", c.radius);
        if (c.form == F::ellipse) j.member("radius2", c.radius2);
        j.member("start", c.start_angle).member("end", c.end_angle);
        break;
    case F::spline:
        j.member("form", "spline").member("degree", c.degree).key("poles").values(c.poles);
        break;
    case F::kernel: j.member("form", "kernel"); break;
    }
    j.end_object();
}

// Offset curves that are lines or arcs, the bulk of a large part, are written on the drawing
// threads: their description and points only read the host's shapes. Everything else is
// written on the calling thread.
bool on_threads(const Model::Object &o) {
    return o.offset && (o.type == standin::type::line || o.type == standin::type::arc);
}

// One object of the part, as it reads in "objects".
void put_object(std::string &out, const Model &m, Tag t) {
    const Model::Object &o = *m.find(t);
    const Model::Extra *x = m.extra(o);
    const bool curve = is_curve(o.type, o.subtype);
    // The geometry is the host's: asked for one object at a time, and an offset curve (of
    // which a part may hold millions) for its geometry alone.
    std::optional<standin::ObjectInfo> info;
    standin::Curve shape;
    bool has_geometry = false;
    if (o.offset) {
        if (curve) shape = standin::curve_of(t);
        has_geometry = shape.form != standin::Curve::Form::none;
    } else if (curve) {
        info = standin::object(t);
        has_geometry = info && info->has_geometry;
    }
    JsonText j(out);
    j.begin_object().member("tag", t).member("name", m.name(t));
    j.member("kind", standin::kind_name(o.kind));
    j.member("type", static_cast<int>(o.type)).member("subtype", static_cast<int>(o.subtype));
    j.member("alive", bool(o.alive)).member("blanked", bool(o.blanked)).member("color", m.color(o));
    j.member("request", m.request_of(t)).member("has_geometry", has_geometry);
    const standin::Curve &described = info ? info->curve : shape;
    if (has_geometry) {
        j.key("curve");
        put_curve(j, described);
    }
    if (o.type == standin::type::plane && x) j.member("origin", x->point).member("normal", x->vec);
    if (o.type == standin::type::point && x) j.member("origin", x->point);
    if (o.type == standin::type::datum_axis && x) j.member("from", x->point).member("to", x->vec);
    if (o.type == standin::type::group && x) j.key("members").values(x->members);
    // A line or an arc is told exactly by its "curve"; points along it would say nothing more.
    const bool exact = has_geometry && (described.form == standin::Curve::Form::line || described.form == standin::Curve::Form::arc);
    if (o.alive && curve && !exact) {
        const std::vector<Vec3> points = standin::polyline(t, 1e-3);
        if (!points.empty()) j.key("points").values(points);
    }
    j.end_object();
}

// The output file, given its text in large pieces: small ones gathered, large ones handed on.
class JsonFile {
public:
    // sink takes a piece and gives it back empty.
    explicit JsonFile(std::function<void(std::string &)> sink) : sink_(std::move(sink)) {}
    std::string &text() { return buf_; }
    void put(std::string_view s) {
        buf_.append(s);
        written();
    }
    // Handed on as it is unless it is small; piece comes back empty.
    void put(std::string &piece) {
        if (piece.size() < small) {
            put(std::string_view(piece));
            return piece.clear();
        }
        flush();
        sink_(piece);
    }
    // After text() was appended to.
    void written() {
        if (buf_.size() >= limit) flush();
    }
    void flush() { sink_(buf_); }

private:
    static constexpr std::size_t limit = 1 << 18, small = 1 << 14;
    std::function<void(std::string &)> sink_;
    std::string buf_;
};

// "objects": in blocks of tags, each written on a thread as far as on_threads() allows; the
// rest of a block is written when it is taken, in its place.
void put_objects(JsonFile &file, const Model &m) {
    constexpr std::size_t block = 512;
    const std::size_t blocks = (m.size() + block - 1) / block;
    struct Block {
        std::string text;
        std::vector<std::pair<std::size_t, Tag>> later;  // where in text, which
    };
    bool first = true;
    file.put("  \"objects\": [");
    in_blocks<Block>(
        blocks, threads_for(blocks, 6),
        [&](std::size_t b, Block &r) {
            r.text.clear();
            r.text.reserve(1 << 18);  // a block of lines and arcs: grown once, not by doubling
            r.later.clear();
            const Tag end = static_cast<Tag>(2 + std::min(m.size(), (b + 1) * block));
            for (Tag t = static_cast<Tag>(2 + b * block); t < end; ++t) {
                r.text += t == 2 ? "\n    " : ",\n    ";
                if (on_threads(*m.find(t))) put_object(r.text, m, t);
                else r.later.emplace_back(r.text.size(), t);
            }
        },
        [&](std::size_t, Block &r) {
            first = false;
            if (r.later.empty()) return file.put(r.text);  // no copy
            std::size_t from = 0;
            for (const auto &[at, t] : r.later) {
                file.put(std::string_view(r.text).substr(from, at - from));
                put_object(file.text(), m, t);
                file.written();
                from = at;
            }
            file.put(std::string_view(r.text).substr(from));
        });
    file.put(first ? "],\n" : "\n  ],\n");
}

}  // namespace

// The part at the end for machines, written as it is made: one line per object, and no more
// than a few blocks of objects in memory at once, so that a part of a million curves never
// sits in memory as one document.
namespace {

void put_part(JsonFile &file, const Session &s, const Played &played);


bool json_file(const std::string &path, const Session &s, const Played &played, std::string *error) {
    // A plain file is written by several threads at once; anything else in order.
    if (PlacedFile::takes(path)) {
        PlacedFile placed;
        if (placed.open(path)) {
            JsonFile file([&placed](std::string &piece) { placed.put(piece); });
            try {
                put_part(file, s, played);
            } catch (const nlohmann::json::type_error &e) {
                // JSON holds UTF-8 only; a file name in another encoding cannot go in.
                *error = "cannot write " + path + ": " + e.what();
                return false;  // the file is removed again
            }
            return placed.finish(error);
        }
    }
    OutFile out(path);
    if (!out.get()) {
        *error = "cannot write " + path;
        return false;
    }
    JsonFile file([&out](std::string &piece) { out.put(piece); });
    try {
        put_part(file, s, played);
    } catch (const nlohmann::json::type_error &e) {
        *error = "cannot write " + path + ": " + e.what();
        return false;  // the file is removed again
    }
    return out.finish(error);
}

}  // namespace

// Each output's failure is the runner's error, said as it reaches the person.
void write_svg(const std::string &path, const Session &s, const Played &played) {
    std::string error;
    if (!svg_file(path, s, played, &error)) throw Error("quenlar-session: " + error);
}

void write_json(const std::string &path, const Session &s, const Played &played) {
    std::string error;
    if (!json_file(path, s, played, &error)) throw Error("quenlar-session: " + error);
}


namespace {

// "edits", as JsonText writes each: a part may hold millions, one run of a kind after the
// other, so the text before the tag is made once for each run.
void put_edits(JsonFile &file, const Model &m) {
    std::string &text = file.text();
    text += "  \"edits\": [";
    bool first = true;
    std::string head;
    const char *head_of = nullptr;
    m.for_each_edit(0, [&](const Model::Edit &e) {
        const char *what = standin::edit_name(e.what);
        if (what != head_of) {
            head = "{\"what\":";
            append_json_string(head, what);
            head += ",\"tag\":";
            head_of = what;
        }
        text += first ? "\n    " : ",\n    ";
        text += head;
        char tag[16];
        text.append(tag, std::to_chars(tag, tag + sizeof tag, e.tag).ptr);
        text += e.undone ? ",\"undone\":true}" : ",\"undone\":false}";
        file.written();
        first = false;
    });
    text += first ? "],\n" : "\n  ],\n";
}

void put_part(JsonFile &file, const Session &s, const Played &played) {
    const Model &m = played.model;
    std::string &text = file.text();
    // A member of the top object, on a line of its own.
    auto field = [&](const char *key, const auto &value, bool last = false) {
        text += "  ";
        append_json_string(text, key);
        text += ": ";
        JsonText(text).value(value);
        text += last ? "\n" : ",\n";
        file.written();
    };
    // Each element on a line of its own inside an array.
    auto list = [&](const char *key, std::size_t n, const auto &element) {
        text += "  ";
        append_json_string(text, key);
        text += ": [";
        for (std::size_t i = 0; i < n; ++i) {
            text += i ? ",\n    " : "\n    ";
            element(JsonText(text), i);
            file.written();
        }
        text += n ? "\n  ],\n" : "],\n";
    };
    text += "{\n";
    field("session", s.file);
    field("title", s.title);
    field("geometry", standin::geometry_available());
    field("runs_played", played.runs_played);
    field("view_normal", view_normal(s));
    put_objects(file, m);
    const auto &requests = m.requests();
    list("copies", played.copies.size(), [&](JsonText j, std::size_t i) {
        const Copy &c = played.copies[i];
        const auto &r = requests.at(c.request);
        j.begin_object().member("request", c.request).member("run", c.run).member("pass", c.pass);
        j.member("press", c.press).member("press_name", c.press_name).member("copy", c.copy);
        j.member("kind", r.kind).member("distance_text", r.distance_text).member("height_text", r.height_text);
        j.member("angle_text", r.angle_text).member("approx_tol", r.approx_tol);
        if (r.has_extend) j.member("extend_factor", r.extend_factor);
        if (r.has_rough) j.member("rough_flag", r.rough_flag);
        j.member("status", r.status).key("created").values(m.made(static_cast<std::size_t>(c.request)));
        if (!r.refusal.empty()) j.member("refusal", r.refusal);
        j.end_object();
    });
    list("marks", m.marks().size(), [&](JsonText j, std::size_t i) {
        const auto &k = m.marks()[i];
        j.begin_object().member("id", k.id).member("name", k.name).member("deleted", k.deleted).end_object();
    });
    put_edits(file, m);
    list("message_boxes", m.message_boxes(), [&](JsonText j, std::size_t i) {
        j.begin_object().member("text", m.messages()[i]).member("wait", m.message_waits()[i]).end_object();
    });
    field("status_line", m.status_line());
    field("syslog", m.syslog());
    field("listing", m.listing());
    text += "  \"dialog_responses\": ";
    JsonText(text).values(m.dialog_responses());
    text += ",\n  \"highlighted\": ";
    JsonText(text).values(m.highlighted());
    text += ",\n";
    list("violations", played.violations.size(), [&](JsonText j, std::size_t i) {
        const auto &v = played.violations[i];
        j.begin_object().member("kind", standin::violation_name(v.kind)).member("call", v.call);
        j.member("op", standin::op_name(v.op)).member("text", v.text).end_object();
    });
    text += "  \"mismatches\": ";
    JsonText(text).values(played.mismatches);
    text += "\n}\n";
    file.flush();
}

}  // namespace

void write_step(const std::string &path) {
    std::string error;
    if (!standin::write_step(path, {}, &error))
        throw Error("quenlar-session: " + (error.empty() ? "the host could not write " + path : error));
}

}  // namespace session
