// Pictures of a panel: as text for the terminal and as an SVG file.
//
// Each group of the layout is drawn as its grid of cells; a cell shows the control's label (the
// "text" property) and its state sheet (the "statesheet" property): by the sheet's mark in plain
// text, by the sheet's colours on a terminal and in the SVG. Labels are drawn as their
// characters (label_text.h); one longer than its cell is cut inside it with an ellipsis.
#ifndef TARN_HOST_EMULATOR_PANEL_VIEW_H
#define TARN_HOST_EMULATOR_PANEL_VIEW_H

#include <string>
#include <vector>

#include "emulator/panel.h"

namespace tarn_host {

// How the panel is drawn as text: colour uses ANSI 24-bit colours, utf8 writes characters
// beyond ASCII as UTF-8 (else each is "?").
struct TextDrawing {
    bool colour = false;
    bool utf8 = false;
};

// The panel as lines of text ending in '\n'.
std::string drawPanelText(const Panel& panel, TextDrawing drawing);

// A complete, well-formed SVG document showing the panels; every control is a <g> element
// with class "control", its id, and data-panel, data-text and data-sheet attributes.
std::string drawPanelsSvg(const std::vector<const Panel*>& panels);

// A panel of a named script instance: titled by the instance, its controls' ids
// "INSTANCE:PANEL:ID" and a data-instance attribute, so that two instances' panels "1" differ.
struct InstancePanel {
    const Panel* panel;
    std::string instance; // empty: drawn as drawPanelsSvg draws a panel
};
std::string drawPanelsSvg(const std::vector<InstancePanel>& panels);

} // namespace tarn_host

#endif
