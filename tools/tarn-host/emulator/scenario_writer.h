// The scenario writer: a step as the line of scenario text that reads back to the same step
// (scenario_syntax.h), its fields written as the table of steps lists them (step_table.h), for
// tools that make scenarios (serve's recording). Texts that the language would read otherwise
// (empty, with spaces at an end, a '#', a quote, control characters) are written quoted and
// escaped.
#ifndef TARN_HOST_EMULATOR_SCENARIO_WRITER_H
#define TARN_HOST_EMULATOR_SCENARIO_WRITER_H

#include <optional>
#include <string>

#include "emulator/step.h"

namespace tarn_host {

// The line for step, without a line end; nullopt when the step holds a text the language
// cannot write (a NUL byte) or an instance name it does not take.
std::optional<std::string> writeStep(const Step& step);

// A text where a step takes the rest of the line (a message, a command, a reply): bare when it
// reads back the same, else quoted.
std::string scenarioRestText(const std::string& text);
// A text where a step takes one word (a control id, an event): bare when it reads back the
// same, else quoted.
std::string scenarioWord(const std::string& text);

} // namespace tarn_host

#endif
