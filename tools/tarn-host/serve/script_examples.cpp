#include "serve/script_examples.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>

#include "common/text_util.h"
#include "emulator/emulated_host.h"
#include "emulator/traffic.h"
#include "serve/serve_children.h"
#include "protocol/message_list.h"

namespace tarn_host {

namespace {

// The most of a reply read from the child, in bytes.
constexpr size_t LONGEST_READ = 64 * 1024;

// Whether text is UTF-8 without a character that is shown escaped (a control character, a
// bidirectional override): an example is put in a field as it is, so it must hold nothing else.
bool plainText(const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        const std::optional<uint32_t> c = decodeUtf8(text, at);
        if (!c || isEscapedCharacter(*c)) {
            return false;
        }
    }
    return true;
}

void addOnce(std::vector<std::string>& list, const std::string& word) {
    if (!word.empty() && plainText(word) && list.size() < MAX_EXAMPLES &&
        std::find(list.begin(), list.end(), word) == list.end()) {
        list.push_back(word);
    }
}

} // namespace

std::string commandsReply(ScriptModule& module, const std::string& resources) {
    Traffic traffic;
    EmulatedHost host(traffic);
    std::string reply;
    if (host.create(module, resources)) {
        reply = host.message("_commands").value_or(std::string());
    }
    return reply.substr(0, LONGEST_READ);
}

std::vector<std::string> commandEntries(const std::string& reply) {
    std::vector<std::string> entries;
    for (const std::string& entry : listedEntries(reply)) {
        if (entry.size() <= LONGEST_EXAMPLE) {
            addOnce(entries, entry);
        }
    }
    return entries;
}

std::vector<std::string> askCommands(ScriptModule& module, const std::string& resources,
                                     std::chrono::milliseconds limit) {
    // What this process has buffered is written now, not a second time by a child that exits.
    std::cout.flush();
    std::fflush(nullptr);
    const ChildEnd end = askInChild(ScriptQuestion::Commands, module, resources, limit);
    if (end.timedOut || end.records.empty()) {
        return {};
    }
    return commandEntries(end.records.front());
}

nlohmann::json examplesJson(const std::map<std::string, Panel>& panels,
                            const std::vector<std::string>& messages) {
    std::vector<std::string> buttons;
    std::vector<std::string> others;
    for (const auto& [id, panel] : panels) {
        for (const Control& control : panel.layout().controls) {
            addOnce(control.type == "button" ? buttons : others, control.id);
        }
    }
    std::vector<std::string> controls = buttons;
    for (const std::string& id : others) {
        addOnce(controls, id);
    }
    return {{"press", controls.empty() ? std::string() : controls.front()},
            {"controls", controls},
            {"messages", messages}};
}

} // namespace tarn_host
