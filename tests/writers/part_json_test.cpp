// The runner's JSON of a part of many blocks of objects, read back whole: every object once, in
// tag order, each with its own geometry, and every copy's curves among them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

fs::path scratch(const std::string &name) {
    return fs::path(testing::TempDir()) / ("writers_test-" + std::to_string(::getpid()) + "-" + name);
}

// A zig-zag of n lines, offset in two copies.
std::string session(int n) {
    std::string objects, picks;
    for (int k = 0; k < n; ++k) {
        const std::string name = "\"c" + std::to_string(k + 1) + "\"";
        objects += (k ? ", {\"name\": " : "{\"name\": ") + name + ", \"line\": {\"from\": [" + std::to_string(10 * k) + ", " +
                   std::to_string(4 * (k % 2)) + ", 0], \"to\": [" + std::to_string(10 * k + 10) + ", " +
                   std::to_string(4 * ((k + 1) % 2)) + ", 0]}}";
        picks += (k ? ", " : "") + name;
    }
    return "{\"part\": {\"objects\": [" + objects + "]}, \"runs\": [{\"passes\": [{\"pick\": [" + picks +
           "], \"dialog\": [{\"DISTANCE\": 0.05}, {\"COPY\": 2}, \"OK\"]}]}]}";
}

TEST(PartJson, ManyBlocksReadBackInOrder) {
    const int n = 3000;
    const fs::path file = scratch("session.json"), out = scratch("t.txt"), json = scratch("part.json");
    std::ofstream(file) << session(n);
    const std::string cmd = std::string("'") + QUENLAR_SESSION_BIN + "' --out '" + out.string() + "' --json '" +
                            json.string() + "' '" + file.string() + "' >/dev/null 2>&1";
    const int raw = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << cmd;
    std::ifstream in(json);
    const nlohmann::json part = nlohmann::json::parse(in);  // throws on JSON that is not valid
    if (!part.at("geometry").get<bool>()) GTEST_SKIP() << "needs geometry";
    const auto &objects = part.at("objects");
    std::map<unsigned, const nlohmann::json *> by_tag;
    std::map<std::string, const nlohmann::json *> by_name;
    unsigned tag = 2;
    for (const auto &o : objects) {
        ASSERT_EQ(o.at("tag").get<unsigned>(), tag) << "objects in tag order, each once";
        by_tag[tag++] = &o;
        by_name[o.at("name").get<std::string>()] = &o;
        if (!o.at("has_geometry").get<bool>()) continue;
        ASSERT_EQ(o.at("curve").at("form"), "line") << o.dump();
        EXPECT_FALSE(o.contains("points")) << "a line is told by its ends alone: " << o.dump();
    }
    // Each input line as the session gave it.
    for (int k = 0; k < n; ++k) {
        const auto &c = by_name.at("c" + std::to_string(k + 1))->at("curve");
        const double want[2][3] = {{10.0 * k, 4.0 * (k % 2), 0}, {10.0 * k + 10, 4.0 * ((k + 1) % 2), 0}};
        for (int i = 0; i < 3; ++i) {
            ASSERT_NEAR(c.at("from")[i].get<double>(), want[0][i], 1e-12) << k;
            ASSERT_NEAR(c.at("to")[i].get<double>(), want[1][i], 1e-12) << k;
        }
    }
    // The distance of a point from the line through the k-th input line, on its offset side.
    auto off_input = [](int k, const nlohmann::json &p) {
        const double ax = 10.0 * k, ay = 4.0 * (k % 2), dx = 10, dy = 4.0 * ((k + 1) % 2) - ay;
        return std::fabs((p[0].get<double>() - ax) * dy - (p[1].get<double>() - ay) * dx) / std::hypot(dx, dy);
    };
    const auto &copies = part.at("copies");
    ASSERT_EQ(copies.size(), 2u);
    std::size_t curves = 0;
    for (const auto &c : copies)
        for (const auto &t : c.at("created")) {
            ASSERT_TRUE(by_tag.count(t.get<unsigned>())) << t;
            const auto &o = *by_tag[t.get<unsigned>()];
            const int i = static_cast<int>(&t - &c.at("created")[0]);
            EXPECT_EQ(o.at("request").get<int>(), c.at("request").get<int>());
            EXPECT_EQ(o.at("name"), "offset" + std::to_string(c.at("request").get<int>() + 1) + "." + std::to_string(i + 1));
            // Its own geometry: the i-th input line moved by the copy's distance.
            const double d = 0.05 * c.at("copy").get<int>();
            for (const char *end : {"from", "to"})
                ASSERT_NEAR(off_input(i, o.at("curve").at(end)), d, 1e-9) << o.dump();
            ++curves;
        }    EXPECT_EQ(curves, 2u * n);
    // The creation of each copy's curves, in the order made.
    const auto &edits = part.at("edits");
    ASSERT_EQ(edits.size(), 2u * n);
    std::size_t k = 0;
    for (const auto &c : copies)
        for (const auto &t : c.at("created")) {
            const auto &e = edits[k++];
            EXPECT_EQ(e, nlohmann::json({{"what", "create"}, {"tag", t}, {"undone", false}})) << e.dump();
        }
    fs::remove(file), fs::remove(out), fs::remove(json);
}

}  // namespace

namespace {

// A file the system stops taking part way (here: past the largest file size a process may
// write) is reported and removed, not left half written.
TEST(PartOutputs, AFileNotWrittenWholeIsRemoved) {
    const fs::path file = scratch("big.json");
    std::ofstream(file) << session(3000);
    for (const char *option : {"--json", "--step"}) {
        const fs::path out = scratch("big-t.txt"), part = scratch("big-part"), err = scratch("big-err.txt");
        const std::string cmd = "ulimit -f 2000; trap '' XFSZ; '" + std::string(QUENLAR_SESSION_BIN) + "' --out '" +
                                out.string() + "' " + option + " '" + part.string() + "' '" + file.string() + "' 2>'" +
                                err.string() + "'";
        const int raw = std::system(cmd.c_str());
        std::ifstream in(err);
        std::stringstream said;
        said << in.rdbuf();
        if (said.str().find("no geometry") != std::string::npos) continue;  // a build without STEP
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << option << ": " << said.str();
        EXPECT_NE(said.str().find(part.string() + ": File too large"), std::string::npos) << option << ": " << said.str();
        EXPECT_FALSE(fs::exists(part)) << option;
        fs::remove(out), fs::remove(err);
    }
    fs::remove(file);
}

}  // namespace
