#include "run/exit_watch.h"

namespace tarn_host {

std::optional<int> watchRun() {
    return std::nullopt;
}

bool runWatched() {
    return false;
}

int finishRun(int status) {
    return status;
}

} // namespace tarn_host
