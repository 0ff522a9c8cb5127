// The example sessions the suites play, by file stem, sorted.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

inline std::vector<std::string> example_names() {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(QUENLAR_EXAMPLES_DIR))
        if (e.path().extension() == ".json") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}
