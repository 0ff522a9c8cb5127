/*
 * Looks for the wanted lines with a cursor that only moves forward, then for the forbidden ones
 * over the whole transcript. A failed check writes its account and leaves the cursor where it was,
 * so the checks after it are still tried and one call reports every failure.
 */
#include "check.h"

#include "format.h"

namespace session {

namespace {

constexpr std::size_t shown_lines = 30;

void region(const std::vector<std::string> &lines, std::size_t from, std::ostream &report) {
    // This happens when the last match was on the final line, or when the transcript is empty.
    if (from >= lines.size()) {
        report << "    (nothing: the transcript ended there)\n";
        return;
    }
    const std::size_t to = std::min(lines.size(), from + shown_lines);
    for (std::size_t i = from; i < to; ++i) report << "    " << (i + 1) << ": " << lines[i] << "\n";
    if (to < lines.size()) report << "    ... " << (lines.size() - to) << " more lines to the end\n";
}

}  // namespace

bool check_transcript(const std::string &transcript, const Expect &expect, std::ostream &report) {
    const auto lines = split_lines(transcript);
    bool ok = true;
    std::size_t cursor = 0;  // the first line a check may match
    std::string previous;    // the check that moved the cursor there
    for (std::size_t c = 0; c < expect.check.size(); ++c) {
        const auto &want = expect.check[c];
        std::size_t found = lines.size();
        for (std::size_t i = cursor; i < lines.size(); ++i)
            if (lines[i].find(want) != std::string::npos) {
                found = i;
                break;
            }
        if (found < lines.size()) {
            // Moving past the match keeps one line from serving two checks: the same text wanted
            // twice needs two lines.
            cursor = found + 1;
            previous = want;
            continue;
        }
        ok = false;
        report << "check " << (c + 1) << " failed: expected a line containing\n    " << want << "\n";
        for (std::size_t i = 0; i < cursor && i < lines.size(); ++i)
            if (lines[i].find(want) != std::string::npos) {
                report << "  it appears only earlier, at line " << (i + 1) << ", before the line matched by the check before it\n";
                break;
            }
        if (previous.empty()) report << "  searched the whole transcript, from line 1:\n";
        else report << "  searched from line " << (cursor + 1) << ", after the line matching \"" << previous << "\":\n";
        region(lines, cursor, report);
    }
    // There is no cursor and no break here, so each line holding the text is reported, even those
    // that a check matched.
    for (const auto &not_wanted : expect.check_not)
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(not_wanted) != std::string::npos) {
                ok = false;
                report << "check_not failed: line " << (i + 1) << " contains \"" << not_wanted << "\":\n    " << (i + 1)
                       << ": " << lines[i] << "\n";
            }
    return ok;
}

}  // namespace session
