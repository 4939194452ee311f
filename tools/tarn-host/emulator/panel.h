// Panel: a loaded panel of the emulated host, its controls and their properties as the script
// has set them. It is built from a checked Layout, which it owns; the script sets properties
// with "TP", reads them with "TG" and finds controls with "XI".
#ifndef TARN_HOST_EMULATOR_PANEL_H
#define TARN_HOST_EMULATOR_PANEL_H

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "emulator/layout.h"

namespace tarn_host {

// The property that holds a control's label, and the one its state sheet is set through.
constexpr const char* LABEL_PROPERTY = "text";
constexpr const char* SHEET_PROPERTY = "statesheet";

class Panel {
public:
    Panel(std::string id, Layout layout);

    enum class SetResult { Set, NoControl, NoProperty };

    const std::string& id() const { return id_; }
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
    std::map<std::string, size_t> byId_;
};

} // namespace tarn_host

#endif
