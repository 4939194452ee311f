// A small layout in the text of a layout file, for the tests of the layout and the panel: one
// 2 x 2 group "g", the properties "text" and "statesheet", the sheet "on", and the controls
// (and other members) a test gives.
#ifndef TARN_HOST_TEST_LAYOUT_FIXTURE_H
#define TARN_HOST_TEST_LAYOUT_FIXTURE_H

#include <string>

inline std::string layoutWith(const std::string& controls, const std::string& extra = "") {
    return R"({"format": "tarn_ui", "version": 1, "properties": ["text", "statesheet"],
      "sheets": {"on": {"fill": "#00ff00"}}, )" +
           extra + R"("groups": [{"name": "g", "rows": 2, "columns": 2}], "controls": [)" +
           controls + "]}";
}

#endif
