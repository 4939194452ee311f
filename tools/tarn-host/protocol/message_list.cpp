/*
 * Reads a script's self-description reply: entries are cut at line ends and commas, trimmed, and
 * kept in their first order without repeats.
 */
#include "protocol/message_list.h"

#include <unordered_set>

namespace tarn_host {

namespace {

constexpr const char* BLANKS = " \t\r";

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(BLANKS);
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(BLANKS) - first + 1);
}

} // namespace

// Example "a=1, b\n a=1": the entries are "a=1" and "b". The repeat is dropped by seen, and an
// empty entry (",,") is skipped.
std::vector<std::string> listedEntries(const std::string& reply) {
    std::vector<std::string> entries;
    std::unordered_set<std::string> seen;
    size_t start = 0;
    while (start < reply.size()) {
        size_t end = reply.find_first_of("\n,", start);
        if (end == std::string::npos) {
            end = reply.size();
        }
        std::string entry = trimmed(reply.substr(start, end - start));
        if (!entry.empty() && seen.insert(entry).second) {
            entries.push_back(std::move(entry));
        }
        start = end + 1;
    }
    return entries;
}

std::string entryHead(const std::string& entry) {
    // With no '=', find gives npos and substr takes the whole entry.
    return trimmed(entry.substr(0, entry.find('=')));
}

} // namespace tarn_host
