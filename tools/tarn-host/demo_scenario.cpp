// The scenario tarn-host run plays when it is given none.
#include "scenario.h"

namespace tarn_host {

// Steps run from top to bottom, and each expect line checks what the host holds or saw after the
// steps above it, so the steps cannot be reordered freely. Without the first press of Out_07, the
// later press would drive output 7 to 1 instead of 0, and the expected GS 675 7 0 1 would not
// match. The expected values also hold only for a script that answers these steps as the comments
// describe.
const char* const DEMO_SCENARIO = R"(# The built-in demo of tarn-host run.
# Before the first step the host created the script: it loaded its layout into panel 1,
# labelled its 112 controls, watched indices 1 to 148 of GPI device 675 and polled them;
# the device answered with the state of every watched index.
expect property Out_07 text 07
expect watched 148

# Press three outputs: the script drives each to the opposite of its last reported state,
# and the device reports the new state back.
press Out_01
press Out_07
press Out_12
expect sent GS 675 12 1 1
expect property Out_12 statesheet alarm_alarm

# Output 7 is on now, so a second press drives it back to 0.
press Out_07
expect sent GS 675 7 0 1
expect state 7 0

# Inputs change on the device; the script shows them.
input 101 1
input 120 1
input 148 1
input 120 0
expect property In_148 statesheet alarm_alarm

# Set the script's parameter and read it back.
message myParam=hello
expect no-reply
message return=myParam
expect reply myParam=hello

# A timer runs out; the script ends it.
timer 1
expect sent ET 1

# The script is deleted: it cancels its watch and detaches.
delete
expect sent GU 675
expect last AS
)";

} // namespace tarn_host
