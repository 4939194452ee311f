/*
 * Turns the processes that containment ended into reason-line text: their count, then each
 * distinct name once, in the order first found.
 */
#include "process/process_containment.h"

#include <set>

namespace tarn_host {

std::string processesText(const std::vector<EndedProcess>& processes) {
    std::set<std::string> shownNames;
    std::string names;
    for (const EndedProcess& process : processes) {
        if (shownNames.insert(process.name).second) {
            names += (names.empty() ? "" : ", ") + process.name;
        }
    }
    // The count includes duplicate names: two "sleep" and one "sh" give "3 processes (sleep, sh)".
    return std::to_string(processes.size()) +
           (processes.size() == 1 ? " process (" : " processes (") + names + ")";
}

} // namespace tarn_host
