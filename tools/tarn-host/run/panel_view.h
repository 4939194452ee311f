// Pictures of a panel: as text for the terminal and as an SVG file.
//
// Each group of the layout is drawn as its grid of cells; a cell shows the control's label (the
// "text" property) and its state sheet (the "statesheet" property): by the sheet's mark in plain
// text, by the sheet's colours on a terminal and in the SVG.
#ifndef TARN_HOST_RUN_PANEL_VIEW_H
#define TARN_HOST_RUN_PANEL_VIEW_H

#include <string>
#include <vector>

#include "run/panel.h"

namespace tarn_host {

// The panel as lines of text ending in '\n'; colour uses ANSI 24-bit colours.
std::string drawPanelText(const Panel& panel, bool colour);

// A complete, well-formed SVG document showing the panels; every control is a <g> element
// with class "control", its id, and data-panel, data-text and data-sheet attributes.
std::string drawPanelsSvg(const std::vector<const Panel*>& panels);

// Text made safe for XML character data and attribute values. Bytes are taken as 8-bit
// (Latin-1) characters; those XML cannot hold become U+FFFD.
std::string xmlEscape(const std::string& text);

} // namespace tarn_host

#endif
