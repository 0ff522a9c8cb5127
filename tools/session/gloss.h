// English glosses of the tool's Japanese texts, from the table kept beside the dialog file.
#pragma once

#include <map>
#include <string>

namespace session {

class Gloss {
public:
    // Reads the table; throws std::runtime_error naming the file and what is wrong.
    static Gloss load(const std::string &path);
    // The gloss of a text exactly as the tool has it, or nullptr when the table has none.
    const std::string *find(const std::string &text) const;
    bool empty() const { return en_.empty(); }
    const std::map<std::string, std::string> &entries() const { return en_; }

private:
    std::map<std::string, std::string> en_;
};

}  // namespace session
