// The options that the commands of a session (run and serve) share, declared once for both of
// their tables (options/option_table.h).
#ifndef TARN_HOST_SESSION_SESSION_OPTIONS_H
#define TARN_HOST_SESSION_SESSION_OPTIONS_H

#include <string>

#include "options/option_table.h"

namespace tarn_host {

// "--resources DIR", the resource path given to the script, into resources; given is set when
// the option is, since without it the path is the module's folder (SessionModules). An empty
// path is a path like any other: the script then names its files without a folder.
void addResourcesOption(OptionTable& table, std::string& resources, bool& given);

} // namespace tarn_host

#endif
