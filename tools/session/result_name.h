// The names a session file gives the tool's results: "offsetR.I", the I-th curve of the R-th
// offset request of the session (both from 1), as the transcript names them. Such a name can
// only be checked for its form when the file is read; the object it names is looked up when
// the pass that picks it opens.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace session {

struct ResultName {
    int request = 0, index = 0;  // 1-based
};

// Whether a name is in the form reserved for the tool's results: "offset" and a digit.
inline bool names_a_result(std::string_view name) {
    constexpr std::string_view prefix = "offset";
    return name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix &&
           name[prefix.size()] >= '0' && name[prefix.size()] <= '9';
}

// The request and place a result's name gives; none when it is not exactly "offsetR.I" with R
// and I whole numbers from 1, written without leading zeros.
inline std::optional<ResultName> parse_result_name(std::string_view name) {
    if (!names_a_result(name)) return std::nullopt;
    const auto number = [](std::string_view &rest, int &to) {
        if (rest.empty() || rest[0] == '0') return false;
        const auto r = std::from_chars(rest.data(), rest.data() + rest.size(), to);
        if (r.ec != std::errc() || r.ptr == rest.data()) return false;
        rest.remove_prefix(static_cast<std::size_t>(r.ptr - rest.data()));
        return true;
    };
    std::string_view rest = name.substr(6);
    ResultName n;
    if (!number(rest, n.request) || rest.empty() || rest[0] != '.') return std::nullopt;
    rest.remove_prefix(1);
    if (!number(rest, n.index) || !rest.empty()) return std::nullopt;
    return n;
}

}  // namespace session
