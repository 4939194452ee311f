// The command line that runs one failed check again, alone and with the same seed:
//   /path/of/tarn-host check --module PATH --only NAME --seed N
// printed under every check that did not pass, written into the reports, and meant to be
// pasted into a shell as it is (with --in-process added, under a debugger). It names the
// tarn-host that ran the check by its path (common/files.h, commandProgram: under Wine the Linux
// tarn-host that handed the command over), so that it runs where that program's folder is not
// on PATH; plain "tarn-host" when the path cannot be found. Arguments that a shell would split
// or expand are quoted for a POSIX shell.
#ifndef TARN_HOST_REPORT_RERUN_LINE_H
#define TARN_HOST_REPORT_RERUN_LINE_H

#include <cstdint>
#include <string>
#include <string_view>

namespace tarn_host {

std::string rerunCheckLine(const std::string& module, const std::string& check, uint64_t seed);

// The argument as one word of a POSIX shell: as it is when it holds only characters no shell
// treats specially, otherwise between single quotes (a quote in it as '\'').
std::string shellWord(std::string_view argument);

} // namespace tarn_host

#endif
