// The lists a script gives of itself in reply to the script messages "_commands" (the messages
// it takes) and "_events" (the events it sends): entries such as "myParam=[value]", separated
// by line ends or commas. check sends the heads of the entries to any script; serve's page
// offers the entries as examples; both read a reply with listedEntries.
#ifndef TARN_HOST_PROTOCOL_MESSAGE_LIST_H
#define TARN_HOST_PROTOCOL_MESSAGE_LIST_H

#include <string>
#include <vector>

namespace tarn_host {

// The entries of such a reply, in order: each trimmed of the blanks around it (spaces, tabs,
// carriage returns), empty ones left out, each once.
std::vector<std::string> listedEntries(const std::string& reply);

// The head of an entry, "myParam" of "myParam=[value]": what comes before its first "=",
// trimmed; the whole entry when it has none.
std::string entryHead(const std::string& entry);

} // namespace tarn_host

#endif
