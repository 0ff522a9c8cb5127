#include "gloss.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "format.h"

namespace session {

namespace {

// A text with every byte that is not part of a whole UTF-8 character left out: the JSON library
// quotes the input where it stopped, which may be inside a character.
std::string whole_characters(const std::string &text) {
    using json = nlohmann::json;
    return json::parse(json(text).dump(-1, ' ', false, json::error_handler_t::ignore)).get<std::string>();
}

}  // namespace

Gloss Gloss::load(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(utf8_text(path) + ": cannot read the gloss table");
    std::ostringstream text;
    text << in.rdbuf();
    const std::string what = utf8_text(path) + ": not a gloss table (an object \"en\" of texts and their glosses)";
    Gloss g;
    try {
        const auto table = nlohmann::json::parse(text.str());
        if (!table.is_object() || !table.contains("en") || !table["en"].is_object())
            throw std::runtime_error(what + ": \"en\" is not an object");
        for (const auto &entry : table["en"].items()) {
            if (!entry.value().is_string())
                throw std::runtime_error(what + ": the gloss of \"" + utf8_text(entry.key()) + "\" is not a text");
            g.en_[entry.key()] = entry.value().get<std::string>();
        }
    } catch (const nlohmann::json::exception &e) {
        // The library quotes the broken input as it found it, which may end inside a character.
        throw std::runtime_error(what + ": " + whole_characters(e.what()));
    }
    return g;
}

const std::string *Gloss::find(const std::string &text) const {
    const auto it = en_.find(text);
    // The pointer leads into the map and must not outlive this Gloss.
    return it == en_.end() ? nullptr : &it->second;
}

}  // namespace session
