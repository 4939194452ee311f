// The exit statuses of tarn-host and of each of its subcommands, the one copy of them: 0 all
// well, 1 a check failed (an expectation, a transcript comparison, the host contract, a check of
// the validator), 2 a usage, load or scenario error.
#ifndef TARN_HOST_COMMON_EXIT_STATUS_H
#define TARN_HOST_COMMON_EXIT_STATUS_H

namespace tarn_host {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

} // namespace tarn_host

#endif
