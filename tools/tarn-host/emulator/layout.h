// Layout: a panel's layout file, read and checked.
//
// A layout file (".tarn_ui") is JSON: the properties every control has, the state sheets with
// their colours, the groups in which controls are drawn as grids, and the controls in layout
// order, each with its id, type, group, cell and initial property values. The format is
// described in docs/layout-file.md. loadLayout checks the whole file and names the first
// problem; a panel (panel.h) is only ever built from a layout that passed.
#ifndef TARN_HOST_EMULATOR_LAYOUT_H
#define TARN_HOST_EMULATOR_LAYOUT_H

#include <optional>
#include <string>
#include <vector>

namespace tarn_host {

struct Sheet {
    std::string name;
    std::string fill = "#9e9e9e"; // "#rrggbb"
    std::string ink = "#000000";  // "#rrggbb"
    std::string mark;             // a short mark for plain-text drawing
};

struct Group {
    std::string name;
    std::string title;
    int rows = 0;
    int columns = 0;
};

struct Control {
    std::string id;
    std::string type; // "" when the layout gives none
    std::string group;
    int row = 0;
    int column = 0;
    // One value per property of the layout, in the layout's property order.
    std::vector<std::string> values;
};

struct Layout {
    std::string title;
    std::vector<std::string> properties;
    std::vector<Sheet> sheets;
    std::vector<Group> groups;
    std::vector<Control> controls;

    const Sheet* sheet(const std::string& name) const;
};

// Reads and checks a layout file. On failure returns nullopt and sets error to one line
// naming the problem (with line and column for JSON syntax errors).
std::optional<Layout> loadLayout(const std::string& path, std::string& error);

// The same for a layout held in memory; origin names it in errors.
std::optional<Layout> parseLayout(const std::string& json, const std::string& origin,
                                  std::string& error);

} // namespace tarn_host

#endif
