/*
 * Writes what a played session leaves behind: an SVG picture, a JSON record of the end state, and
 * a STEP file exported by the host. The picture and the record go through an OutFile, which keeps
 * the file only if finish() succeeds; leaving early by any path lets its destructor throw the
 * partial file away. The JSON joins two sources, the model recorded in Played and the host's live
 * geometry, so write_json must run while the host still holds the played part. The writers return
 * false on failure and put the reason in *error.
 */
#include "writers.h"

#include <algorithm>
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
    // Does not throw when opening fails: f_ stays null, which callers see through get() and
    // finish() turns into the error text.
    explicit OutFile(const std::string &path) : path_(path) {
        if (!file_.open(path)) return;
        cookie_io_functions_t io{};
        // A lambda without captures converts to the C function pointer needed here, so the target
        // arrives through the cookie. A count below n makes stdio set the stream's error flag,
        // which finish() reads.
        io.write = [](void *cookie, const char *data, std::size_t n) -> ssize_t {
            return static_cast<BackgroundFile *>(cookie)->sputn(data, static_cast<std::streamsize>(n));
        };
        // No close callback is set, so fclose() only flushes into file_; file_ has to be closed
        // separately afterwards.
        f_ = fopencookie(&file_, "wb", io);
        if (f_) std::setvbuf(f_, nullptr, _IOFBF, 1 << 16);
        else file_.close();
    }
    // Acts only when finish() was not reached, since finish() clears f_. The stream is closed
    // first because its last buffer is flushed into file_, which must still be open then.
    ~OutFile() {
        if (f_) {
            std::fclose(f_);
            file_.close();
            discard();
        }
    }
    // The stream's cookie is the address of this object's file_, so a copy would write into the
    // original's file and close the same stream twice.
    OutFile(const OutFile &) = delete;
    OutFile &operator=(const OutFile &) = delete;
    std::FILE *get() const { return f_; }
    // Success needs three things: no earlier write error, a clean flush in fclose(), and a clean
    // close of file_. ferror() has to be asked before fclose(), after which the stream no longer
    // exists. *error is left alone on success.
    bool finish(std::string *error) {
        const bool opened = f_ != nullptr;
        bool ok = f_ && !std::ferror(f_);
        if (f_ && std::fclose(f_) != 0) ok = false;
        if (!file_.close()) ok = false;
        f_ = nullptr;
        if (!ok) {
            // A path that could not be opened is not removed: whatever stands there was not
            // written by this object.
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

bool write_svg(const std::string &path, const Session &s, const Played &played, std::string *error) {
    OutFile out(path);
    // If the file did not open, drawing is skipped and finish() below reports it.
    if (out.get() && !render_svg(final_scene(s, played), out.get())) {
        *error = "cannot write " + path;
        return false;  // the file is removed again
    }
    return out.finish(error);
}

namespace {

nlohmann::ordered_json vec_json(const Vec3 &v) { return nlohmann::ordered_json::array({v[0], v[1], v[2]}); }

// The keys depend on the form, so a reader has to look at "form" first; "radius2", for instance,
// appears only for an ellipse.
nlohmann::ordered_json curve_json(const standin::Curve &c) {
    using F = standin::Curve::Form;
    nlohmann::ordered_json j;
    switch (c.form) {
    case F::none: j["form"] = "none"; break;
    case F::line:
        j["form"] = "line";
        j["from"] = vec_json(c.p0);
        j["to"] = vec_json(c.p1);
        break;
    case F::arc:
    case F::ellipse:
        j["form"] = c.form == F::arc ? "arc" : "ellipse";
        j["center"] = vec_json(c.center);
        j["normal"] = vec_json(c.normal);
        j["xdir"] = vec_json(c.xdir);
        j["radius"] = c.radius;
        if (c.form == F::ellipse) j["radius2"] = c.radius2;
        j["start"] = c.start_angle;
        j["end"] = c.end_angle;
        break;
    case F::spline: {
        j["form"] = "spline";
        j["degree"] = c.degree;
        auto poles = nlohmann::ordered_json::array();
        for (const auto &p : c.poles) poles.push_back(vec_json(p));
        j["poles"] = poles;
        break;
    }
    case F::kernel: j["form"] = "kernel"; break;
    }
    return j;
}

}  // namespace

// The part at the end for machines, written as it is read: one line per object, so that a
// part of a million curves never sits in memory as one document.
bool write_json(const std::string &path, const Session &s, const Played &played, std::string *error) {
    using json = nlohmann::ordered_json;
    const Model &m = played.model;
    OutFile file(path);
    if (!file.get()) {
        *error = "cannot write " + path;
        return false;
    }
    std::FILE *f = file.get();
    // The result of fwrite is not checked here because a failure stays in the stream's error flag
    // until finish() looks at it.
    auto put = [&](const std::string &text) { std::fwrite(text.data(), 1, text.size(), f); };
    // Writes one top-level member. The last one must pass last = true, as JSON allows no comma
    // before the closing brace.
    auto field = [&](const char *key, const json &value, bool last = false) {
        put("  " + json(key).dump() + ": " + value.dump() + (last ? "\n" : ",\n"));
    };
    // Each element on a line of its own inside an array.
    auto list = [&](const char *key, std::size_t n, const std::function<json(std::size_t)> &element, bool last = false) {
        put("  " + json(key).dump() + ": [");
        // The separator goes before each element, so none trails: two elements give "[", A, ",",
        // B, "]" with A and B on their own lines, and n = 0 gives "[]". Each element is dropped
        // once its text is written.
        for (std::size_t i = 0; i < n; ++i) put((i ? ",\n    " : "\n    ") + element(i).dump());
        put(n ? "\n  ]" : "]");
        put(last ? "\n" : ",\n");
    };
    try {
        put("{\n");
        field("session", s.file);
        field("title", s.title);
        field("geometry", standin::geometry_available());
        field("runs_played", played.runs_played);
        field("view_normal", vec_json(view_normal(s)));
        list("objects", m.size(), [&](std::size_t i) {
            // Tags run from 2 without gaps, so index 0 is tag 2 and index 5 is tag 7. The result
            // of find() is dereferenced unchecked and relies on this; dead objects keep their
            // place and are told apart by "alive".
            const Tag t = static_cast<Tag>(i + 2);
            const Model::Object &o = *m.find(t);
            const Model::Extra *x = m.extra(o);
            json e;
            e["tag"] = t;
            e["name"] = m.name(t);
            e["kind"] = standin::kind_name(o.kind);
            e["type"] = o.type;
            e["subtype"] = o.subtype;
            e["alive"] = o.alive;
            e["blanked"] = o.blanked;
            e["color"] = m.color(o);
            e["request"] = m.request_of(t);
            // The geometry is the host's: asked for one object at a time.
            const auto info = is_curve(o.type, o.subtype) ? standin::object(t) : std::nullopt;
            e["has_geometry"] = info && info->has_geometry;
            if (info && info->has_geometry) e["curve"] = curve_json(info->curve);
            if (o.type == standin::type::plane && x) {
                e["origin"] = vec_json(x->point);
                e["normal"] = vec_json(x->vec);
            }
            if (o.type == standin::type::point && x) e["origin"] = vec_json(x->point);
            // For an axis, vec holds the second end point, whereas for a plane it holds the
            // normal.
            if (o.type == standin::type::datum_axis && x) {
                e["from"] = vec_json(x->point);
                e["to"] = vec_json(x->vec);
            }
            if (o.type == standin::type::group && x) e["members"] = x->members;
            // Only living curves are sampled, and an empty polyline leaves the key out instead of
            // writing an empty array.
            if (o.alive && is_curve(o.type, o.subtype)) {
                auto pts = json::array();
                for (const auto &p : standin::polyline(t, 1e-3)) pts.push_back(vec_json(p));
                if (!pts.empty()) e["points"] = pts;
            }
            return e;
        });
        const auto &requests = m.requests();
        list("copies", played.copies.size(), [&](std::size_t i) {
            const Copy &c = played.copies[i];
            // A copy stores only the index of its request; the texts, tolerance, status and
            // refusal come from the request, and the created tags from made() with the same index.
            const auto &r = requests.at(c.request);
            json e;
            e["request"] = c.request;
            e["run"] = c.run;
            e["pass"] = c.pass;
            e["press"] = c.press;
            e["press_name"] = c.press_name;
            e["copy"] = c.copy;
            e["kind"] = r.kind;
            e["distance_text"] = r.distance_text;
            e["height_text"] = r.height_text;
            e["angle_text"] = r.angle_text;
            e["approx_tol"] = r.approx_tol;
            // A missing key means the option was not given, which a written zero could not
            // express.
            if (r.has_extend) e["extend_factor"] = r.extend_factor;
            if (r.has_rough) e["rough_flag"] = r.rough_flag;
            e["status"] = r.status;
            json made = json::array();
            for (Tag t : m.made(static_cast<std::size_t>(c.request))) made.push_back(t);
            e["created"] = std::move(made);
            if (!r.refusal.empty()) e["refusal"] = r.refusal;
            return e;
        });
        list("marks", m.marks().size(), [&](std::size_t i) {
            const auto &k = m.marks()[i];
            // Each inner pair starts with a string, so nlohmann builds an object here and not an
            // array of arrays.
            return json{{"id", k.id}, {"name", k.name}, {"deleted", k.deleted}};
        });
        // Written by hand because list() needs the count beforehand, while the edits arrive one by
        // one through a callback. first_edit picks the separator and, if still true at the end,
        // closes the array as "[]".
        put("  \"edits\": [");
        bool first_edit = true;
        m.for_each_edit(0, [&](const Model::Edit &e) {
            put((first_edit ? "\n    " : ",\n    ") +
                json{{"what", standin::edit_name(e.what)}, {"tag", e.tag}, {"undone", e.undone}}.dump());
            first_edit = false;
        });
        put(first_edit ? "],\n" : "\n  ],\n");
        list("message_boxes", m.message_boxes(), [&](std::size_t i) {
            // messages() and message_waits() run in parallel: entry i of both describes the same
            // box.
            return json{{"text", m.messages()[i]}, {"wait", m.message_waits()[i]}};
        });
        field("status_line", m.status_line());
        field("syslog", m.syslog());
        field("listing", m.listing());
        field("dialog_responses", m.dialog_responses());
        field("highlighted", json(std::vector<Tag>(m.highlighted().begin(), m.highlighted().end())));
        list("violations", played.violations.size(), [&](std::size_t i) {
            const auto &v = played.violations[i];
            return json{{"kind", standin::violation_name(v.kind)}, {"call", v.call}, {"op", standin::op_name(v.op)},
                        {"text", v.text}};
        });
        field("mismatches", played.mismatches, true);
        put("}\n");
    } catch (const json::type_error &e) {
        // JSON holds UTF-8 only; a file name in another encoding cannot go in.
        *error = "cannot write " + path + ": " + e.what();
        return false;  // the file is removed again
    }
    return file.finish(error);
}

// The host writes this file itself, so OutFile's removal of partial files does not apply. Pass
// *error in empty: text left from an earlier call would be taken for the host's reason and
// suppress the fallback message.
bool write_step(const std::string &path, std::string *error) {
    if (!standin::write_step(path, {}, error)) {
        if (error->empty()) *error = "the host could not write " + path;
        return false;
    }
    return true;
}

}  // namespace session
