// What a session may ask of the parameter dialog and of the host: the dialog's items with
// their kinds, and the host operations a fault can be injected into.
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

// Every operation of the two host libraries.
const std::vector<std::string> &host_operations();

}  // namespace session
