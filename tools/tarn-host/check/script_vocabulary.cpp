/*
 * Learns a script's vocabulary by running one object of it on a recording CheckHost. Its replies
 * to "_commands" and "_events" give message heads. The "PS" commands it sent name layout files,
 * whose controls give control ids. readMessagesFile reads the user's whole messages, one a line.
 * addOnce keeps the id and head lists free of empty strings and repeats, and within MAX_WORDS.
 */
#include "check/script_vocabulary.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "check/check_host.h"
#include "check/notifications.h"
#include "check/script_driver.h"
#include "protocol/command_parser.h"
#include "protocol/message_list.h"
#include "common/text_file.h"
#include "emulator/layout.h"

namespace tarn_host {

namespace {

void addOnce(std::vector<std::string>& words, const std::string& word) {
    // A linear search, so each add costs up to MAX_WORDS compares.
    if (!word.empty() && words.size() < MAX_WORDS &&
        std::find(words.begin(), words.end(), word) == words.end()) {
        words.push_back(word);
    }
}

} // namespace

bool readMessagesFile(const std::string& path, std::vector<std::string>& messages,
                      std::string& error) {
    std::string why;
    std::unique_ptr<TextFileReader> file = TextFileReader::open(path, why);
    std::string line;
    // A failed open leaves file null; the loop then does not run, and the check below reports why.
    while (file && file->next(line)) {
        // The CR of a CRLF line end is dropped, so a file reads the same with either line end.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Lines starting with '#' are comments. Lines past MAX_WORDS are dropped without error,
        // and repeated lines are kept.
        if (!line.empty() && line[0] != '#' && messages.size() < MAX_WORDS) {
            messages.push_back(line);
        }
    }
    // A read error fails the call even when some lines were taken; messages keeps those lines.
    if (!file || !file->error().empty()) {
        error = "cannot read the messages '" + path + "': " + (file ? file->error() : why);
        return false;
    }
    if (messages.empty()) {
        error = "the messages '" + path + "' hold no message (one a line)";
        return false;
    }
    return true;
}

std::vector<std::string> headsOf(const std::string& reply) {
    std::vector<std::string> heads;
    for (const std::string& entry : listedEntries(reply)) {
        addOnce(heads, entryHead(entry));
    }
    return heads;
}

ScriptVocabulary learnVocabulary(const CheckContext& context) {
    ScriptVocabulary vocabulary;
    vocabulary.messages = context.messages;
    CheckHost host;
    {
        ScriptDriver script(*context.module, &host);
        if (!script.create(context.resourcePath.c_str())) {
            // When the factory returns null, the vocabulary holds only the --messages part, and
            // its source stays empty.
            return vocabulary;
        }
        for (const char* ask : {"_commands", "_events"}) {
            std::optional<std::string> reply;
            script.send(scriptMessage(ask), &reply);
            if (reply) {
                for (const std::string& head : headsOf(*reply)) {
                    addOnce(vocabulary.messageHeads, head);
                }
            }
        }
        script.destroy();
    }
    size_t layouts = 0;
    for (const CheckHost::Command& command : host.commands()) {
        ParsedCommand parsed = parseCommand(command.text);
        // Only "PS" commands that parse count, and a layout that does not load is skipped without
        // error.
        if (!parsed.ok() || parsed.word != CommandWord::PS) {
            continue;
        }
        std::string error;
        std::optional<Layout> layout = loadLayout(parsed.file, error);
        if (!layout) {
            continue;
        }
        ++layouts;
        for (const Control& control : layout->controls) {
            addOnce(vocabulary.controlIds, control.id);
        }
    }
    vocabulary.source =
        std::to_string(vocabulary.controlIds.size()) + " control ids of " +
        std::to_string(layouts) + " layout" + (layouts == 1 ? "" : "s") + " the script loaded, " +
        std::to_string(vocabulary.messageHeads.size()) +
        " message heads of its \"_commands\" and \"_events\"" +
        (vocabulary.messages.empty()
             ? std::string()
             : ", " + std::to_string(vocabulary.messages.size()) + " messages of --messages");
    return vocabulary;
}

} // namespace tarn_host
