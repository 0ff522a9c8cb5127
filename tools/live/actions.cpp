/*
 * Turns a request body into an action, a view's normal or a list of picks, and refuses a body that
 * has any other form. The three parse functions share one path: read_json bounds the nesting and
 * parses, the shape is checked down to the names and numbers, and only then is the result copied
 * out. A failing check fills the Refusal and returns false, and the callers pass that straight up,
 * so the first fault found is the one reported.
 */
#include "actions.h"

#include <cmath>

namespace live {

namespace {

using json = nlohmann::ordered_json;

// Thrown out of the parser's callback to stop at once. It is not a json::exception, so the catch
// clauses can give it a message of its own.
struct TooDeep {};

// The body as JSON, refused when it is not JSON or nests deeper than the page ever does.
bool read_json(const std::string &body, json *out, Refusal *why) {
    try {
        *out = json::parse(body, [](int depth, json::parse_event_t event, json &) {
            // The outermost value starts at depth 0, so with max_depth 4 the body [[[[1]]]] passes
            // (depths 0 to 3) and a fifth bracket, at depth 4, throws before anything inside it is
            // read.
            if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) && depth >= max_depth)
                throw TooDeep{};
            return true;
        });
        return true;
    } catch (const TooDeep &) {
        *why = {400, "the body nests deeper than " + std::to_string(max_depth) + " levels"};
    } catch (const json::exception &) {
        *why = {400, "the body is not JSON"};
    }
    return false;
}

// The result is false on every call, so a check can end in "return refuse(...)" or in "condition
// || refuse(...)".
bool refuse(Refusal *why, const std::string &message) {
    *why = {400, message};
    return false;
}

bool is_one_of(const json &v, std::initializer_list<const char *> texts) {
    if (!v.is_string()) return false;
    for (const char *t : texts)
        if (v == t) return true;
    return false;
}

// An item of the dialog file: capitals, digits and underscores.
bool item_name(const std::string &s) {
    // The letter test is by plain ranges, so the locale has no say; 64 characters pass and 65 do
    // not.
    if (s.empty() || s.size() > 64) return false;
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// An empty array passes, and so do repeated names; an empty name does not. The type is tested
// first because get_ref throws on a value that is not a string.
bool names(const json &v, std::size_t most) {
    if (!v.is_array() || v.size() > most) return false;
    for (const auto &n : v)
        if (!n.is_string() || n.get_ref<const std::string &>().empty()) return false;
    return true;
}

// {"pick": [names]} with an optional "response": "back" or "cancel"; or "back", "cancel".
bool check_pass(const json &v, Refusal *why) {
    if (is_one_of(v, {"back", "cancel"})) return true;
    const char *form = "a pass is {\"pick\": [names]}, with \"response\": \"back\" or \"cancel\", or \"back\" or \"cancel\"";
    // The test for "pick" must come before v["pick"]: on a const object, indexing a key that is
    // not there is undefined.
    if (!v.is_object() || !v.contains("pick") || !names(v["pick"], 10000)) return refuse(why, form);
    for (const auto &[k, x] : v.items())
        if (k != "pick" && !(k == "response" && is_one_of(x, {"back", "cancel"}))) return refuse(why, form);
    return true;
}

// A button or toggle by its name, or {ITEM: value}: a number, or a text (an option's name,
// "nan", "inf", "-inf"), which the session reader then judges as it judges a session file's.
bool check_step(const json &v, Refusal *why) {
    if (v.is_string() && item_name(v.get<std::string>())) return true;
    // Apply, Cancel and close have lowercase letters, which item_name rejects, so they are listed
    // by hand.
    if (v.is_string() && is_one_of(v, {"OK", "Apply", "Cancel", "close"})) return true;
    // The size of exactly one is also what makes begin() below valid, and the only member.
    if (!v.is_object() || v.size() != 1) return refuse(why, "one step at a time: a button's name or {ITEM: value}");
    const std::string &k = v.begin().key();
    const json &x = v.begin().value();
    if (!item_name(k)) return refuse(why, "a step names an item of the dialog, not " + quoted(k));
    // The key can go into the message unquoted, since item_name has limited its characters and
    // length.
    if (!(x.is_number() || x.is_string())) return refuse(why, k + " takes a number, or an option's name");
    return true;
}

bool three_numbers(const json &v) {
    if (!v.is_array() || v.size() != 3) return false;
    for (const auto &x : v)
        if (!x.is_number() || !std::isfinite(x.get<double>())) return false;
    return true;
}

// {"ok": [x, y, z]} with an optional "point": [x, y, z], or "back", "cancel".
bool check_vector(const json &v, Refusal *why) {
    if (is_one_of(v, {"back", "cancel"})) return true;
    const bool point = v.is_object() && v.contains("point");
    // The member count rules out unknown keys: {"ok": [0, 0, 1], "x": 1} has two members but no
    // "point", so one was expected and it is refused.
    if (!v.is_object() || v.size() != (point ? 2u : 1u) || !v.contains("ok") || !three_numbers(v["ok"]) ||
        (point && !three_numbers(v["point"])))
        return refuse(why, "a vector is {\"ok\": [x, y, z], \"point\": [x, y, z]}, or \"back\" or \"cancel\"");
    return true;
}

bool check_value(const std::string &what, const json &v, Refusal *why) {
    if (what == "pass") return check_pass(v, why);
    if (what == "step") return check_step(v, why);
    if (what == "vector") return check_vector(v, why);
    // The comparison is strict about type: 1 or "true" is not equal to true and is refused.
    if (what == "ack") return v == true || refuse(why, "a message box is acknowledged with \"ack\": true");
    if (what == "run") return v == "start" || refuse(why, "the next run is started with \"run\": \"start\"");
    return refuse(why, "unknown action " + quoted(what) + " (pass, step, vector, ack, run)");
}

}  // namespace

bool parse_action(const std::string &body, Action *out, Refusal *why) {
    json j;
    if (!read_json(body, &j, why)) return false;
    if (!j.is_object()) return refuse(why, "an action is a JSON object");
    // The parser stores an integer without a sign as unsigned, so -1 and 1.0 are refused here.
    // Testing contains first matters, as indexing a missing key of this non-const object would add
    // it and change the size checked next.
    if (!j.contains("version") || !j["version"].is_number_unsigned())
        return refuse(why, "an action names the state it was taken in: \"version\": N");
    // With "version" known to be there, two members mean exactly one action, so the loop below
    // fills *out once.
    if (j.size() != 2) return refuse(why, "an action is one of pass, step, vector, ack or run, with the version");
    for (auto &[k, v] : j.items()) {
        if (k == "version") continue;
        if (!check_value(k, v, why)) return false;
        out->what = k;
        // Moving empties this member of j only; "version" is another member and can still be read
        // after the loop. A refused value returns earlier, with *out untouched.
        out->value = std::move(v);
    }
    out->version = j["version"].get<std::uint64_t>();
    return true;
}

bool parse_view(const std::string &body, double normal[3], Refusal *why) {
    json j;
    if (!read_json(body, &j, why)) return false;
    if (!j.is_object() || j.size() != 1 || !j.contains("normal") || !three_numbers(j["normal"]))
        return refuse(why, "a view is {\"normal\": [x, y, z]}, three finite numbers");
    double len = 0;
    for (int i = 0; i < 3; ++i) {
        // The caller's array is written before the length is checked, so its contents mean
        // something only when the result is true.
        normal[i] = j["normal"][i].get<double>();
        len += normal[i] * normal[i];
    }
    // Huge components can overflow the sum: 1e200 squared is infinite, which passes the first test
    // and is caught by isfinite. [1e-10, 0, 0] has length 1e-10 and is refused as zero. The vector
    // is stored as given, not scaled to length one.
    if (!(std::sqrt(len) > 1e-9) || !std::isfinite(len)) return refuse(why, "the normal must be a finite vector that is not zero");
    return true;
}

bool parse_picks(const std::string &body, Picks *out, Refusal *why) {
    json j;
    if (!read_json(body, &j, why)) return false;
    // An empty "pick" is accepted, so a selection with nothing picked can be kept too.
    if (!j.is_object() || j.size() != 2 || !j.contains("version") || !j["version"].is_number_unsigned() ||
        !j.contains("pick") || !names(j["pick"], 10000))
        return refuse(why, "picks are {\"version\": N, \"pick\": [names]}");
    out->version = j["version"].get<std::uint64_t>();
    out->names = j["pick"].get<std::vector<std::string>>();
    return true;
}

}  // namespace live
