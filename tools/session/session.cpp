/*
 * Turns the text of a session file into a checked Session, or throws a FileError that says which
 * file, which place in it and what is wrong. read_session_text fetches the bytes, parse puts them
 * into a Doc, and Reader walks that Doc through Value handles, checking keys, types and ranges as
 * it copies what it needs. The part is read before the runs, because its names go into a set that
 * the picks are checked against. Text that Doc refuses is parsed again by nlohmann's document
 * parser, to get the reason and the position. Drawings take another way, through
 * import::session_of.
 */
#include "session.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <unordered_set>
#include <sstream>
#include <string_view>

#include <nlohmann/json.hpp>
#ifdef QUENLAR_HAVE_SIMDJSON
#include <simdjson.h>
#endif

#include "format.h"
#include "items.h"
#include "result_name.h"

namespace session {

using ordered = nlohmann::ordered_json;

namespace {

// A session file read into a flat tree of its own: nlohmann's parser hands each value over as
// it reads it (SAX), and the values go into one array, in the order written, instead of a
// document of a node, a map or a vector and a string per value, which for a part of ten
// thousand objects takes longer to build and to take down than to read.
class Doc {
public:
    // Indices into the arrays below: a text has fewer values than bytes, and texts of 4 GiB
    // and more are refused, so 32 bits hold them and a value takes 24 bytes, a kid 8 (for a
    // large part, the memory touched is most of what reading costs).
    using Index = std::uint32_t;
    // read refuses a text of this size or more, and parse turns it away earlier with a message of
    // its own. Raising the limit would let the casts to Index cut off high bits without a sign.
    static constexpr std::size_t most_text = 0xffffffffu;
    // Trivially copied, so that the array grows by plain copies; texts are kept apart.
    struct Node {
        // type tells which member is in force; reading another one gives bits of the wrong kind.
        // Value::get and Value::document choose by type before they touch the union.
        union {
            std::int64_t integer = 0;
            std::uint64_t unsigned_;
            double real;
            Index text;  // string: its index in texts
        };
        // A container's kids stand side by side in kids_, from first on. Indices are kept and not
        // pointers, since the arrays move as they grow. An empty container has count 0, and so
        // does a scalar.
        Index first = 0, count = 0;  // object, array: children in kids
        ordered::value_t type = ordered::value_t::null;
        bool boolean = false;
    };
    // For an array's element key stays 0 and means nothing. As 0 is also the index of a real text,
    // look at the parent's type before using it.
    struct Kid {
        Index key = 0;  // of an object's member: its index in texts
        Index node = 0;
    };

    // False for text that is not JSON; nlohmann's own parser then tells why. Read by simdjson
    // where the build has it; what simdjson refuses is read again by nlohmann's parser, so
    // that every text is taken or refused, and every refusal told, as that parser does.
    bool read(const std::string &text) {
        if (text.size() >= most_text) return false;
#ifdef QUENLAR_HAVE_SIMDJSON
        // The root is node 0 whichever reader ran, because both add a container's node before
        // those of its values. parse relies on it when it starts from Value(doc, 0).
        if (read_fast(text)) return true;
        nodes_.clear(), kids_.clear(), texts_.clear();
#endif
        Builder b{*this};
        // sax_parse is false when a callback returns false, as parse_error does. Broken input can
        // leave some nodes behind by then, so the Doc must not be used after a false.
        return ordered::sax_parse(text, &b) && !nodes_.empty();
    }
    const Node &node(std::size_t i) const { return nodes_[i]; }
    const Kid &kid(std::size_t i) const { return kids_[i]; }
    const std::string &text(std::size_t i) const { return texts_[i]; }

private:
    // Receives the parser's events and builds the tree with a stack of open containers. key_ holds
    // a member's name from the key event until the value's add uses it, which happens before a
    // nested object can bring a key of its own.
    struct Builder : nlohmann::json_sax<ordered> {
        Doc &doc;
        struct Frame {
            std::size_t node;
            std::vector<Kid> kids;
        };
        // The frames below depth are the containers still open, outermost first. end lowers depth
        // without popping, so the next container at that level reuses the vector's memory, which
        // start only clears.
        std::vector<Frame> open;
        std::size_t depth = 0;  // frames in use; their vectors are kept for the next
        std::string key_;
        explicit Builder(Doc &d) : doc(d) {}

        // Appends a node and hooks it into the innermost open container. The root is added at
        // depth 0 and hooked into nothing. An index is returned because a reference would not
        // outlive the growth of nodes_.
        std::size_t add(ordered::value_t type) {
            const std::size_t i = doc.nodes_.size();
            doc.nodes_.emplace_back();
            doc.nodes_.back().type = type;
            if (depth > 0) {
                auto &kids = open[depth - 1].kids;
                if (doc.nodes_[open[depth - 1].node].type == ordered::value_t::object) {
                    // A key given twice keeps its first place and takes the last value, as the
                    // library's own document does.
                    for (Kid &k : kids)
                        if (doc.texts_[k.key] == key_) return k.node = static_cast<Index>(i);
                    // The kid is built before the next line moves key_ into texts_: the size of
                    // texts_ at this moment is the index the key is about to get.
                    kids.push_back({static_cast<Index>(doc.texts_.size()), static_cast<Index>(i)});
                    doc.texts_.push_back(std::move(key_));
                } else {
                    kids.push_back({0, static_cast<Index>(i)});
                }
            }
            return i;
        }
        // The callbacks return true to let the parser go on; the comma expressions here and below
        // store the value first and then give that true.
        bool scalar(ordered::value_t type) { return add(type), true; }
        bool null() override { return scalar(ordered::value_t::null); }
        bool boolean(bool v) override { return doc.nodes_[add(ordered::value_t::boolean)].boolean = v, true; }
        bool number_integer(number_integer_t v) override { return doc.nodes_[add(ordered::value_t::number_integer)].integer = v, true; }
        bool number_unsigned(number_unsigned_t v) override {
            return doc.nodes_[add(ordered::value_t::number_unsigned)].unsigned_ = v, true;
        }
        bool number_float(number_float_t v, const string_t &) override { return doc.nodes_[add(ordered::value_t::number_float)].real = v, true; }
        bool string(string_t &v) override {
            const std::size_t i = add(ordered::value_t::string);  // which may keep a key first
            doc.nodes_[i].text = static_cast<Index>(doc.texts_.size());
            doc.texts_.push_back(std::move(v));
            return true;
        }
        // JSON text has no binary values, so a call here ends the parse.
        bool binary(binary_t &) override { return false; }
        bool start(ordered::value_t type) {
            const std::size_t i = add(type);
            // A new frame is made only when the nesting goes deeper than it has been before. open
            // may move its frames here, which is why they are reached by index and not by a kept
            // pointer.
            if (open.size() <= depth) open.emplace_back();
            open[depth].node = i;
            open[depth].kids.clear();
            ++depth;
            return true;
        }
        // The kids are copied out when their container closes, so inner blocks come before outer
        // ones and each block is unbroken. For [[1],2] the nodes are 0 the outer array, 1 the
        // inner one, 2 the value 1 and 3 the value 2. The inner end writes kid 2 at place 0, then
        // the outer end writes kids 1 and 3 from place 1, giving it first 1 and count 2.
        bool end() {
            Frame &f = open[--depth];
            Node &n = doc.nodes_[f.node];
            n.first = static_cast<Index>(doc.kids_.size());
            n.count = static_cast<Index>(f.kids.size());
            doc.kids_.insert(doc.kids_.end(), f.kids.begin(), f.kids.end());
            return true;
        }
        bool start_object(std::size_t) override { return start(ordered::value_t::object); }
        bool key(string_t &k) override { return key_ = std::move(k), true; }
        bool end_object() override { return end(); }
        bool start_array(std::size_t) override { return start(ordered::value_t::array); }
        bool end_array() override { return end(); }
        bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }
    };

#ifdef QUENLAR_HAVE_SIMDJSON
    // simdjson parses the whole text before a node is made, so a refusal adds nothing to the
    // arrays. The elements refer to memory of the parser, so add copies out the texts before the
    // parser goes at the end of this function.
    bool read_fast(const std::string &text) {
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        if (parser.parse(text).get(root) != simdjson::SUCCESS) return false;
        // About a value for every seven bytes in the files the runner is given, and no more
        // than one for every two: the arrays are not regrown and copied while they fill, and
        // what is reserved but not used is never touched.
        nodes_.reserve(text.size() / 4);
        kids_.reserve(text.size() / 4);
        texts_.reserve(text.size() / 16);
        add(root);
        return true;
    }
    // Node i from e, as nlohmann's parser would make it. A container's kids take their places in
    // kids before its values are added, whose own kids come after them: no kid is copied.
    void add(const simdjson::dom::element &e) {
        using T = simdjson::dom::element_type;
        const std::size_t i = nodes_.size();
        nodes_.emplace_back();
        Node &n = nodes_.back();
        switch (e.type()) {
        case T::NULL_VALUE: break;
        case T::BOOL: n.type = ordered::value_t::boolean, n.boolean = e.get_bool().value_unsafe(); break;
        case T::INT64: {
            // Whole numbers of no sign are unsigned to nlohmann.
            const std::int64_t v = e.get_int64().value_unsafe();
            // 5 is stored as unsigned_ 5 and -5 as integer -5. The type is set together with the
            // member, as Value picks the member by it.
            if (v >= 0) n.type = ordered::value_t::number_unsigned, n.unsigned_ = static_cast<std::uint64_t>(v);
            else n.type = ordered::value_t::number_integer, n.integer = v;
            break;
        }
        case T::UINT64: n.type = ordered::value_t::number_unsigned, n.unsigned_ = e.get_uint64().value_unsafe(); break;
        case T::DOUBLE: n.type = ordered::value_t::number_float, n.real = e.get_double().value_unsafe(); break;
        case T::STRING:
            n.type = ordered::value_t::string, n.text = static_cast<Index>(texts_.size());
            texts_.emplace_back(e.get_string().value_unsafe());
            break;
        case T::ARRAY: {
            n.type = ordered::value_t::array;
            const simdjson::dom::array elements = e.get_array().value_unsafe();
            const std::size_t first = kids_.size();
            // The block is sized before any child is added, so the children's own blocks land
            // after it. For [[1],2] the outer array takes places 0 and 1 and the inner one place
            // 2. The other reader orders the blocks differently, which first and count hide from
            // Value.
            kids_.resize(first + elements.size());
            std::size_t k = first;
            for (const simdjson::dom::element child : elements) {
                // The child's index is taken before add makes the node: it is the next free one in
                // nodes_.
                kids_[k++] = {0, static_cast<Index>(nodes_.size())};
                add(child);
            }
            // n may have moved with the nodes added since.
            nodes_[i].first = static_cast<Index>(first), nodes_[i].count = static_cast<Index>(k - first);
            break;
        }
        case T::OBJECT: {
            n.type = ordered::value_t::object;
            const simdjson::dom::object members = e.get_object().value_unsafe();
            const std::size_t first = kids_.size();
            kids_.resize(first + members.size());
            std::size_t end = first;
            for (const simdjson::dom::key_value_pair member : members) {
                // Unlike an array's, a member's kid is filled in after its value has been added,
                // because put_member first has to find out whether the key has a place already.
                const std::size_t at = nodes_.size();
                add(member.value);
                put_member(first, end, member.key, at);
            }
            // A key given twice leaves its place at the end unused.
            nodes_[i].first = static_cast<Index>(first), nodes_[i].count = static_cast<Index>(end - first);
            break;
        }
        }
    }
    // A key given twice keeps its first place and takes the last value, as nlohmann does.
    void put_member(std::size_t first, std::size_t &end, std::string_view key, std::size_t node) {
        // Compares with the keys placed so far in the same object, from first up to end. For {"a":
        // 1, "b": 2, "a": 3} the third member finds a at first and points it at the node of 3; end
        // stays at first + 2, so the count is 2 although three places were set aside.
        for (std::size_t k = first; k < end; ++k)
            if (texts_[kids_[k].key] == key) return void(kids_[k].node = static_cast<Index>(node));
        kids_[end++] = {static_cast<Index>(texts_.size()), static_cast<Index>(node)};
        texts_.emplace_back(key);
    }
#endif

    // Written only while read runs. Afterwards Value reads them through the const accessors, and
    // the pointers and references it hands out stay good because nothing is added any more.
    std::vector<Node> nodes_;
    std::vector<Kid> kids_;
    std::vector<std::string> texts_;  // string values and keys
};

// A value of a Doc, with the few operations of nlohmann's documents that the reader uses.
class Value {
public:
    // A handle of a pointer and an index, cheap to copy and owning nothing: the Doc has to outlive
    // the Values made from it.
    Value(const Doc &d, std::size_t i) : d_(&d), i_(i) {}
    ordered::value_t type() const { return n().type; }
    bool is_object() const { return type() == ordered::value_t::object; }
    bool is_array() const { return type() == ordered::value_t::array; }
    bool is_string() const { return type() == ordered::value_t::string; }
    bool is_boolean() const { return type() == ordered::value_t::boolean; }
    bool is_number_unsigned() const { return type() == ordered::value_t::number_unsigned; }
    // An unsigned number counts as an integer too, so whole numbers pass with either sign. 3.0 is
    // a number_float and does not pass.
    bool is_number_integer() const { return is_number_unsigned() || type() == ordered::value_t::number_integer; }
    bool is_number() const { return is_number_integer() || type() == ordered::value_t::number_float; }
    // Follows nlohmann's document: null has size 0 and a scalar size 1, so empty() is false for a
    // text even when the text has no characters.
    std::size_t size() const { return is_object() || is_array() ? n().count : type() == ordered::value_t::null ? 0 : 1; }
    bool empty() const { return size() == 0; }

    template <typename T>
    T get() const {
        // A value that is no text gives an empty string, while the other two branches check
        // nothing: the caller asks is_boolean or is_number first. The number branch converts from
        // the stored kind, so get<double> works on 5, -5 and 5.5 alike.
        if constexpr (std::is_same_v<T, std::string>) {
            return is_string() ? d_->text(n().text) : std::string();
        } else if constexpr (std::is_same_v<T, bool>) {
            return n().boolean;
        } else {
            switch (type()) {
            case ordered::value_t::number_unsigned: return static_cast<T>(n().unsigned_);
            case ordered::value_t::number_integer: return static_cast<T>(n().integer);
            default: return static_cast<T>(n().real);
            }
        }
    }

    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // A member that is not there reads as null; the reader asks contains() first.
    Value operator[](std::string_view key) const {
        const Doc::Kid *k = find(key);
        // A missing member becomes a handle with the index none(), which n() maps to a shared null
        // node, so a further lookup by key on it finds nothing again.
        return k ? Value(*d_, k->node) : Value(*d_, none());
    }
    // Neither the type nor the bound is checked: the value must be an array or object and index
    // below its size(), or the kid read is not one of its own.
    Value operator[](std::size_t index) const { return Value(*d_, d_->kid(n().first + index).node); }

    using value_t = ordered::value_t;
    struct Items;
    Items items() const;

    // As the library's document, for telling a value in a message.
    ordered document() const {
        // Copies the whole subtree by recursion into the kind of document that Doc is there to
        // avoid, so keep it for messages.
        switch (type()) {
        case ordered::value_t::object: {
            ordered j = ordered::object();
            for (std::size_t k = 0; k < n().count; ++k) {
                const Doc::Kid &kid = d_->kid(n().first + k);
                j[d_->text(kid.key)] = Value(*d_, kid.node).document();
            }
            return j;
        }
        case ordered::value_t::array: {
            ordered j = ordered::array();
            for (std::size_t i = 0; i < size(); ++i) j.push_back((*this)[i].document());
            return j;
        }
        case ordered::value_t::string: return d_->text(n().text);
        case ordered::value_t::boolean: return n().boolean;
        case ordered::value_t::number_integer: return n().integer;
        case ordered::value_t::number_unsigned: return n().unsigned_;
        case ordered::value_t::number_float: return n().real;
        default: return nullptr;
        }
    }
    std::string dump() const { return document().dump(); }

private:
    const Doc::Node &n() const { return i_ == none() ? null_node() : d_->node(i_); }
    const Doc::Kid *find(std::string_view key) const {
        if (!is_object()) return nullptr;
        // A linear search in the order written. The readers fold repeated keys into one place, so
        // the first match is the only one.
        for (std::size_t k = 0; k < n().count; ++k)
            if (d_->text(d_->kid(n().first + k).key) == key) return &d_->kid(n().first + k);
        return nullptr;
    }
    static std::size_t none() { return static_cast<std::size_t>(-1); }
    static const Doc::Node &null_node() {
        static const Doc::Node null{};
        return null;
    }
    const Doc *d_;
    std::size_t i_;
};

struct Value::Items {
    // A loop over [key, value] binds to these two members in this order, k and then v, since Item
    // is a plain struct. Swapping them would swap the names in such loops. k refers to the text
    // inside the Doc and is not a copy.
    struct Item {
        const std::string &k;
        Value v;
        const std::string &key() const { return k; }
        const Value &value() const { return v; }
    };
    // Points at the Value that items() was called on, which has to live as long as the loop does.
    const Value *of;
    struct It {
        const Value *of;
        std::size_t i;
        Item operator*() const {
            const Doc::Kid &k = of->d_->kid(of->n().first + i);
            return {of->d_->text(k.key), Value(*of->d_, k.node)};
        }
        It &operator++() { return ++i, *this; }
        bool operator!=(const It &o) const { return i != o.i; }
    };
    It begin() const { return {of, 0}; }
    // For anything but an object the range is empty, so a loop over items() does nothing there.
    It end() const { return {of, of->is_object() ? of->n().count : 0}; }
};
inline Value::Items Value::items() const { return {this}; }

}  // namespace

using json = Value;

// what() carries the whole line, such as "s.json: runs[0]: message", and the pieces are kept
// beside it unjoined. An empty where drops its piece together with its colon.
FileError::FileError(const std::string &file, const std::string &where, const std::string &message)
    // A message quotes the file, and the JSON library quotes broken input as it found it: every
    // message is made valid UTF-8.
    : std::runtime_error(utf8_text(file + ": " + (where.empty() ? "" : where + ": ") + message)),
      file_(file), where_(where), message_(utf8_text(message)) {}

std::pair<std::size_t, std::size_t> line_column(const std::string &text, std::size_t byte) {
    std::size_t line = 1, column = 1;
    const std::size_t end = std::min(byte, text.size());
    for (std::size_t i = 0; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {  // UTF-8 continuation bytes are no column of their own
            ++column;
        }
    }
    return {line, column};
}

namespace {

std::string shown(const json &j) {
    std::string s = j.dump();
    // Values of up to 40 bytes are shown whole; a longer one is cut at 37 to leave room for the
    // three dots.
    if (s.size() > 40) s = utf8_prefix(s, 37) + "...";
    return s;
}

// Says what was found, for messages of the form "expected X, found Y". Arrays and objects are
// named without their content, which could be as large as a whole part.
std::string type_of(const json &j) {
    switch (j.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean (" + shown(j) + ")";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "a number (" + shown(j) + ")";
    case json::value_t::string: return "a string (" + shown(j) + ")";
    case json::value_t::array: return "an array";
    case json::value_t::object: return "an object";
    default: return "a value of another kind";
    }
}

std::string join(const std::vector<std::string> &v, const char *sep = ", ") {
    std::string out;
    for (const auto &s : v) {
        if (!out.empty()) out += sep;
        out += s;
    }
    return out;
}

std::string in_quotes(const std::string &s) { return "\"" + s + "\""; }

// Holds the rules of the session format. The reading methods take a value and the path that leads
// to it, return the checked result and throw through fail at the first breach, so no half-checked
// Session gets out. The only state that changes is names_, which grows while the part is read.
class Reader {
public:
    // A drawing handed in takes the place of the file that "import" names; with null that file is
    // read. Only the pointer is kept, so the drawing must outlive the Reader.
    Reader(std::string file, const import::Drawing *drawing) : file_(std::move(file)), drawing_(drawing) {}

    [[noreturn]] void fail(const std::string &path, const std::string &message) const {
        throw FileError(file_, path.empty() ? "(top level)" : path, message);
    }

    // Paths are made for every object of a part, ten thousand of them: one allocation each.
    static std::string at(const std::string &path, std::string_view key) {
        // at("part", "objects") gives part.objects, and an empty path gives the bare key with no
        // dot in front.
        std::string r;
        r.reserve(path.size() + 1 + key.size());
        if (!path.empty()) r.append(path).push_back('.');
        return r.append(key);
    }
    static std::string at(const std::string &path, std::size_t index) {
        // at("runs", 2) gives runs[2], counted from 0. A 64-bit index has at most 20 digits, so
        // to_chars has room enough in 24.
        char digits[24];
        const std::size_t n = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, index).ptr - digits);
        std::string r;
        r.reserve(path.size() + 2 + n);
        return r.append(path).append(1, '[').append(digits, n).append(1, ']');
    }

    void object(const json &j, const std::string &path, const std::vector<std::string> &keys) const {
        if (!j.is_object()) fail(path, "expected an object, found " + type_of(j));
        for (const auto &[key, value] : j.items()) {
            (void)value;
            // "note" is let through in each object checked here, whatever its value, and is not in
            // the list of keys that the message gives.
            bool known = key == "note";
            for (const auto &k : keys) known = known || k == key;
            if (!known) fail(at(path, key), "unknown key " + in_quotes(key) + " (expected " + join(keys) + ")");
        }
    }

    json array(const json &j, const std::string &path) const {
        // The same handle is returned, so that a caller checks the array and keeps it in one line.
        if (!j.is_array()) fail(path, "expected an array, found " + type_of(j));
        return j;
    }

    std::string string(const json &j, const std::string &path) const {
        if (!j.is_string()) fail(path, "expected a text, found " + type_of(j));
        return j.get<std::string>();
    }

    bool boolean(const json &j, const std::string &path) const {
        if (!j.is_boolean()) fail(path, "expected true or false, found " + type_of(j));
        return j.get<bool>();
    }

    double number(const json &j, const std::string &path) const {
        if (!j.is_number()) fail(path, "expected a number, found " + type_of(j));
        const double v = j.get<double>();
        if (!std::isfinite(v)) fail(path, "the number is not finite");
        return v;
    }

    int integer(const json &j, const std::string &path) const {
        if (!j.is_number_integer()) fail(path, "expected a whole number, found " + type_of(j));
        // An unsigned value is compared as unsigned: 18446744073709551615 turned into an int64
        // would be -1 and pass for a small number. The accepted range is -2147483648 to
        // 2147483647, so the get<int> at the end cannot change the value.
        if (j.is_number_unsigned() ? j.get<std::uint64_t>() > 0x7fffffffULL
                                   : (j.get<std::int64_t>() > 0x7fffffffLL || j.get<std::int64_t>() < -0x80000000LL))
            fail(path, "the number " + shown(j) + " does not fit a 32-bit integer");
        return j.get<int>();
    }

    double positive(const json &j, const std::string &path) const {
        const double v = number(j, path);
        if (!(v > 0)) fail(path, "must be above 0, found " + shown(j));
        return v;
    }

    standin::Vec3 vec(const json &j, const std::string &path) const {
        if (!j.is_array() || j.size() != 3)
            fail(path, "a point or direction is three numbers [x, y, z], found " +
                           (j.is_array() ? "an array of " + std::to_string(j.size()) : type_of(j)));
        standin::Vec3 v;
        // The path of a component is made only to tell what is wrong with it: a part has
        // thousands of points.
        for (std::size_t i = 0; i < 3; ++i)
            v[i] = j[i].is_number() && std::isfinite(j[i].get<double>()) ? j[i].get<double>() : number(j[i], at(path, i));
        return v;
    }

    standin::Vec3 nonzero(const json &j, const std::string &path) const {
        const auto v = vec(j, path);
        if (v[0] == 0 && v[1] == 0 && v[2] == 0) fail(path, "a direction cannot be the zero vector");
        return v;
    }

    // The members of a part's objects, read as above; the member's path is made only to tell
    // what is wrong with it.
    static bool finite_number(const json &j) { return j.is_number() && std::isfinite(j.get<double>()); }
    // Accepts just what vec accepts, so a value that passes needs no second look. One that does
    // not goes on to vec, which finds the bad component and throws.
    static bool plain_vec(const json &j) {
        return j.is_array() && j.size() == 3 && finite_number(j[0]) && finite_number(j[1]) && finite_number(j[2]);
    }
    standin::Vec3 vec_in(const json &parent, std::string_view key, const std::string &path) const {
        // The member is looked up once, and its path is built only on the way to an error. A
        // missing member reads as null and ends in an error too, so optional ones are asked for
        // with contains() first.
        const json j = parent[key];
        if (plain_vec(j)) return {j[0].get<double>(), j[1].get<double>(), j[2].get<double>()};
        return vec(j, at(path, key));
    }
    standin::Vec3 nonzero_in(const json &parent, std::string_view key, const std::string &path) const {
        const json j = parent[key];
        if (plain_vec(j)) {
            const standin::Vec3 v{j[0].get<double>(), j[1].get<double>(), j[2].get<double>()};
            // A zero vector passes plain_vec but is not returned here; it falls through to
            // nonzero, which tells what is wrong with it.
            if (v[0] != 0 || v[1] != 0 || v[2] != 0) return v;
        }
        return nonzero(j, at(path, key));
    }
    double number_in(const json &parent, std::string_view key, const std::string &path) const {
        const json j = parent[key];
        return finite_number(j) ? j.get<double>() : number(j, at(path, key));
    }
    double positive_in(const json &parent, std::string_view key, const std::string &path) const {
        const json j = parent[key];
        return finite_number(j) && j.get<double>() > 0 ? j.get<double>() : positive(j, at(path, key));
    }
    std::string string_in(const json &parent, std::string_view key, const std::string &path) const {
        const json j = parent[key];
        return j.is_string() ? j.get<std::string>() : string(j, at(path, key));
    }

    // Reads the top level and sets the order of the work: part fills names_, and the picks in runs
    // are checked against it, so part has to be read first. The order of the keys in the file does
    // not matter, as each is looked up by name.
    Session session(const json &j) {
        Session s;
        s.file = file_;
        object(j, "", {"title", "description", "requires", "part", "faults", "curve_answers", "runs", "expect"});
        if (j.contains("title")) s.title = string(j["title"], "title");
        // The description has to be a text, but it is only checked and does not go into the
        // Session.
        if (j.contains("description")) string(j["description"], "description");
        if (j.contains("requires")) {
            const auto &req = array(j["requires"], "requires");
            for (std::size_t i = 0; i < req.size(); ++i) {
                const auto what = string(req[i], at("requires", i));
                // An unknown requirement is an error and not passed over, so a misspelt one cannot
                // let a session run without what it needs.
                if (what != "geometry") fail(at("requires", i), "unknown requirement " + in_quotes(what) + " (known: geometry)");
                s.needs_geometry = true;
            }
        }
        if (!j.contains("part")) fail("", "the session has no \"part\"");
        s.part = part(j["part"], "part");
        if (j.contains("faults")) {
            const auto &faults = array(j["faults"], "faults");
            for (std::size_t i = 0; i < faults.size(); ++i) s.faults.push_back(fault(faults[i], at("faults", i)));
        }
        if (j.contains("curve_answers")) s.answers = curve_answers(j["curve_answers"], "curve_answers");
        if (!j.contains("runs")) fail("", "the session has no \"runs\"");
        const auto &runs = array(j["runs"], "runs");
        // A session without runs is refused, whereas a run without passes is accepted by run.
        if (runs.empty()) fail("runs", "a session needs at least one run");
        for (std::size_t i = 0; i < runs.size(); ++i) s.runs.push_back(run(runs[i], at("runs", i)));
        if (j.contains("expect")) s.expect = expect(j["expect"], "expect");
        return s;
    }

private:
    Part part(const json &j, const std::string &path) {
        Part p;
        object(j, path, {"displayed", "wcs", "display_color", "objects", "import"});
        if (j.contains("displayed")) p.displayed = boolean(j["displayed"], at(path, "displayed"));
        if (j.contains("display_color")) p.display_color = integer(j["display_color"], at(path, "display_color"));
        if (j.contains("wcs")) wcs(j["wcs"], at(path, "wcs"), p);
        if (j.contains("objects")) {
            const std::string opath = at(path, "objects");
            const auto &objects = array(j["objects"], opath);
            p.objects.reserve(objects.size());
            // Room for one name per object. Boxes and drawings bring further names, so the set may
            // still grow.
            names_.reserve(objects.size());
            for (std::size_t i = 0; i < objects.size(); ++i) p.objects.push_back(part_object(objects[i], at(opath, i)));
        }
        // The drawing is read after the loop over the objects, so a name that both use is reported
        // under the import and not under the object.
        if (j.contains("import")) drawing(string(j["import"], at(path, "import")), at(path, "import"), p);
        return p;
    }

    // A drawing's curves join the part after its objects; a bad drawing is an error here.
    void drawing(const std::string &name, const std::string &path, Part &p) {
        // add_to_part gives the index of the first object it added. Those from there to the end
        // are new and have their names and edge names claimed below; the ones before were claimed
        // by part_object.
        std::size_t first = 0;
        try {
            first = import::add_to_part(drawing_ ? *drawing_ : import::read(import::beside(file_, name)), p, path);
        } catch (const import::Error &e) {
            // Turned into a FileError, so that a bad drawing is told with the session's file and
            // the place of the import in it.
            fail(path, e.what());
        }
        for (std::size_t k = first; k < p.objects.size(); ++k) {
            claim(p.objects[k].name, path);
            for (const std::string &edge : p.objects[k].edge_names) claim(edge, path);
        }
    }

    void wcs(const json &j, const std::string &path, Part &p) const {
        object(j, path, {"origin", "x", "y", "z"});
        if (j.contains("origin")) p.wcs_origin = vec(j["origin"], at(path, "origin"));
        const char *rows[] = {"x", "y", "z"};
        // Rows left out keep the unit axes, and the check below runs on the completed frame.
        // Giving only x as [0, 1, 0] therefore fails, since y is still [0, 1, 0]; with y given as
        // [-1, 0, 0] it passes.
        std::array<standin::Vec3, 3> r{standin::Vec3{1, 0, 0}, standin::Vec3{0, 1, 0}, standin::Vec3{0, 0, 1}};
        for (int i = 0; i < 3; ++i)
            if (j.contains(rows[i])) r[i] = vec(j[rows[i]], at(path, rows[i]));
        // A frame that is not orthonormal makes no sense to the host; catch the typo here.
        for (int a = 0; a < 3; ++a)
            for (int b = a; b < 3; ++b) {
                // Each pair of rows is multiplied once, a row with itself included: the product
                // must be 1 where a equals b and 0 elsewhere, within 1e-9. A row [2, 0, 0] gives 4
                // and is refused for its length.
                const double d = r[a][0] * r[b][0] + r[a][1] * r[b][1] + r[a][2] * r[b][2];
                if (std::fabs(d - (a == b ? 1.0 : 0.0)) > 1e-9)
                    fail(path, std::string("the rows x, y, z must be unit vectors at right angles (") + rows[a] +
                                   (a == b ? " is not of length 1)" : std::string(" and ") + rows[b] + " are not perpendicular)"));
            }
        // Stored row by row in one flat array: the y row fills places 3 to 5.
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) p.wcs[i * 3 + k] = r[i][k];
    }

    // named false: a curve of an offset answer, which has no name.
    PartObject part_object(const json &j, std::string where, bool named = true) {
        // keys is forms with "name" in front, so a form added to one has to go into the other. The
        // one form present decides how the rest is read. The last, "object", names a kind without
        // giving geometry and is handled by the final else.
        static const std::vector<std::string> forms = {"line", "arc", "circle", "ellipse", "spline", "box", "point", "object"};
        static const std::vector<std::string> keys = {"name", "line", "arc", "circle", "ellipse", "spline", "box", "point", "object"};
        object(j, where, named ? keys : forms);
        PartObject o;
        o.path = std::move(where);
        // path refers to o.path, since where has been moved from and is not to be read again.
        const std::string &path = o.path;
        if (named && !j.contains("name")) fail(path, "every object needs a \"name\"");
        if (named) o.name = string_in(j, "name", path);
        if (named && o.name.empty()) fail(at(path, "name"), "a name cannot be empty");
        std::string form;
        for (const auto &f : forms)
            if (j.contains(f)) {
                // The loop goes on after a match, so a second form in the same object is found and
                // both are named in the message.
                if (!form.empty()) fail(path, "an object is one thing: found both " + in_quotes(form) + " and " + in_quotes(f));
                form = f;
            }
        if (form.empty()) fail(path, "the object " + in_quotes(o.name) + " says nothing of what it is (one of " + join(forms) + ")");
        const json &g = j[form];
        const std::string gpath = at(path, form);
        using F = standin::Curve::Form;
        auto &c = o.curve;
        // Reads the plane of an arc, circle or ellipse. The vectors need not be of unit length:
        // the tolerance is 1e-9 times both lengths, so normal [0, 0, 2] with xdir [3, 0, 0]
        // passes. If only one is given, it is checked against the default of the other.
        auto plane_of = [&](const json &k) {
            if (k.contains("normal")) c.normal = nonzero_in(k, "normal", gpath);
            if (k.contains("xdir")) c.xdir = nonzero_in(k, "xdir", gpath);
            const double n = std::sqrt(c.normal[0] * c.normal[0] + c.normal[1] * c.normal[1] + c.normal[2] * c.normal[2]);
            const double x = std::sqrt(c.xdir[0] * c.xdir[0] + c.xdir[1] * c.xdir[1] + c.xdir[2] * c.xdir[2]);
            const double d = c.normal[0] * c.xdir[0] + c.normal[1] * c.xdir[1] + c.normal[2] * c.xdir[2];
            if (std::fabs(d) > 1e-9 * n * x) fail(gpath, "xdir must lie in the plane: it is not perpendicular to the normal");
        };
        // The angles may be any finite degrees as long as end lies above start: an arc across zero
        // is written 350 to 370, while 350 to 10 is refused. A difference of exactly 360 is
        // allowed. An ellipse may leave either out, and the check then uses the curve's default.
        auto angles = [&](const json &k, bool required) {
            if (required && (!k.contains("start") || !k.contains("end")))
                fail(gpath, "an arc needs \"start\" and \"end\" angles in degrees (a full circle is \"circle\")");
            if (k.contains("start")) c.start_angle = number_in(k, "start", gpath);
            if (k.contains("end")) c.end_angle = number_in(k, "end", gpath);
            if (!(c.end_angle > c.start_angle) || c.end_angle - c.start_angle > 360)
                fail(gpath, "the end angle must be above the start angle, by at most 360 degrees");
        };
        if (form == "line") {
            static const std::vector<std::string> line_keys = {"from", "to"};
            object(g, gpath, line_keys);
            if (!g.contains("from") || !g.contains("to")) fail(gpath, "a line needs \"from\" and \"to\"");
            c.form = F::line;
            c.p0 = vec_in(g, "from", gpath);
            c.p1 = vec_in(g, "to", gpath);
            if (c.p0 == c.p1) fail(gpath, "a line needs two different end points");
        } else if (form == "arc" || form == "circle") {
            object(g, gpath, form == "arc" ? std::vector<std::string>{"center", "radius", "start", "end", "normal", "xdir"}
                                           : std::vector<std::string>{"center", "radius", "normal", "xdir"});
            if (!g.contains("center") || !g.contains("radius")) fail(gpath, "a " + form + " needs \"center\" and \"radius\"");
            // A circle is stored as an arc whose angles stay at the curve's defaults. angles runs
            // only for "arc", where both have to be given.
            c.form = F::arc;
            c.center = vec_in(g, "center", gpath);
            c.radius = positive_in(g, "radius", gpath);
            plane_of(g);
            if (form == "arc") angles(g, true);
        } else if (form == "ellipse") {
            object(g, gpath, {"center", "major", "minor", "start", "end", "normal", "xdir"});
            if (!g.contains("center") || !g.contains("major") || !g.contains("minor"))
                fail(gpath, "an ellipse needs \"center\", \"major\" and \"minor\" (radii)");
            c.form = F::ellipse;
            c.center = vec_in(g, "center", gpath);
            c.radius = positive(g["major"], at(gpath, "major"));
            c.radius2 = positive(g["minor"], at(gpath, "minor"));
            // radius holds the major radius and radius2 the minor one. Equal radii are accepted.
            if (c.radius2 > c.radius) fail(at(gpath, "minor"), "the minor radius cannot exceed the major radius (turn xdir instead)");
            plane_of(g);
            angles(g, false);
        } else if (form == "spline") {
            object(g, gpath, {"poles", "degree"});
            if (!g.contains("poles")) fail(gpath, "a spline needs \"poles\"");
            c.form = F::spline;
            if (g.contains("degree")) c.degree = integer(g["degree"], at(gpath, "degree"));
            // Checked before the poles, because the least number of them depends on it: degree 3
            // needs 4 poles. The check covers the default as well when no degree is given.
            if (c.degree < 1 || c.degree > 9) fail(at(gpath, "degree"), "the degree must be 1 to 9");
            const auto &poles = array(g["poles"], at(gpath, "poles"));
            for (std::size_t i = 0; i < poles.size(); ++i) c.poles.push_back(vec(poles[i], at(at(gpath, "poles"), i)));
            if (c.poles.size() < static_cast<std::size_t>(c.degree) + 1)
                fail(at(gpath, "poles"), "a spline of degree " + std::to_string(c.degree) + " needs at least " +
                                            std::to_string(c.degree + 1) + " poles");
        } else if (form == "box") {
            object(g, gpath, {"corner", "size"});
            if (!g.contains("corner") || !g.contains("size")) fail(gpath, "a box needs \"corner\" and \"size\"");
            o.kind = PartObject::Kind::box;
            o.corner = vec(g["corner"], at(gpath, "corner"));
            o.size = vec(g["size"], at(gpath, "size"));
            for (int i = 0; i < 3; ++i)
                if (!(o.size[i] > 0)) fail(at(gpath, "size"), "every side of a box must be above 0");
        } else if (form == "point") {
            // Here the member's value is the point itself, as in {"point": [1, 2, 3]}, so there
            // are no inner keys to check.
            o.kind = PartObject::Kind::point;
            o.point = vec(g, gpath);
        } else {
            // The kinds that can be named without geometry, with their type and subtype codes. The
            // words line, arc and spline in this table are values of "object", not the forms of
            // the same name that carry coordinates.
            struct Plain { const char *name; int type, subtype; bool curve; };
            static const Plain plains[] = {
                {"face", standin::type::solid, standin::subtype::solid_face, false},
                {"body", standin::type::solid, standin::subtype::solid_body, false},
                {"edge", standin::type::solid, standin::subtype::solid_edge, true},
                {"line", standin::type::line, 0, true},
                {"arc", standin::type::arc, 0, true},
                {"conic", standin::type::conic, 0, true},
                {"spline", standin::type::spline, 0, true},
            };
            const auto what = string(g, gpath);
            const Plain *found = nullptr;
            std::vector<std::string> names;
            for (const auto &p : plains) {
                names.push_back(p.name);
                if (what == p.name) found = &p;
            }
            if (!found) fail(gpath, "unknown kind of object " + in_quotes(what) + " (known: " + join(names) + ")");
            o.kind = PartObject::Kind::plain;
            // No shape has been read for this object: curve still has its defaults, and
            // with_geometry tells later users not to take them for real ones.
            o.with_geometry = false;
            o.type = found->type;
            o.subtype = found->subtype;
        }
        // A curve of an offset answer leaves here: it has no name to claim, and names_ stays as
        // the part left it.
        if (!named) return o;
        claim(o.name, path);
        // The twelve edges of a box are picked as name.e0 to name.e11, so they are claimed like
        // names of their own. After a box A, another object called A.e3 is refused as given twice.
        if (o.kind == PartObject::Kind::box)
            for (int e = 0; e < 12; ++e) claim(o.name + ".e" + std::to_string(e), path);
        return o;
    }

    void claim(const std::string &name, const std::string &object_path) {
        // A name is shown in the transcript's lines and the picture, neither of which can hold one.
        const auto control = std::find_if(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
        // Enters a name into names_ after three tests: no control character, not of the reserved
        // form, not taken yet. offset1 is refused even without a dot, whereas offset and offsets
        // are free, because the reserved form begins with a digit after the word.
        if (control != name.end()) {
            // A control character is at most 0x7F, so four hex digits hold it, and the six
            // characters with their closing zero fit in code.
            char code[8];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(static_cast<unsigned char>(*control)));
            fail(at(object_path, "name"), std::string("a name cannot hold a control character (") + code + " found)");
        }
        if (names_a_result(name))
            fail(at(object_path, "name"), "the name " + in_quotes(name) +
                                              " is of the form offsetR.I, which names the tool's results; give another");
        // insert tests and enters in one step: second is false when the name was there before.
        if (!names_.insert(name).second) fail(at(object_path, "name"), "the name " + in_quotes(name) + " is given twice");
    }

    Fault fault(const json &j, const std::string &path) const {
        object(j, path, {"op", "nth", "status"});
        Fault f;
        if (!j.contains("op") || !j.contains("nth")) fail(path, "a fault needs \"op\" and \"nth\" (and may give \"status\")");
        const std::string op = string(j["op"], at(path, "op"));
        const auto known = standin::find_host_op(op);
        if (!known) fail(at(path, "op"), "unknown host operation " + in_quotes(op));
        if (*known == standin::HostOp::UF_free) fail(at(path, "op"), "UF_free cannot fail");
        f.op = *known;
        f.nth = integer(j["nth"], at(path, "nth"));
        if (f.nth < 1) fail(at(path, "nth"), "calls are counted from 1");
        if (j.contains("status")) f.status = integer(j["status"], at(path, "status"));
        // Tested whether or not "status" was given, so the short form without it works only as
        // long as Fault's default is nonzero.
        if (f.status == 0) fail(at(path, "status"), "a fault answers a nonzero status: 0 is the answer of a call that worked");
        return f;
    }

    int direction_status(const json &j, const std::string &path) const {
        // Three answers have a word of their own. Any other status is written as a number and
        // taken as it stands, provided it fits an int.
        if (j.is_string()) {
            const auto s = j.get<std::string>();
            if (s == "connected") return 0;
            if (s == "not connected") return 1395037;
            if (s == "not coplanar") return 670971;
            fail(path, "unknown answer " + in_quotes(s) + " (known: connected, not connected, not coplanar, or a status)");
        }
        return integer(j, path);
    }

    CurveAnswers curve_answers(const json &j, const std::string &path) {
        object(j, path, {"offset_direction", "offset", "recorded_on"});
        CurveAnswers a;
        if (j.contains("recorded_on")) {
            a.recorded_on = string(j["recorded_on"], at(path, "recorded_on"));
            if (a.recorded_on != "geometry on" && a.recorded_on != "geometry off")
                fail(at(path, "recorded_on"), "a recording is made on \"geometry on\" or \"geometry off\", not " + in_quotes(a.recorded_on));
        }
        if (j.contains("offset_direction")) {
            const std::string dpath = at(path, "offset_direction");
            const auto &list = array(j["offset_direction"], dpath);
            for (std::size_t i = 0; i < list.size(); ++i) {
                const std::string p = at(dpath, i);
                DirectionAnswer d;
                // An answer is an object with details or just a status: "connected" and {"status":
                // "connected"} read the same. In an object each member may be left out and then
                // keeps the default of DirectionAnswer.
                if (list[i].is_object()) {
                    object(list[i], p, {"status", "dir", "draft", "point"});
                    if (list[i].contains("status")) d.status = direction_status(list[i]["status"], at(p, "status"));
                    if (list[i].contains("dir")) d.dir = vec(list[i]["dir"], at(p, "dir"));
                    if (list[i].contains("draft")) d.draft = vec(list[i]["draft"], at(p, "draft"));
                    if (list[i].contains("point")) d.point = vec(list[i]["point"], at(p, "point"));
                } else {
                    d.status = direction_status(list[i], p);
                }
                a.direction.push_back(d);
            }
        }
        if (j.contains("offset")) {
            const std::string opath = at(path, "offset");
            const auto &list = array(j["offset"], opath);
            for (std::size_t i = 0; i < list.size(); ++i) {
                const std::string p = at(opath, i);
                OffsetAnswer o;
                if (list[i].is_string()) {
                    const auto s = list[i].get<std::string>();
                    // "refused" is short for status 1, and "made" leaves the answer as it was
                    // constructed. The curves themselves can be spelt out only in the object form.
                    if (s == "refused") o.status = 1;
                    else if (s != "made") fail(p, "unknown answer " + in_quotes(s) + " (known: made, refused, or a status)");
                } else if (list[i].is_object()) {
                    o = offset_answer(list[i], p);
                } else {
                    o.status = integer(list[i], p);
                }
                a.offset.push_back(std::move(o));
            }
        }
        return a;
    }

    OffsetAnswer offset_answer(const json &j, const std::string &path) {
        // "made" decides which of the two forms is meant, and the key check then refuses a status
        // or a why beside it. j is known to be an object here, since curve_answers asks before it
        // calls.
        if (j.contains("made")) {
            object(j, path, {"made"});
            return offset_made(j["made"], at(path, "made"));
        }
        object(j, path, {"status", "why"});
        OffsetAnswer o;
        if (!j.contains("status")) fail(path, "an answer is {\"made\": [curves]} or {\"status\": s, \"why\": text}");
        o.status = integer(j["status"], at(path, "status"));
        if (o.status == 0) fail(at(path, "status"), "a refusal answers a nonzero status (\"made\" makes curves)");
        if (j.contains("why")) o.why = string(j["why"], at(path, "why"));
        return o;
    }

    // The curves of a made answer: the forms of the part's curves without a name, and a curve
    // only the kernel describes, by points along it.
    OffsetAnswer offset_made(const json &j, const std::string &path) {
        OffsetAnswer o;
        // Set even for an empty list, so {"made": []} differs from the bare word "made", which
        // does not set it.
        o.exact = true;
        const auto &list = array(j, path);
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string p = at(path, i);
            standin::ScriptedCurve c;
            if (list[i].is_object() && list[i].contains("kernel")) {
                object(list[i], p, {"kernel"});
                const std::string kpath = at(p, "kernel");
                object(list[i]["kernel"], kpath, {"points", "type"});
                // The points go into poles, the field that a spline's control points use; the form
                // kernel tells that these lie on the curve itself. Without a "type" key, c.type
                // keeps its default.
                c.curve.form = standin::Curve::Form::kernel;
                if (list[i]["kernel"].contains("type")) {
                    const auto t = string(list[i]["kernel"]["type"], at(kpath, "type"));
                    if (t != "spline" && t != "conic") fail(at(kpath, "type"), "a kernel curve is a spline or a conic, not " + in_quotes(t));
                    c.type = t == "conic" ? standin::type::conic : standin::type::spline;
                }
                if (!list[i]["kernel"].contains("points")) fail(kpath, "a kernel curve needs \"points\" along it");
                const auto &points = array(list[i]["kernel"]["points"], at(kpath, "points"));
                for (std::size_t k = 0; k < points.size(); ++k) c.curve.poles.push_back(vec(points[k], at(at(kpath, "points"), k)));
                if (c.curve.poles.size() < 2) fail(at(kpath, "points"), "a kernel curve needs at least 2 points");
            } else {
                // Reuses the part's reader without a name. It accepts more than an offset can
                // make, so boxes, points and the solid kinds are turned away afterwards.
                const PartObject made = part_object(list[i], p, false);
                if (made.kind == PartObject::Kind::box || made.kind == PartObject::Kind::point ||
                    (made.kind == PartObject::Kind::plain && made.type == standin::type::solid))
                    fail(p, "an offset makes curves: line, arc, circle, ellipse, spline, object (line, arc, conic, spline) or kernel");
                c.curve = made.curve;
                // A curve given only by its kind has no shape: form none says so, and type carries
                // the kind.
                if (made.kind == PartObject::Kind::plain) c.curve.form = standin::Curve::Form::none, c.type = made.type;
            }
            o.curves.push_back(std::move(c));
        }
        return o;
    }

    Run run(const json &j, const std::string &path) const {
        object(j, path, {"passes"});
        Run r;
        r.path = path;
        // A run may leave out its passes or give an empty list; both give a run with no passes.
        if (j.contains("passes")) {
            const std::string ppath = at(path, "passes");
            const auto &passes = array(j["passes"], ppath);
            for (std::size_t i = 0; i < passes.size(); ++i) r.passes.push_back(pass(passes[i], at(ppath, i)));
        }
        return r;
    }

    static int selection_response(const std::string &s) {
        // These are the selection's own numbers; the vector dialog numbers back and cancel
        // differently, as vector_answer shows. 0 stands for an unknown word, which the callers
        // turn into an error.
        if (s == "ok") return 1;
        if (s == "back") return 3;
        if (s == "cancel") return 4;
        return 0;
    }

    Pass pass(const json &j, const std::string &path) const {
        Pass p;
        p.path = path;
        if (j.is_string()) {
            p.response = selection_response(j.get<std::string>());
            // "ok" as a bare text is refused like an unknown word, because a pass answered ok has
            // to say what it picks.
            if (p.response != 3 && p.response != 4)
                fail(path, "a pass written as a text is \"back\" or \"cancel\"; picks go in {\"pick\": [...]}");
            return p;
        }
        object(j, path, {"pick", "response", "dialog", "vector"});
        if (j.contains("response")) {
            const auto r = string(j["response"], at(path, "response"));
            p.response = selection_response(r);
            if (p.response == 0) fail(at(path, "response"), "the selection answers ok, back or cancel, not " + in_quotes(r));
        }
        if (j.contains("pick")) {
            const std::string kpath = at(path, "pick");
            const auto &picks = array(j["pick"], kpath);
            for (std::size_t i = 0; i < picks.size(); ++i) {
                const auto name = string(picks[i], at(kpath, i));
                // Asked first, since claim keeps such names out of the part, so a name of this
                // form can only mean a result. offset2.1 passes; offset0.1 and offset01.1 fail on
                // the leading zero, and offset2 on the missing dot.
                if (names_a_result(name)) {
                    // A result of the tool: only its form can be checked before it is made.
                    if (!parse_result_name(name))
                        fail(at(kpath, i), in_quotes(name) + " is not the name of a result of the tool, which is offsetR.I "
                                           "(the I-th curve of the R-th offset, both from 1), as the transcript names it");
                } else if (!names_.count(name)) {
                    fail(at(kpath, i), "unknown name " + in_quotes(name) + ": the part has no such object");
                }
                p.picks.push_back(name);
            }
        } else if (p.response == 1) {
            fail(path, "a pass picks something: give \"pick\" (an empty list picks nothing), or answer back or cancel");
        }
        if (j.contains("dialog")) {
            const std::string dpath = at(path, "dialog");
            if (p.response != 1) fail(dpath, "the selection was left with back or cancel: no dialog opens in this pass");
            if (p.picks.empty()) fail(dpath, "nothing is picked in this pass, so no dialog opens");
            // Set even when the list of steps is empty, so a dialog that opens and gets no step
            // differs from no dialog at all. The check of "vector" below goes by it.
            p.has_dialog = true;
            const auto &steps = array(j["dialog"], dpath);
            for (std::size_t i = 0; i < steps.size(); ++i) dialog_step(steps[i], at(dpath, i), p);
        }
        if (j.contains("vector")) {
            const std::string vpath = at(path, "vector");
            if (!p.has_dialog) fail(vpath, "the vector dialog opens only from the parameter dialog, which this pass does not open");
            const auto &answers = array(j["vector"], vpath);
            for (std::size_t i = 0; i < answers.size(); ++i) p.vectors.push_back(vector_answer(answers[i], at(vpath, i)));
        }
        return p;
    }

    VectorAnswer vector_answer(const json &j, const std::string &path) const {
        VectorAnswer v;
        if (j.is_string()) {
            const auto s = j.get<std::string>();
            // back is 1 and cancel is 3 here, against 3 and 4 in selection_response, so the two
            // must not share a table. An answer with a vector leaves response at its default.
            if (s == "back") v.response = 1;
            else if (s == "cancel") v.response = 3;
            else fail(path, "the vector dialog answers \"back\", \"cancel\" or {\"ok\": [x, y, z]}, not " + in_quotes(s));
            return v;
        }
        object(j, path, {"ok", "point"});
        if (!j.contains("ok")) fail(path, "an answer with a vector is {\"ok\": [x, y, z]}");
        // The vector may have any length but zero, which would give no direction. It is passed on
        // as written, not scaled to length 1.
        v.vec = nonzero(j["ok"], at(path, "ok"));
        if (j.contains("point")) v.point = vec(j["point"], at(path, "point"));
        return v;
    }

    void dialog_step(const json &j, const std::string &path, Pass &p) const {
        // Keeps step_paths in line with dialog, one path for each Step added. A text adds one of
        // each; an object with two items adds two of each in the order written, and its note adds
        // neither.
        dialog_step(j, path, p.dialog);
        if (!j.is_object()) return p.step_paths.push_back(path);
        for (const auto &entry : j.items())
            if (entry.key() != "note") p.step_paths.push_back(at(path, entry.key()));
    }

    void dialog_step(const json &j, const std::string &path, std::vector<standin::Step> &steps) const {
        using K = DialogItem::Kind;
        using standin::Step;
        // A text is an action or a click, while an object sets values and may hold several items,
        // each of which becomes a Step of its own.
        if (j.is_string()) {
            const auto s = j.get<std::string>();
            if (s == "OK") return steps.push_back(Step::ok());
            if (s == "Apply") return steps.push_back(Step::apply());
            if (s == "Cancel") return steps.push_back(Step::cancel());
            if (s == "close") return steps.push_back(Step::close_box());
            // The four words above are tested first, so an item with one of them as its id could
            // not be clicked by a text.
            const DialogItem *item = find_item(s);
            if (!item)
                fail(path, "unknown step " + in_quotes(s) +
                               " (a step is OK, Apply, Cancel, close, a button or toggle to click, or {ITEM: value})");
            if (item->kind == K::button) return steps.push_back(Step::press(s));
            if (item->kind == K::toggle) return steps.push_back(Step::toggle(s));
            fail(path, s + " is " + kind_name(item->kind) + ": give it a value, e.g. {\"" + s + "\": " +
                           (item->kind == K::choice ? "0" : item->kind == K::integer ? "3" : "2.5") + "}");
        }
        if (!j.is_object())
            fail(path, "a step is a text (OK, Apply, Cancel, close, a button or toggle) or {ITEM: value}, not " + type_of(j));
        if (j.empty() || (j.size() == 1 && j.contains("note"))) fail(path, "an empty step does nothing; write {ITEM: value}");
        for (const auto &[id, value] : j.items()) {
            if (id == "note") continue;
            const std::string ipath = at(path, id);
            const DialogItem *item = find_item(id);
            if (!item) {
                std::vector<std::string> ids;
                for (const auto &i : dialog_items()) ids.push_back(i.id);
                fail(ipath, "unknown item " + in_quotes(id) + " (the dialog has " + join(ids) + ")");
            }
            // Each case either fails or adds exactly one Step, which the paths kept by the
            // overload above depend on. The two cases that only fail need no break, because fail
            // does not return.
            switch (item->kind) {
            case K::button:
                fail(ipath, id + " is a button: press it with the step \"" + id + "\"");
            case K::toggle:
                fail(ipath, id + " is a toggle: click it with the step \"" + id + "\", which turns it over");
            case K::real:
                steps.push_back(Step::set_real(id, real_value(value, ipath, id)));
                break;
            case K::integer:
                // Asked here, before integer would ask it, for a message that names the item;
                // integer then checks the range.
                if (!value.is_number_integer())
                    fail(ipath, id + " is an integer entry: " + type_of(value) + " is not a whole number");
                steps.push_back(Step::set_int(id, integer(value, ipath)));
                // Every copy is a request to the host; past this a session only seems to hang.
                if (id == "COPY" && steps.back().integer > max_copies)
                    fail(ipath, "COPY is at most " + std::to_string(max_copies) + " (each copy is a request to the host), not " + shown(value));
                break;
            case K::choice:
                steps.push_back(Step::choose(id, option(*item, value, ipath)));
                break;
            }
        }
    }

    double real_value(const json &value, const std::string &path, const std::string &id) const {
        // Any other text, "NaN" in capitals included, falls through to the message below. number()
        // is not used here, since it refuses values that are not finite.
        if (value.is_string()) {
            // JSON has no NaN or infinity; an entry can hold them all the same.
            const auto s = value.get<std::string>();
            if (s == "nan") return std::nan("");
            if (s == "inf") return HUGE_VAL;
            if (s == "-inf") return -HUGE_VAL;
        }
        if (!value.is_number())
            fail(path, id + " is a real entry: it takes a number (or \"nan\", \"inf\", \"-inf\"), not " + type_of(value));
        return value.get<double>();
    }

    int option(const DialogItem &item, const json &value, const std::string &path) const {
        const int count = static_cast<int>(item.options.size());
        // -1 stands for no match while the names are searched. Names have to match exactly. With
        // the options a, b and c, "b" and 1 both give 1, while 3 is out of range.
        int index = -1;
        if (value.is_string()) {
            const auto s = value.get<std::string>();
            for (int i = 0; i < count; ++i)
                if (item.options[i] == s) index = i;
            if (index < 0)
                fail(path, std::string(item.id) + " has no option " + in_quotes(s) + " (options: " + join(item.options) + ")");
        } else if (value.is_number_integer()) {
            index = integer(value, path);
            if (index < 0 || index >= count)
                fail(path, std::string(item.id) + " has options 0 to " + std::to_string(count - 1) + "; " +
                               std::to_string(index) + " is out of range");
        } else {
            fail(path, std::string(item.id) + " is a choice: it takes an option index or name (" + join(item.options) +
                           "), not " + type_of(value));
        }
        // Runs after both ways of giving an option, so one that is never offered is refused by
        // name as well as by index. index is in range by now, which the lookup in options for the
        // message needs.
        for (int never : item.never_offered)
            if (never == index)
                fail(path, std::string(item.id) + " option " + std::to_string(index) + " (" + item.options[index] +
                               ") is never offered: the dialog keeps it insensitive");
        return index;
    }

    Expect expect(const json &j, const std::string &path) const {
        object(j, path, {"check", "check_not"});
        Expect e;
        // Reads either list by the same rules: a missing key leaves it empty, and an entry has to
        // be a text of at least one character.
        auto lines = [&](const char *key, std::vector<std::string> &out) {
            if (!j.contains(key)) return;
            const std::string p = at(path, key);
            const auto &list = array(j[key], p);
            for (std::size_t i = 0; i < list.size(); ++i) {
                out.push_back(string(list[i], at(p, i)));
                if (out.back().empty()) fail(at(p, i), "an empty check matches every line");
            }
        };
        lines("check", e.check);
        lines("check_not", e.check_not);
        return e;
    }

    std::string file_;
    // Not owned, and null when no drawing was handed in.
    const import::Drawing *drawing_;
    // The names a pick may use, apart from the tool's results: objects, box edges and what a
    // drawing brings. claim fills it while the part is read, and pass only looks names up.
    std::unordered_set<std::string> names_;
};

}  // namespace

Session parse(const std::string &text, const std::string &file, const import::Drawing *drawing) {
    if (text.size() >= Doc::most_text) throw FileError(file, "", "a session file of 4 GiB or more is not read");
    Doc doc;
    // Valid JSON ends here, whether the Reader accepts it or throws. The Doc dies with this
    // function, so the Session may hold copies but no Value.
    if (doc.read(text)) return Reader(file, drawing).session(Value(doc, 0));
    // Not JSON: the library's document parser says why, with its position.
    try {
        const ordered j = ordered::parse(text);
        (void)j;
    } catch (const ordered::parse_error &e) {
        // The library's text starts with its own position; ours counts from the byte offset.
        std::string what = e.what();
        const auto colon = what.find(": ");
        if (colon != std::string::npos && what.compare(0, 16, "[json.exception.") == 0) what = what.substr(colon + 2);
        // The library counts bytes from 1, and line_column takes an offset from 0. A byte of 0
        // stays 0, as subtracting from it would wrap round to a huge offset.
        const std::size_t byte = e.byte > 0 ? e.byte - 1 : 0;
        const auto [line, column] = line_column(text, byte);
        // The position is joined to the file name, as in s.json:3:7, and where stays empty: broken
        // text has no path of keys to tell.
        throw FileError(file + ":" + std::to_string(line) + ":" + std::to_string(column), "",
                        "invalid JSON: " + what);
    } catch (const ordered::exception &e) {
        // A number too large for a double: the library names the text but not where it is.
        std::string what = e.what();
        // parse_error is derived from this exception class and caught above, so the library's
        // other errors come here. Only the bracketed heading is cut off, since no position follows
        // it.
        const auto bracket = what.find("] ");
        if (bracket != std::string::npos) what = what.substr(bracket + 2);
        std::string where = file;
        // The refused number stands between single quotes, as in '1e999', and its first occurrence
        // in the text gives the position. Without quotes or without a match the error names the
        // file alone.
        const auto open = what.find('\''), close = what.rfind('\'');
        if (open != std::string::npos && close > open) {
            const auto at = text.find(what.substr(open + 1, close - open - 1));
            if (at != std::string::npos) {
                const auto [line, column] = line_column(text, at);
                where += ":" + std::to_string(line) + ":" + std::to_string(column);
            }
        }
        throw FileError(where, "", "invalid JSON: " + what);
    }
    // Reached when Doc refused a text that the library's parser then took: the function still ends
    // in an error.
    throw FileError(file, "", "invalid JSON");
}

std::string read_session_text(const std::string &path) {
    std::error_code ec;
    // Asked before opening, because on some systems a folder opens like a file and fails only when
    // it is read, with a less helpful reason.
    if (std::filesystem::is_directory(path, ec)) throw FileError(path, "", "this is a folder, not a session file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FileError(path, "", std::string("cannot read the file: ") + std::strerror(errno));
    // A plain file is read straight into the text; anything else (a pipe) as it comes.
    std::string text;
    // 0 means that the size is of no use: a pipe, an empty file or a failed query. The block below
    // is then skipped, and the part after it reads whatever there is.
    const auto size = std::filesystem::is_regular_file(path, ec) ? std::filesystem::file_size(path, ec) : 0;
    if (!ec && size > 0) {
#ifdef QUENLAR_HAVE_SIMDJSON
        // The fast reader reads past the end: with the room for it, it reads the text where
        // it is instead of a copy.
        text.reserve(size + simdjson::SIMDJSON_PADDING);
#endif
        text.resize(size);
        in.read(text.data(), static_cast<std::streamsize>(size));
        // The file may have become shorter since its size was asked, so the text is cut to what
        // came. clear then takes off the end and fail marks of a short read, without which the
        // peek below would not look any further.
        text.resize(static_cast<std::size_t>(in.gcount()));
        in.clear();
    }
    // Picks up what lies beyond the size asked for: all of a pipe, or what was added to a file
    // meanwhile. For a plain file that kept its size this costs a single peek.
    if (in.peek() != std::char_traits<char>::eof()) {
        std::ostringstream rest;
        rest << in.rdbuf();
        text += rest.str();
    }
    if (in.bad()) throw FileError(path, "", std::string("cannot read the file: ") + std::strerror(errno));
    return text;
}

Session load(const std::string &path) {
    // A drawing is made into a session by itself, with no session file around it; what is_drawing
    // does not claim is read as session text.
    if (import::is_drawing(path)) return import::session_of(path);
    return parse(read_session_text(path), path);
}

}  // namespace session
