// The panel model: a panel's controls and their properties, built from a layout file.
//
// A layout file (".tarn_ui") is JSON: the properties every control has, the state sheets with
// their colours, the groups in which controls are drawn as grids, and the controls in layout
// order, each with its id, type, group, cell and initial property values. See
// the README for the format. loadLayout checks the whole file and names the first
// problem; a panel is only ever built from a layout that passed.
#ifndef TARN_HOST_PANEL_MODEL_H
#define TARN_HOST_PANEL_MODEL_H

#include <map>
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
    std::string type;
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

class Panel {
public:
    Panel(std::string id, Layout layout, std::string source);

    enum class SetResult { Set, NoControl, NoProperty };

    const std::string& id() const { return id_; }
    const std::string& source() const { return source_; }
    const Layout& layout() const { return layout_; }

    SetResult set(const std::string& control, const std::string& property,
                  const std::string& value);

    // The value of one property; nullopt for an unknown control or property.
    std::optional<std::string> get(const std::string& control, const std::string& property) const;

    // "name=value" for every property of the control, joined by ","; nullopt when unknown.
    std::optional<std::string> getAll(const std::string& control) const;

    // Ids that begin with prefix, in layout order.
    std::vector<std::string> find(const std::string& prefix) const;

    const Control* control(const std::string& id) const;
    // The value of property for c, or "" when the layout has no such property.
    std::string value(const Control& c, const std::string& property) const;

private:
    int propertyIndex(const std::string& property) const;

    std::string id_;
    Layout layout_;
    std::string source_;
    std::map<std::string, size_t> byId_;
};

} // namespace tarn_host

#endif
