// Fuzz target: script messages (kind 3) delivered into a kovalin panel made by the module's
// factory. The input is a sequence of NUL-separated texts: the first is the resource path the
// panel is made with (its start-up commands are checked whole), the others are messages
// delivered to the panel in turn (an empty piece is delivered as a null text and as the empty
// text). Every reply must be exactly what the panel's parameter rules give for the messages so far
// (a model that tracks myParam and the instance), arrive as a fresh NUL-terminated buffer only when
// it is not empty, and be released through kind 5; no message may send a command to the host.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "tarn_client_callback.h"

extern "C" tarn_client_callback* load_tarn_client_script(tarn_client_callback* host,
                                                         const char* path);

namespace {

// The panel's parameter rules, over the parse model.
class PanelModel {
public:
    std::string answer(const std::string& text) {
        const fuzz::ParseModel message = fuzz::parseModel(text);
        const std::string& head = message.head;
        const std::string& value = message.value;
        if (head == "return") {
            if (value == "all" || value == "myParam") {
                return "myParam=" + myParam_;
            }
            return "";
        }
        if (head == "instance" && value != instance_) {
            instance_ = value;
            return "";
        }
        if (head == "myParam") {
            myParam_ = value;
            return "";
        }
        if (head == "_events") {
            return "notify=*";
        }
        if (head == "_commands") {
            return "myParam=[value]";
        }
        return "";
    }

private:
    std::string myParam_;
    std::string instance_;
};

void deliverMessage(tarn_client_callback* panel, fuzz::Host& host, PanelModel& model,
                    const char* text) {
    const std::string shownText = text != nullptr ? fuzz::shown(text) : "<null>";
    const std::string expected = model.answer(text != nullptr ? text : "");
    const size_t commandsBefore = host.commands.size();
    char* reply = panel->deliver(const_cast<char*>(text), KIND_SCRIPT_MESSAGE);
    FUZZ_CHECK(host.commands.size() == commandsBefore,
               "a script message sent a command: " + shownText);
    if (expected.empty()) {
        FUZZ_CHECK(reply == nullptr, "an empty reply arrived as a buffer for " + shownText);
        return;
    }
    FUZZ_CHECK(reply != nullptr,
               "no reply for " + shownText + ", expected " + fuzz::shown(expected));
    FUZZ_CHECK(std::strlen(reply) == expected.size() && expected == reply,
               "reply " + fuzz::shown(reply) + " for " + shownText + ", expected " +
                   fuzz::shown(expected));
    FUZZ_CHECK(panel->deliver(reply, KIND_RELEASE) == nullptr, "release gave a result");
}

// What a panel sends while it is made: the layout load, 112 labels, the registration, the query.
std::vector<std::string> startupCommands(const std::string& path) {
    std::vector<std::string> commands;
    commands.push_back("PS '1' '" + (path.empty() ? "" : path + "/") + "kovalin.tarn_ui'");
    for (int i = 1; i <= 64; ++i) {
        const std::string label = (i < 10 ? "0" : "") + std::to_string(i);
        commands.push_back("TP 'text=" + label + "' '1' 'Out_" + label + "'");
    }
    for (int i = 101; i <= 148; ++i) {
        const std::string label = std::to_string(i);
        commands.push_back("TP 'text=" + label + "' '1' 'In_" + label + "'");
    }
    commands.push_back("GR 675 1 148");
    commands.push_back("GP 675 1 148");
    return commands;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::keepReportChannel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first text is the resource path; the start-up commands must be exactly the panel's.
    fuzz::Reader input(data, size);
    const std::string path = input.text();
    fuzz::Host host;
    tarn_client_callback* panel = load_tarn_client_script(&host, path.c_str());
    FUZZ_CHECK(panel != nullptr, "the factory gave no panel");
    FUZZ_CHECK(host.commands == startupCommands(path),
               "start-up commands for the path " + fuzz::shown(path));
    host.commands.clear();

    PanelModel model;
    while (!input.empty()) {
        const std::string text = input.text();
        if (text.empty()) {
            deliverMessage(panel, host, model, nullptr);
        }
        deliverMessage(panel, host, model, text.c_str());
    }

    delete panel;
    FUZZ_CHECK(host.commands == std::vector<std::string>({"GU 675", "AS"}), "closing commands");
    FUZZ_CHECK(host.outstanding() == 0, "host replies never handed back");
    return 0;
}
