// The scenario "tarn-host run" plays when it is given none: kovalin's demo, the text of
// examples/kovalin/demo.scenario. The build writes that file's text into the program
// (embed_text.cmake), so the two never differ and a line number in the run's output is a line
// of the file.
#ifndef TARN_HOST_RUN_DEMO_SCENARIO_H
#define TARN_HOST_RUN_DEMO_SCENARIO_H

namespace tarn_host {

// The demo's text, NUL-terminated.
extern const char* const DEMO_SCENARIO;

} // namespace tarn_host

#endif
