// kovalin: the GPI test panel for GPI device 675.
//
// At construction it loads its layout into panel "1", labels the 64 output buttons
// ("Out_01".."Out_64") and 48 input indicators ("In_101".."In_148"), registers for indices 1 to
// 148 of the device and asks for their states. A press (event "1") on an output drives it to
// the opposite of its last reported state; every report of the device sets the state sheet of
// the matching control and, for outputs, is remembered. Stored states change only through
// reports, never through presses.
//
// The host owns the object (created by load_tarn_client_script, deleted through the virtual
// destructor); the object owns its texts and its table of output states (about 500 bytes in
// all). The ids and labels of its controls are constant data of the module, from which each
// command makes its texts by one copy of fixed size.
#ifndef KOVALIN_H
#define KOVALIN_H

#include <stdint.h>

#include "tarn_script_helper.h"

class kovalin : public tarn_script_helper {
public:
    static constexpr int GPI_DEVICE = 675;
    static constexpr int OUTPUT_COUNT = 64;
    static constexpr int FIRST_INPUT = 101;
    static constexpr int LAST_INPUT = 148;

    kovalin(tarn_client_callback* host, const char* path);
    ~kovalin() override;

protected:
    void onControlEvent(tarn_control_event& event) override;
    int32_t onStateReport(tarn_state_report& report) override;
    tarn_string onScriptMessage(tarn_script_message& message) override;
    void onTimer(int32_t timerId) override;

private:
    tarn_string myParam;
    tarn_string instance;
    // Last reported state of each output, as reported; element 0 belongs to no output.
    int32_t outputStates[OUTPUT_COUNT + 1];

    // The slot of a table index among the control texts, or -1 for an index that names no
    // control.
    static int controlSlot(int index);

    // The fixed texts of the commands, made once: a report or a press then copies no literal
    // into a temporary text.
    const tarn_string mainPanel;
    const tarn_string textProperty;
    const tarn_string sheetProperty;
    const tarn_string sheetOn;
    const tarn_string sheetOff;
    const tarn_string outputPrefix;
};

#endif
