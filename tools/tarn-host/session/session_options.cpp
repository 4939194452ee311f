/*
 * Registers --resources as a folder-completed text option that accepts an empty value and records
 * whether it was given.
 */
#include "session/session_options.h"

namespace tarn_host {

void addResourcesOption(OptionTable& table, std::string& resources, bool& given) {
    table
        .text("--resources", "DIR", Completion::Folder, resources,
              "the resource path given to the script (default: the module's folder)")
        .emptyAllowed()
        .given(given);
}

} // namespace tarn_host
