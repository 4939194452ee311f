// Script examples: what the page of tarn-host serve offers as examples (placeholders and chips)
// for the script it serves, taken from that script, so that the page of any script suggests the
// script's own controls and messages.
//
// The controls come from the panels the script loaded: the ids, a button's first. The messages
// come from the script's reply to "_commands", its list of the messages it takes
// (protocol/message_list.h). The script that answers it is one of its own, created in a child
// process (process/isolation.h) on a host whose traffic is shown nowhere (its standard output
// and error go nowhere either), so that asking changes nothing of the session and a script that
// crashes or hangs on it harms nothing: serve then offers neutral examples.
#ifndef TARN_HOST_SERVE_SCRIPT_EXAMPLES_H
#define TARN_HOST_SERVE_SCRIPT_EXAMPLES_H

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "module/script_module.h"
#include "emulator/panel.h"

namespace tarn_host {

// Examples of each kind the page is given at most.
constexpr size_t MAX_EXAMPLES = 8;
// The longest example taken, in bytes; a longer entry is left out.
constexpr size_t LONGEST_EXAMPLE = 80;

// The entries of a "_commands" reply (protocol/message_list.h), at most MAX_EXAMPLES; entries
// longer than LONGEST_EXAMPLE and entries that are no UTF-8 or hold a character shown escaped
// (common/text_util.h) are left out. Control ids are taken by the same rule.
std::vector<std::string> commandEntries(const std::string& reply);

// Creates a script of module (resources given to its factory) in a child process, asks it
// "_commands" and gives the entries of its reply; none when the factory gives no script, the
// script gives no reply, or the child does not answer within limit (it is then killed, with
// whatever it started in its process group).
std::vector<std::string> askCommands(ScriptModule& module, const std::string& resources,
                                     std::chrono::milliseconds limit);

// The examples as the page takes them:
//   {"press": the first button's id (else the first control's, else ""),
//    "controls": control ids (buttons first), "messages": messages}
nlohmann::json examplesJson(const std::map<std::string, Panel>& panels,
                            const std::vector<std::string>& messages);

} // namespace tarn_host

#endif
