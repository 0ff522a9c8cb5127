#include "scripted.h"

#include <chrono>
#include <deque>
#include <iostream>

#include <nlohmann/json.hpp>

namespace live {

namespace {

using json = nlohmann::ordered_json;

// The person's place in the script.
struct Script {
    json runs;
    std::size_t run = 0, pass = 0;  // the next pass of the run under way
    std::deque<json> steps, vectors;

    // The next pass of the run as the page sends it: the picks and the answer, without the
    // steps, which follow one by one; a pass beyond the run's cancels the selection, as the
    // batch runner does when the passes run out.
    json next_pass() {
        const json &passes = runs[run - 1].contains("passes") ? runs[run - 1]["passes"] : json::array();
        if (pass >= passes.size()) return "cancel";
        const json &p = passes[pass++];
        steps.clear();
        vectors.clear();
        if (!p.is_object()) return p;
        json sent = json::object();
        for (const char *key : {"pick", "response"})
            if (p.contains(key)) sent[key] = p[key];
        if (p.contains("dialog"))
            for (const auto &s : p["dialog"]) steps.push_back(s);
        if (p.contains("vector"))
            for (const auto &v : p["vector"]) vectors.push_back(v);
        return sent;
    }

    // The action for the turn the host waits for; null to quit.
    json action(const std::string &turn) {
        if (turn == "selection") return json{{"pass", next_pass()}};
        if (turn == "dialog") {
            if (steps.empty()) return json{{"step", "close"}};
            json s = steps.front();
            steps.pop_front();
            if (s.is_object()) s.erase("note");
            return json{{"step", s}};
        }
        if (turn == "vector") {
            if (vectors.empty()) return json{{"vector", "cancel"}};
            json v = vectors.front();
            vectors.pop_front();
            return json{{"vector", v}};
        }
        if (turn == "message") return json{{"ack", true}};
        if (turn == "next_run" && run < runs.size()) {
            ++run;
            pass = 0;
            return json{{"run", "start"}};
        }
        return nullptr;
    }
};

}  // namespace

void play_script(Backend &live, const std::string &session_text, const std::atomic<bool> &over, long limit) {
    Script script;
    script.runs = json::parse(session_text, nullptr, false)["runs"];
    if (!script.runs.is_array()) script.runs = json::array();
    script.run = 1;  // the first run starts with the session
    std::uint64_t seen = 0;
    long taken = 0;
    while (!over) {
        const json state = json::parse(live.state(seen, std::chrono::milliseconds(1000)), nullptr, false);
        if (!state.is_object() || !state.contains("version")) continue;
        const std::string turn = state.value("turn", "");
        if (turn == "ended" || state.value("quitting", false)) return;
        const std::uint64_t version = state["version"].get<std::uint64_t>();
        if (version <= seen) continue;
        seen = version;
        if (turn == "busy") continue;
        // A person who stops to think: the host waits, with every step so far taken.
        if (limit >= 0 && taken == limit) {
            std::cout << "the script waits after " << taken << " actions" << std::endl;
            ++taken;
        }
        if (limit >= 0 && taken > limit) continue;
        ++taken;
        json act = script.action(turn);
        if (act.is_null()) return live.quit("the script ended");
        act["version"] = version;
        const Reply r = live.act(act.dump());
        if (r.status != 200) return live.quit("the script's step was refused: " + r.body);
    }
}

}  // namespace live
