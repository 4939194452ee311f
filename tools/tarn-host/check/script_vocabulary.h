// ScriptVocabulary: what a script under check answers to, learnt from the script itself, so that
// the storms exercise any script's own buttons and messages and not only kovalin's. Control ids
// come from the layout files the script loaded ("PS"), read as the emulator reads them; message
// heads from the script's own replies to "_commands" and "_events" (protocol/message_list.h);
// and whole messages from a file the user gives (--messages FILE, one a line).
#ifndef TARN_HOST_CHECK_SCRIPT_VOCABULARY_H
#define TARN_HOST_CHECK_SCRIPT_VOCABULARY_H

#include <string>
#include <vector>

#include "check/checks.h"

namespace tarn_host {

struct ScriptVocabulary {
    std::vector<std::string> controlIds;   // of the panels the script loaded
    std::vector<std::string> messageHeads; // from "_commands" and "_events"
    std::vector<std::string> messages;     // whole messages, from --messages FILE
    std::string source;                    // where each part came from, for a reason line
};

// Creates one object of the context's module on a recording host, notes the layouts it loads,
// asks it "_commands" and "_events", and deletes it. Control ids and heads are kept at most
// MAX_WORDS each.
ScriptVocabulary learnVocabulary(const CheckContext& context);

constexpr size_t MAX_WORDS = 4096;

// The heads of the entries of a "_commands" or "_events" reply ("myParam" of
// "myParam=[value]", protocol/message_list.h), each once, in order, at most MAX_WORDS.
std::vector<std::string> headsOf(const std::string& reply);

} // namespace tarn_host

#endif
