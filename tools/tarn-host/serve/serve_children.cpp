/*
 * The one answer a serve child reports on either platform: for Commands the script's "_commands"
 * reply, otherwise the script's description filled into a coverage record and written as its line.
 */
#include "serve/serve_children.h"

#include "coverage/record_json.h"
#include "coverage/script_description.h"
#include "serve/script_examples.h"

namespace tarn_host {

std::string answerOf(ScriptQuestion question, ScriptModule& module, const std::string& resources) {
    if (question == ScriptQuestion::Commands) {
        return commandsReply(module, resources);
    }
    CoverageRecord record;
    describeScript(module, resources, record);
    return recordLine(record);
}

} // namespace tarn_host
