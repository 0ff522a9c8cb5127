// What a session may ask of the parameter dialog: its items with their kinds.
#pragma once

#include <string>
#include <vector>

namespace session {

struct DialogItem {
    enum class Kind { choice, toggle, integer, real, button };
    const char *id;
    Kind kind;
    // choice: names a session may use instead of the option index, one per option
    std::vector<std::string> options;
    // choice options the dialog never makes sensitive
    std::vector<int> never_offered;
};

const std::vector<DialogItem> &dialog_items();
const DialogItem *find_item(const std::string &id);
const char *kind_name(DialogItem::Kind k);

}  // namespace session
