// Files and paths as tarn-host's subcommands use them: the folder of a path, the program's own
// folder, whether a path is a file, whether a file can be written, a temporary file.
// programFolder, canWrite and temporaryFile ask the operating system (files_posix.cpp,
// files_windows.cpp); the rest is plain C++. Text files are
// read and written a line at a time through text_file.h.
#ifndef TARN_HOST_COMMON_FILES_H
#define TARN_HOST_COMMON_FILES_H

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace tarn_host {

// The folder part of a path ("." when there is none, "/" for a file at the root; in the
// Windows build '\\' separates too, and "C:\\" is the folder of "C:\\x").
std::string folderOf(const std::string& path);

// The path made absolute, with links resolved (in the Windows build with '/' as its separator);
// the path as given when that fails.
std::string absolutePath(const std::string& path);

// Whether path names a regular file (links followed).
bool isRegularFile(const std::string& path);

// The path of the running program's file, absolute, as text to show (empty when it cannot be
// found); process/command_line.h has the wide path that starting it again on Windows takes.
std::string programFile();

// The folder of the running program ("." when it cannot be found).
std::string programFolder();

// The tarn-host that the user ran: the value of PROGRAM_VARIABLE when it is set and not empty,
// otherwise the running program (empty when neither is known). The Linux tarn-host sets the
// variable when it hands a command to its Windows build under Wine, so that what the Windows
// build prints to be run again names the program the user can run.
std::string commandProgram();

constexpr const char* PROGRAM_VARIABLE = "TARN_HOST_PROGRAM";

// Whether path can be written: an existing file that may be written, or a new one in a folder
// that may be written. When not, why says why ("folder 'F': " first when the folder is at
// fault).
bool canWrite(const std::string& path, std::string& why);

// A new temporary file open for reading and writing, removed when it is closed or the program
// ends, however it ends; null, with errno set, when none can be made. POSIX: std::tmpfile.
// Windows: a file in the user's temporary folder (std::tmpfile there makes its files at the
// root of the drive, which a user may not write), deleted when its last handle closes.
std::FILE* temporaryFile();

// Why option cannot write its file to path: it names one of the other files of the command
// (an input that writing would destroy, or an output that would overwrite it), each given as
// option and path; "-" when the option takes no "-". Empty when it can.
std::string sameFileProblem(const std::string& option, const std::string& path,
                            const std::vector<std::pair<std::string, std::string>>& others,
                            bool dashAllowed = false);

} // namespace tarn_host

#endif
