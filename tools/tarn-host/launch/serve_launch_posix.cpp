// tarn-host-serve in tarn-host's place on Linux: the same process, by execv.
#include "launch/serve_launch.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/exit_status.h"
#include "common/files.h"

namespace tarn_host {

int startServeProgram(const std::string& program, const std::vector<std::string>& args) {
    // execv takes non-const pointers in a null-terminated array, with the program path as argv[0].
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    setenv(HOST_FOLDER_VARIABLE, programFolder().c_str(), 1);
    // Flushed first because execv replaces the process image, and unwritten buffers would be lost.
    std::fflush(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv failed; errno still holds its cause.
    std::fprintf(stderr, "tarn-host serve: cannot start %s: %s\n", program.c_str(),
                 std::strerror(errno));
    return EXIT_USAGE;
}

} // namespace tarn_host
