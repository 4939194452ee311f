/*
 * Draws panels as terminal text and as an SVG document. For text, each group's controls are placed
 * in a grid by row and column, every cell of a group is sized to the group's widest label within a
 * cap, and each cell carries its state sheet's mark or colours. For SVG, svgSize totals the
 * picture's size first. svgPanel and svgControl then write each panel below the one before,
 * advancing y by the same measures so the drawing fits the size already given.
 */
#include "emulator/panel_view.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>
#include <utility>

#include "common/text_util.h"
#include "emulator/label_text.h"

namespace tarn_host {

namespace {

// The widest label cell on the terminal, in columns.
constexpr size_t MAX_LABEL = 8;
// A label in the SVG: its monospace font's size, and the room left free at either side of its
// cell, in pixels.
constexpr int SVG_LABEL_FONT = 14;
constexpr int SVG_LABEL_PADDING = 2;

struct Rgb {
    int r, g, b;
};

// Reads "#rrggbb" with sscanf; any text that does not yield three hex pairs, such as an empty
// string, falls back to 158,158,158, the same grey as a Sheet's default fill.
Rgb rgbOf(const std::string& colour) {
    unsigned r = 0, g = 0, b = 0;
    if (std::sscanf(colour.c_str(), "#%2x%2x%2x", &r, &g, &b) != 3) {
        return {158, 158, 158};
    }
    return {static_cast<int>(r), static_cast<int>(g), static_cast<int>(b)};
}

// The text drawn in exactly width columns: cut (with an ellipsis where ellipsis is set), or
// padded with spaces.
std::string fit(const std::string& text, size_t width, bool utf8, bool ellipsis) {
    DrawnText drawn = fitText(text, width, utf8, ellipsis);
    // The padding width minus columns is unsigned, so this relies on fitText never giving more
    // columns than width.
    return drawn.text + std::string(width - drawn.columns, ' ');
}

std::string markOf(const Layout& layout, const std::string& sheetName, bool utf8) {
    if (sheetName.empty()) {
        return "  ";
    }
    const Sheet* sheet = layout.sheet(sheetName);
    if (sheet == nullptr) {
        return "??";
    }
    return fit(sheet->mark.empty() ? sheet->name : sheet->mark, 2, utf8, false);
}

// The controls of one group laid out by cell.
std::vector<std::vector<const Control*>> gridOf(const Layout& layout, const Group& group) {
    // The grid is sized by the group, and each cell stays nullptr until a control claims it; when
    // two controls share a cell, the later one is kept.
    std::vector<std::vector<const Control*>> grid(
        static_cast<size_t>(group.rows),
        std::vector<const Control*>(static_cast<size_t>(group.columns), nullptr));
    for (const Control& c : layout.controls) {
        if (c.group == group.name) {
            // Row and column index the grid unchecked, so every control of the group must have a
            // cell inside the group's rows and columns.
            grid[static_cast<size_t>(c.row)][static_cast<size_t>(c.column)] = &c;
        }
    }
    return grid;
}

} // namespace

std::string drawPanelText(const Panel& panel, TextDrawing drawing) {
    const bool colour = drawing.colour;
    const bool utf8 = drawing.utf8;
    const Layout& layout = panel.layout();
    std::ostringstream out;
    out << "panel " << drawnText(panel.id(), utf8).text;
    if (!layout.title.empty()) {
        out << ": " << drawnText(layout.title, utf8).text;
    }
    out << "\n";
    for (const Group& group : layout.groups) {
        auto grid = gridOf(layout, group);
        // The label width starts at 2, so a group whose labels are all shorter or empty still gets
        // two columns, and is then capped at MAX_LABEL; a 12-column label is cut to 8.
        size_t width = 2;
        for (const Control& c : layout.controls) {
            if (c.group == group.name) {
                width = std::max(width, drawnText(panel.value(c, LABEL_PROPERTY), utf8).columns);
            }
        }
        width = std::min(width, MAX_LABEL);
        out << "  " << drawnText(group.title, utf8).text << "\n";
        for (const auto& row : grid) {
            out << "   ";
            for (const Control* c : row) {
                out << " ";
                if (c == nullptr) {
                    // An empty cell takes width + 5 columns, as many as a drawn cell: "[", the
                    // label, a space, the two-column mark and "]", or the coloured form with
                    // spaces in place of the brackets; width 6 gives 11.
                    out << std::string(width + 5, ' ');
                    continue;
                }
                std::string label = fit(panel.value(*c, LABEL_PROPERTY), width, utf8, true);
                std::string sheetName = panel.value(*c, SHEET_PROPERTY);
                std::string mark = markOf(layout, sheetName, utf8);
                const Sheet* sheet = layout.sheet(sheetName);
                // Colour is used only for a sheet the layout has; a cell with no sheet or an
                // unknown one is drawn in brackets even when colour is on.
                if (colour && sheet != nullptr) {
                    Rgb fill = rgbOf(sheet->fill);
                    Rgb ink = rgbOf(sheet->ink);
                    // Sets a 24-bit background and foreground; the closing \033[0m resets both so
                    // the colour stops at the cell's end.
                    out << "\033[48;2;" << fill.r << ";" << fill.g << ";" << fill.b << "m"
                        << "\033[38;2;" << ink.r << ";" << ink.g << ";" << ink.b << "m"
                        << " " << label << " " << mark << " \033[0m";
                } else {
                    out << "[" << label << " " << mark << "]";
                }
            }
            out << "\n";
        }
    }
    out << "  sheets:";
    for (const Sheet& sheet : layout.sheets) {
        out << " " << markOf(layout, sheet.name, utf8) << " " << drawnText(sheet.name, utf8).text
            << ",";
    }
    // The legend ends with the two marks markOf gives besides the sheets' own.
    out << " ?? another text, blank: none\n";
    return out.str();
}

// Each panel gets an empty instance, which svgPanel and svgControl draw with no instance prefix
// and no data-instance.
std::string drawPanelsSvg(const std::vector<const Panel*>& panels) {
    std::vector<InstancePanel> unnamed;
    for (const Panel* panel : panels) {
        unnamed.push_back({panel, std::string()});
    }
    return drawPanelsSvg(unnamed);
}

namespace {

// The SVG's measures, in pixels.
constexpr int CELL_W = 64;
constexpr int CELL_H = 40;
constexpr int GAP = 6;
constexpr int MARGIN = 16;
constexpr int TITLE_H = 28;
constexpr int GROUP_TITLE_H = 24;

// The width and height that hold every panel's groups, one panel below the other.
std::pair<int, int> svgSize(const std::vector<InstancePanel>& panels) {
    // The width is at least 232 pixels (two margins and 200) and grows to fit the widest group; 4
    // columns give 32 + 4 × 70 − 6 = 306.
    int width = 2 * MARGIN + 200;
    int height = MARGIN;
    for (const InstancePanel& drawn : panels) {
        height += TITLE_H;
        for (const Group& group : drawn.panel->layout().groups) {
            width = std::max(width, 2 * MARGIN + group.columns * (CELL_W + GAP) - GAP);
            // Each group adds its title band, 46 pixels per row and one gap, exactly as svgPanel
            // advances y; changing one without the other makes the drawing overflow the canvas.
            height += GROUP_TITLE_H + group.rows * (CELL_H + GAP) + GAP;
        }
    }
    return {width, height + MARGIN};
}

// One control of a group whose cells begin at y. Its id names the instance and the panel where
// more than one panel is drawn.
void svgControl(std::ostringstream& out, const InstancePanel& drawn, bool several, const Control& c,
                int y) {
    const Panel* panel = drawn.panel;
    const std::string& instance = drawn.instance;
    const Layout& layout = panel->layout();
    std::string label = panel->value(c, LABEL_PROPERTY);
    std::string sheetName = panel->value(c, SHEET_PROPERTY);
    const Sheet* sheet = layout.sheet(sheetName);
    // With no sheet found, the cell uses the same grey fill and black ink as a Sheet's defaults.
    std::string fill = sheet != nullptr ? sheet->fill : "#9e9e9e";
    std::string ink = sheet != nullptr ? sheet->ink : "#000000";
    // Cells step 70 pixels across and 46 down from the group's top y; the label later gets 64 − 2
    // × 2 = 60 pixels of width at font size 14.
    int x = MARGIN + c.column * (CELL_W + GAP);
    int cy = y + c.row * (CELL_H + GAP);
    // Ids take three forms, so they stay distinct within one document: INSTANCE:PANEL:ID for an
    // instance, PANEL:ID when several panels are drawn, and the bare ID for a single panel without
    // an instance.
    std::string id = !instance.empty() ? instance + ":" + panel->id() + ":" + c.id
                     : several         ? panel->id() + ":" + c.id
                                       : c.id;
    // The label is cut to what the cell's width holds; data-text and the title (shown on
    // hover) keep it whole.
    std::string shown =
        fitText(label, columnsWithin(CELL_W - 2 * SVG_LABEL_PADDING, SVG_LABEL_FONT), true).text;
    // A type that is empty or "control" gives just class "control"; any other type is added as a
    // second class, so every control carries "control".
    std::string classes =
        c.type.empty() || c.type == "control" ? std::string("control") : "control " + c.type;
    // The label is centred by text-anchor, with its baseline 5 pixels below the cell's middle.
    out << "      <g class=\"" << xmlEscape(classes) << "\" id=\"" << xmlEscape(id)
        << "\" data-panel=\"" << xmlEscape(panel->id()) << "\" data-text=\"" << xmlEscape(label)
        << "\" data-sheet=\"" << xmlEscape(sheetName) << "\">"
        << "<title>" << xmlEscape(c.id) << ": " << xmlEscape(label) << " ("
        << (sheetName.empty() ? "no sheet" : xmlEscape(sheetName)) << ")</title>"
        << "<rect x=\"" << x << "\" y=\"" << cy << "\" width=\"" << CELL_W << "\" height=\""
        << CELL_H << "\" rx=\"5\" fill=\"" << fill << "\" stroke=\"#eceff1\" stroke-width=\"1\"/>"
        << "<text x=\"" << x + CELL_W / 2 << "\" y=\"" << cy + CELL_H / 2 + 5
        << "\" text-anchor=\"middle\" font-family=\"monospace\" font-size=\"" << SVG_LABEL_FONT
        << "\" fill=\"" << ink << "\">" << xmlEscape(shown) << "</text></g>\n";
}

// One panel from y down, its title and its groups; y moves below it.
void svgPanel(std::ostringstream& out, const InstancePanel& drawn, bool several, int& y) {
    const Panel* panel = drawn.panel;
    const std::string& instance = drawn.instance;
    const Layout& layout = panel->layout();
    // The panel's group id gets the instance prefix only for a named instance, so panel 1 in
    // instances A and B gives panel-A:1 and panel-B:1.
    const std::string idPrefix = instance.empty() ? std::string() : instance + ":";
    out << "  <g class=\"panel\" id=\"panel-" << xmlEscape(idPrefix + panel->id()) << "\""
        << (instance.empty() ? "" : " data-instance=\"" + xmlEscape(instance) + "\"") << ">\n";
    out << "    <text x=\"" << MARGIN << "\" y=\"" << y + 18
        << "\" font-family=\"sans-serif\" font-size=\"16\" fill=\"#ffffff\">"
        << (instance.empty() ? "" : "instance " + xmlEscape(instance) + ", ") << "panel "
        << xmlEscape(panel->id()) << (layout.title.empty() ? "" : ": ") << xmlEscape(layout.title)
        << "</text>\n";
    y += TITLE_H;
    for (const Group& group : layout.groups) {
        out << "    <g class=\"group\" data-group=\"" << xmlEscape(group.name) << "\">\n";
        out << "      <text x=\"" << MARGIN << "\" y=\"" << y + 16
            << "\" font-family=\"sans-serif\" font-size=\"13\" fill=\"#cfd8dc\">"
            << xmlEscape(group.title) << "</text>\n";
        y += GROUP_TITLE_H;
        for (const Control& c : layout.controls) {
            if (c.group == group.name) {
                svgControl(out, drawn, several, c, y);
            }
        }
        // Controls are placed by their own row and column from the group's top, so y moves past
        // the whole grid, empty rows included, whichever cells are filled.
        y += group.rows * (CELL_H + GAP) + GAP;
        out << "    </g>\n";
    }
    out << "  </g>\n";
}

} // namespace

std::string drawPanelsSvg(const std::vector<InstancePanel>& panels) {
    // The size is computed before anything is written, because the root element and the background
    // rect both need it.
    const auto [width, height] = svgSize(panels);
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << " " << height << "\">\n"
        << "  <title>tarn-host panels</title>\n"
        << "  <rect x=\"0\" y=\"0\" width=\"" << width << "\" height=\"" << height
        << "\" fill=\"#263238\"/>\n";
    int y = MARGIN;
    for (const InstancePanel& drawn : panels) {
        // several is true for two or more panels, even when they are instances whose ids already
        // carry the panel id.
        svgPanel(out, drawn, panels.size() > 1, y);
    }
    out << "</svg>\n";
    return out.str();
}

} // namespace tarn_host
