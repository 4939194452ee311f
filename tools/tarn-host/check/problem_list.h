// The problems the check host and the script driver note: each kind in a list that keeps its
// first entries only, so that a long run that breaks the same rule a million times does not
// grow the host's memory.
#ifndef TARN_HOST_CHECK_PROBLEM_LIST_H
#define TARN_HOST_CHECK_PROBLEM_LIST_H

#include <cstddef>
#include <string>
#include <vector>

namespace tarn_host {

constexpr size_t KEPT_PROBLEMS = 64;

inline void addProblem(std::vector<std::string>& list, std::string text) {
    if (list.size() < KEPT_PROBLEMS) {
        list.push_back(std::move(text));
    }
}

} // namespace tarn_host

#endif
