/*
 * Holds a panel's controls and their property values in the panel's own copy of the layout, and
 * answers lookups by control id and property name. The constructor maps each control id to that
 * control's position in the layout's control list, and set, get, getAll and control look the id up
 * there. A property name is found by a linear search of the layout's property list. Its position
 * there is also the index into each control's values.
 */
#include "emulator/panel.h"

namespace tarn_host {

// A later control whose id is already in the map replaces the earlier control's position.
Panel::Panel(std::string id, Layout layout) : id_(std::move(id)), layout_(std::move(layout)) {
    for (size_t i = 0; i < layout_.controls.size(); ++i) {
        byId_[layout_.controls[i].id] = i;
    }
}

// Returns the position of the first property with that name, or -1 when none matches; callers
// treat any negative result as unknown.
int Panel::propertyIndex(const std::string& property) const {
    for (size_t i = 0; i < layout_.properties.size(); ++i) {
        if (layout_.properties[i] == property) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

Panel::SetResult Panel::set(const std::string& control, const std::string& property,
                            const std::string& value) {
    auto it = byId_.find(control);
    if (it == byId_.end()) {
        return SetResult::NoControl;
    }
    int p = propertyIndex(property);
    if (p < 0) {
        return SetResult::NoProperty;
    }
    // Relies on each control holding one value per layout property, so the property's position
    // indexes its values directly.
    layout_.controls[it->second].values[static_cast<size_t>(p)] = value;
    return SetResult::Set;
}

std::optional<std::string> Panel::get(const std::string& control,
                                      const std::string& property) const {
    auto it = byId_.find(control);
    int p = propertyIndex(property);
    // Unlike set, which tells the two cases apart, an unknown control and an unknown property both
    // give nullopt here.
    if (it == byId_.end() || p < 0) {
        return std::nullopt;
    }
    return layout_.controls[it->second].values[static_cast<size_t>(p)];
}

std::optional<std::string> Panel::getAll(const std::string& control) const {
    auto it = byId_.find(control);
    if (it == byId_.end()) {
        return std::nullopt;
    }
    std::string all;
    for (size_t p = 0; p < layout_.properties.size(); ++p) {
        if (p > 0) {
            all += ",";
        }
        // For example, properties text and statesheet give "text=Go,statesheet=on"; a layout with
        // no properties gives an empty string, not nullopt.
        all += layout_.properties[p] + "=" + layout_.controls[it->second].values[p];
    }
    return all;
}

std::vector<std::string> Panel::find(const std::string& prefix) const {
    std::vector<std::string> ids;
    for (const Control& c : layout_.controls) {
        // When the prefix is longer than the id, compare looks only at the id's characters and so
        // never reports equality; an empty prefix matches every id.
        if (c.id.compare(0, prefix.size(), prefix) == 0) {
            ids.push_back(c.id);
        }
    }
    return ids;
}

const Control* Panel::control(const std::string& id) const {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : &layout_.controls[it->second];
}

std::string Panel::value(const Control& c, const std::string& property) const {
    int p = propertyIndex(property);
    return p < 0 ? std::string() : c.values[static_cast<size_t>(p)];
}

} // namespace tarn_host
