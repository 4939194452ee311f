// The scenarios "tarn-host run" plays when it is given none: on kovalin its demo, the text of
// examples/kovalin/demo.scenario; on any other script a short one that every script should
// survive, the text of examples/any_script.scenario. The build writes each file's text into
// the program (embed_text.cmake), so the two never differ and a line number in the run's output
// is a line of the file.
#ifndef TARN_HOST_RUN_DEMO_SCENARIO_H
#define TARN_HOST_RUN_DEMO_SCENARIO_H

#include <string>

namespace tarn_host {

// The demo's text, NUL-terminated.
extern const char* const DEMO_SCENARIO;
// The scenario for any script, NUL-terminated.
extern const char* const ANY_SCRIPT_SCENARIO;

// Whether the module at path is kovalin, whose demo is played when no scenario is given: its
// file name is kovalin.so or kovalin.dll (any letter case).
bool isKovalinModule(const std::string& path);

} // namespace tarn_host

#endif
