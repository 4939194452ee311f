/*
 * Reads a panel layout from a JSON file and checks it into a Layout. loadLayout reads the file up
 * to a size cap and passes the text to parseLayout, which parses it with nlohmann::json and then
 * builds the Layout one member at a time. The read functions run in a fixed order, because
 * controls are checked against the properties and groups read before them. Every failed check
 * throws LayoutError through fail, and parseLayout catches it. Each public function therefore
 * returns nullopt with a one-line error that starts with the path or origin, instead of throwing.
 */
#include "emulator/layout.h"

#include "common/text_util.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

namespace tarn_host {

namespace {

using nlohmann::json;

// The file is refused once more than this many bytes have been read, so an oversized file is never
// parsed.
constexpr size_t MAX_LAYOUT_BYTES = 8 * 1024 * 1024;
// This is the upper bound on a group's rows and columns, so a group has at most 64 × 64 = 4096
// cells.
constexpr int MAX_GRID_SIDE = 64;

// A problem found while checking a layout; thrown only inside this file and turned into the
// error text of loadLayout.
struct LayoutError {
    std::string message;
};

// Every check relies on fail never returning, so the code after a failed test only runs on valid
// input.
[[noreturn]] void fail(const std::string& message) {
    throw LayoutError{message};
}

const json& member(const json& object, const char* name, const std::string& where) {
    auto it = object.find(name);
    if (it == object.end()) {
        fail(where + ": missing \"" + name + "\"");
    }
    return *it;
}

// A missing optional member gives the fallback. A member that is present but not a text fails even
// when it is optional, so "title": 5 is an error.
std::string stringMember(const json& object, const char* name, const std::string& where,
                         bool required, const std::string& fallback = "") {
    auto it = object.find(name);
    if (it == object.end()) {
        if (required) {
            fail(where + ": missing \"" + name + "\"");
        }
        return fallback;
    }
    if (!it->is_string()) {
        fail(where + ": \"" + name + "\" must be a text");
    }
    return it->get<std::string>();
}

// The value must be a JSON integer, so 3.0 fails. It is read as long long and checked against
// low..high before it is narrowed, so the cast only sees values within int range.
int intMember(const json& object, const char* name, const std::string& where, int low, int high) {
    const json& value = member(object, name, where);
    if (!value.is_number_integer()) {
        fail(where + ": \"" + name + "\" must be a whole number");
    }
    long long n = value.get<long long>();
    if (n < low || n > high) {
        fail(where + ": \"" + name + "\" is " + std::to_string(n) + ", outside " +
             std::to_string(low) + " to " + std::to_string(high));
    }
    return static_cast<int>(n);
}

// Accepts exactly '#' followed by six hex digits in either case: "#1A2b3C" passes, while "#fff"
// and "1A2B3C0" fail.
bool isColour(const std::string& text) {
    if (text.size() != 7 || text[0] != '#') {
        return false;
    }
    for (size_t i = 1; i < 7; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

std::string lineAndColumn(const std::string& text, size_t bytePosition) {
    // nlohmann counts the byte at which it stopped from 1.
    size_t line = 1;
    size_t column = 1;
    size_t end = bytePosition == 0 ? 0 : std::min(bytePosition - 1, text.size());
    for (size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// "format", "version" and "title".
void readHeader(const json& root, Layout& layout) {
    // The root must be an object before any member is looked up. The format must be exactly
    // "tarn_ui" and the version the integer 1, so 1.0 is rejected; the title is optional and
    // defaults to empty.
    if (!root.is_object()) {
        fail("the layout must be a JSON object");
    }
    std::string format = stringMember(root, "format", "layout", true);
    if (format != "tarn_ui") {
        fail("layout: \"format\" is \"" + format + "\", expected \"tarn_ui\"");
    }
    const json& version = member(root, "version", "layout");
    if (!version.is_number_integer() || version.get<long long>() != 1) {
        fail("layout: \"version\" must be 1");
    }
    layout.title = stringMember(root, "title", "layout", false);
}

// "properties": the names every control has, each once.
void readProperties(const json& root, Layout& layout) {
    // The order of the list fixes each property's index, which Control::values follows. Repeated
    // and empty names are rejected.
    const json& properties = member(root, "properties", "layout");
    if (!properties.is_array() || properties.empty()) {
        fail("layout: \"properties\" must be a non-empty list of texts");
    }
    std::set<std::string> seen;
    for (const json& p : properties) {
        if (!p.is_string() || p.get<std::string>().empty()) {
            fail("layout: every entry of \"properties\" must be a non-empty text");
        }
        if (!seen.insert(p.get<std::string>()).second) {
            fail("layout: property \"" + p.get<std::string>() + "\" is listed twice");
        }
        layout.properties.push_back(p.get<std::string>());
    }
}

// "sheets" (optional): each sheet's colours and mark.
void readSheets(const json& root, Layout& layout) {
    // A missing "sheets" is allowed. Because nlohmann::json keeps object keys sorted, sheets are
    // pushed in name order rather than file order.
    auto sheets = root.find("sheets");
    if (sheets == root.end()) {
        return;
    }
    if (!sheets->is_object()) {
        fail("layout: \"sheets\" must be an object of sheet names");
    }
    for (auto it = sheets->begin(); it != sheets->end(); ++it) {
        std::string where = "sheet \"" + it.key() + "\"";
        if (!it->is_object()) {
            fail(where + ": must be an object");
        }
        Sheet sheet;
        sheet.name = it.key();
        // An omitted fill or ink keeps Sheet's own default, and that default goes through the
        // colour check below as well. The mark is not checked and may be empty.
        sheet.fill = stringMember(*it, "fill", where, false, sheet.fill);
        sheet.ink = stringMember(*it, "ink", where, false, sheet.ink);
        sheet.mark = stringMember(*it, "mark", where, false, "");
        if (!isColour(sheet.fill) || !isColour(sheet.ink)) {
            fail(where + ": colours are written \"#rrggbb\"");
        }
        layout.sheets.push_back(sheet);
    }
}

// "groups": each group's name, title and grid; the names are unique.
void readGroups(const json& root, Layout& layout) {
    // "groups" is required but may be an empty list; with no groups, every control then fails with
    // "no group".
    const json& groups = member(root, "groups", "layout");
    if (!groups.is_array()) {
        fail("layout: \"groups\" must be a list");
    }
    std::set<std::string> names;
    for (size_t i = 0; i < groups.size(); ++i) {
        std::string where = "groups[" + std::to_string(i) + "]";
        if (!groups[i].is_object()) {
            fail(where + ": must be an object");
        }
        Group group;
        group.name = stringMember(groups[i], "name", where, true);
        where += " (" + group.name + ")";
        // The title defaults to the group's name. The name is added to where before this, so later
        // messages read like "groups[2] (mixer): ...".
        group.title = stringMember(groups[i], "title", where, false, group.name);
        group.rows = intMember(groups[i], "rows", where, 1, MAX_GRID_SIDE);
        group.columns = intMember(groups[i], "columns", where, 1, MAX_GRID_SIDE);
        // The duplicate check comes after the grid checks, so a repeated name with a bad grid
        // reports the grid first.
        if (!names.insert(group.name).second) {
            fail(where + ": a group of this name exists already");
        }
        layout.groups.push_back(group);
    }
}

// A control's "properties" (optional): initial values of properties the layout lists.
void readControlValues(const json& entry, const std::string& where, const Layout& layout,
                       Control& control) {
    // There is one value per listed property, in the same order and empty unless given, so
    // values[p] belongs to properties[p]. A key that is not listed fails.
    control.values.assign(layout.properties.size(), std::string());
    auto values = entry.find("properties");
    if (values == entry.end()) {
        return;
    }
    if (!values->is_object()) {
        fail(where + ": \"properties\" must be an object");
    }
    for (auto it = values->begin(); it != values->end(); ++it) {
        size_t p = 0;
        while (p < layout.properties.size() && layout.properties[p] != it.key()) {
            ++p;
        }
        if (p == layout.properties.size()) {
            fail(where + ": property \"" + it.key() + "\" is not in the layout's \"properties\"");
        }
        if (!it->is_string()) {
            fail(where + ": the value of \"" + it.key() + "\" must be a text");
        }
        control.values[p] = it->get<std::string>();
    }
}

// The controls as they are read: ids and cells taken so far.
struct ControlsSeen {
    std::set<std::string> ids;
    // A cell is keyed by group index, so the same row and column may be used once in each group.
    std::set<std::pair<size_t, std::pair<int, int>>> cells; // group index, row, column
};

// One entry of "controls": a unique id, a group that exists, a free cell inside its grid.
Control readControl(const json& entry, size_t i, const Layout& layout, ControlsSeen& seen) {
    // The id must be non-empty and unique across all controls. The type is optional and may be
    // empty.
    std::string where = "controls[" + std::to_string(i) + "]";
    if (!entry.is_object()) {
        fail(where + ": must be an object");
    }
    Control control;
    control.id = stringMember(entry, "id", where, true);
    if (control.id.empty()) {
        fail(where + ": \"id\" is empty");
    }
    where += " (" + control.id + ")";
    if (!seen.ids.insert(control.id).second) {
        fail(where + ": the id is used twice");
    }
    control.type = stringMember(entry, "type", where, false);
    control.group = stringMember(entry, "group", where, true);
    // This is a linear search for the group by name; the index found keys the cell set below.
    size_t group = 0;
    while (group < layout.groups.size() && layout.groups[group].name != control.group) {
        ++group;
    }
    if (group == layout.groups.size()) {
        fail(where + ": no group \"" + control.group + "\"");
    }
    const Group& g = layout.groups[group];
    // The ranges come from the group's grid, so a group of 3 rows accepts rows 0 to 2. Since rows
    // and columns are at least 1, high is never below low.
    control.row = intMember(entry, "row", where, 0, g.rows - 1);
    control.column = intMember(entry, "column", where, 0, g.columns - 1);
    if (!seen.cells.insert({group, {control.row, control.column}}).second) {
        fail(where + ": another control takes row " + std::to_string(control.row) + ", column " +
             std::to_string(control.column) + " of group \"" + g.name + "\"");
    }
    readControlValues(entry, where, layout, control);
    return control;
}

// "controls", in layout order.
void readControls(const json& root, Layout& layout) {
    // "controls" is required; it is read last because each entry is checked against the groups and
    // properties already read.
    const json& controls = member(root, "controls", "layout");
    if (!controls.is_array()) {
        fail("layout: \"controls\" must be a list");
    }
    ControlsSeen seen;
    for (size_t i = 0; i < controls.size(); ++i) {
        layout.controls.push_back(readControl(controls[i], i, layout, seen));
    }
}

// The whole layout, checked member by member in the order of the file's description.
Layout buildLayout(const json& root) {
    Layout layout;
    // The order is fixed: readControls needs the groups and properties that the earlier calls fill
    // in.
    readHeader(root, layout);
    readProperties(root, layout);
    readSheets(root, layout);
    readGroups(root, layout);
    readControls(root, layout);
    return layout;
}

} // namespace

// Returns the first sheet of that name, or nullptr when there is none. The pointer points into
// sheets and stays valid only while that vector is unchanged.
const Sheet* Layout::sheet(const std::string& name) const {
    for (const Sheet& s : sheets) {
        if (s.name == name) {
            return &s;
        }
    }
    return nullptr;
}

// Parsing and checking fail separately, and each gives its own error text. Control characters that
// come from the origin or the file are escaped in the message.
std::optional<Layout> parseLayout(const std::string& text, const std::string& origin,
                                  std::string& error) {
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error& e) {
        std::string what = e.what();
        // Keep nlohmann's own explanation, without its "[json.exception...] parse error at
        // line L, column C:" preamble, which counts differently from an editor.
        size_t colon = what.find(": ", what.find("parse error"));
        // If what has no "parse error", the outer find starts at npos, finds nothing, and the
        // whole text is kept.
        std::string reason = colon == std::string::npos ? what : what.substr(colon + 2);
        error = escapeText(origin + ": not valid JSON at " + lineAndColumn(text, e.byte) + ": " +
                               reason,
                           Escape::Controls);
        return std::nullopt;
    } catch (const json::exception& e) {
        // The parser's other failures, a number too large for any type among them: its own
        // explanation without the "[json.exception...]" preamble.
        const std::string what = e.what();
        // This strips a preamble such as "[json.exception.out_of_range.406] " up to its closing
        // bracket and space.
        const size_t end = what.find("] ");
        error = escapeText(origin + ": not valid JSON: " +
                               (end == std::string::npos ? what : what.substr(end + 2)),
                           Escape::Controls);
        return std::nullopt;
    }
    try {
        return buildLayout(root);
    } catch (const LayoutError& e) {
        error = escapeText(origin + ": " + e.message, Escape::Controls);
    } catch (const json::exception& e) {
        // buildLayout's own accessors can also throw nlohmann exceptions; those are reported with
        // the origin but are not reworded.
        error = escapeText(origin + ": " + e.what(), Escape::Controls);
    }
    return std::nullopt;
}

std::optional<Layout> loadLayout(const std::string& path, std::string& error) {
    std::error_code code;
    // A folder is refused before opening, so the message names it as a folder and not as a read
    // failure. If the check itself errors, it returns false and opening the file reports the
    // problem.
    if (std::filesystem::is_directory(path, code)) {
        error = escapeText(path + ": cannot open the file: it is a folder", Escape::Controls);
        return std::nullopt;
    }
    // errno is cleared so a stale value is not reported; if opening sets none, ENOENT stands in.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = escapeText(
            path + ": cannot open the file: " + std::strerror(errno != 0 ? errno : ENOENT),
            Escape::Controls);
        return std::nullopt;
    }
    std::ostringstream contents;
    char buffer[65536];
    size_t total = 0;
    // The last, partial chunk makes read return false while gcount is still above 0, so it is
    // counted too. For 70000 bytes, the reads give 65536, then 4464, then 0, which ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        total += static_cast<size_t>(in.gcount());
        // The check runs per chunk, so a file of exactly MAX_LAYOUT_BYTES is accepted. Reading
        // stops at the first chunk that passes the cap.
        if (total > MAX_LAYOUT_BYTES) {
            error =
                escapeText(path + ": larger than " + std::to_string(MAX_LAYOUT_BYTES) + " bytes",
                           Escape::Controls);
            return std::nullopt;
        }
        contents.write(buffer, in.gcount());
    }
    // bad() marks a real read error; the eof and fail flags set at the normal end of the file do
    // not count.
    if (in.bad()) {
        error =
            escapeText(path + ": cannot read the file: " + std::strerror(errno != 0 ? errno : EIO),
                       Escape::Controls);
        return std::nullopt;
    }
    return parseLayout(contents.str(), path, error);
}

} // namespace tarn_host
