// The runner's JSON of a part of many blocks of objects, read back whole: every object once, in
// tag order, each with its own geometry, and every copy's curves among them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
    unsigned tag = 2;
    for (const auto &o : objects) {
        ASSERT_EQ(o.at("tag").get<unsigned>(), tag) << "objects in tag order, each once";
        by_tag[tag++] = &o;
        if (!o.at("has_geometry").get<bool>()) continue;
        // The object's own points: their ends are its curve's.
        const auto &c = o.at("curve");
        ASSERT_EQ(c.at("form"), "line") << o.dump();
        const auto &pts = o.at("points");
        ASSERT_EQ(pts.size(), 2u);
        for (int i = 0; i < 3; ++i) {
            ASSERT_NEAR(pts[0][i].get<double>(), c["from"][i].get<double>(), 1e-9) << o.dump();
            ASSERT_NEAR(pts[1][i].get<double>(), c["to"][i].get<double>(), 1e-9) << o.dump();
        }
    }
    const auto &copies = part.at("copies");
    ASSERT_EQ(copies.size(), 2u);
    std::size_t curves = 0;
    for (const auto &c : copies)
        for (const auto &t : c.at("created")) {
            ASSERT_TRUE(by_tag.count(t.get<unsigned>())) << t;
            const auto &o = *by_tag[t.get<unsigned>()];
            EXPECT_EQ(o.at("request").get<int>(), c.at("request").get<int>());
            EXPECT_EQ(o.at("name"), "offset" + std::to_string(c.at("request").get<int>() + 1) + "." +
                                        std::to_string(&t - &c.at("created")[0] + 1));
            ++curves;
        }
    EXPECT_EQ(curves, 2u * n);
    EXPECT_EQ(part.at("edits").size(), 2u * n) << "the creation of each copy's curves";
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
