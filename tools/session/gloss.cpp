/*
 * Loads a JSON table of texts and their glosses into a map, which find() then searches by exact
 * text.
 */
#include "gloss.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace session {

Gloss Gloss::load(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot read the gloss table");
    std::ostringstream text;
    text << in.rdbuf();
    Gloss g;
    try {
        // at() and get() throw JSON exceptions too, so a wrong shape is reported like broken
        // syntax.
        const auto table = nlohmann::json::parse(text.str());
        for (const auto &entry : table.at("en").items()) g.en_[entry.key()] = entry.value().get<std::string>();
    } catch (const nlohmann::json::exception &e) {
        throw std::runtime_error(path + ": not a gloss table (an object \"en\" of texts and their glosses): " + e.what());
    }
    return g;
}

const std::string *Gloss::find(const std::string &text) const {
    const auto it = en_.find(text);
    // The pointer leads into the map and must not outlive this Gloss.
    return it == en_.end() ? nullptr : &it->second;
}

}  // namespace session
