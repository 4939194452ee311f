// The scenarios "tarn-host run" plays when it is given none: on kovalin its demo, the text of
// examples/kovalin/demo.scenario; on any other script a short one that every script should
// survive, the text of examples/any_script.scenario. The build writes each file's text into
// the program (embed_text.cmake), so the two never differ and a line number in the run's output
// is a line of the file. tarn-host is installed with both, in share/tarn-host/ (as demo.scenario
// and any_script.scenario), and names them there, never by where they lie in the sources.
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

// Where a built-in scenario is to be found, as run names it: the installed file beside this
// tarn-host (PREFIX/share/tarn-host/NAME, for the prefix of its bin/), or, where there is none
// (a build that is not installed), "NAME, built in".
std::string builtInScenarioName(const std::string& name);

} // namespace tarn_host

#endif
