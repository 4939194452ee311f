// A script with eight buttons that counts presses, built sound or with one fault that a Linux
// module would get away with and its DLL would not (RULES_FAULT_<name>, from CMakeLists.txt).
#include <tarn/tarn_script_helper.h>

#if defined(RULES_FAULT_runtime_header)
#include <stdio.h>
#endif

#if defined(RULES_FAULT_runtime_function)
// Declared by hand, as a script would to get past the missing header: the link finds it in
// the C library on Linux, and nowhere in a DLL without the C runtime.
extern "C" int snprintf(char* buffer, size_t size, const char* format, ...);
#endif

namespace {

#if defined(RULES_FAULT_global_object)
// A global object with a constructor and a destructor: nothing runs either in a DLL.
tarn_string lastPressed("none");
#endif

class rules_panel : public tarn_script_helper {
public:
    rules_panel(tarn_client_callback* host, const char* path) : tarn_script_helper(host, path) {
        (void)panelLoad(MAIN_PANEL, "rules_panel.tarn_ui", tarn_string());
    }

protected:
    void onControlEvent(tarn_control_event& event) override {
        ++presses_;
#if defined(RULES_FAULT_runtime_header) || defined(RULES_FAULT_runtime_function)
        char text[16];
        snprintf(text, sizeof text, "%d", presses_);
        textSet("text", text, MAIN_PANEL, event.id());
#elif defined(RULES_FAULT_global_object)
        lastPressed = event.id();
        textSet("text", lastPressed, MAIN_PANEL, event.id());
#elif defined(RULES_FAULT_floating_point)
        share_ = share_ * 0.5 + presses_ * 0.5;
        textSet("text", tarn_string("%1").arg(static_cast<int32_t>(share_), ' ', 0, 10), MAIN_PANEL,
                event.id());
#else
        textSet("text", tarn_string("%1").arg(presses_, ' ', 0, 10), MAIN_PANEL, event.id());
#endif
    }
    int32_t onStateReport(tarn_state_report&) override {
        return 0;
    }
    tarn_string onScriptMessage(tarn_script_message&) override {
        return tarn_string();
    }
    void onTimer(int32_t timerId) override {
        timerEnd(timerId);
    }

private:
    int32_t presses_ = 0;
#if defined(RULES_FAULT_floating_point)
    double share_ = 0;
#endif
};

} // namespace

extern "C" TARN_SCRIPT_EXPORT tarn_client_callback* TARN_CDECL
load_tarn_client_script(tarn_client_callback* host, const char* path) {
    return new rules_panel(host, path);
}
