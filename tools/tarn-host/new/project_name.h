// The name of a new script project, which becomes its class, its module file (NAME.so,
// NAME.dll), its CMake target and its header guard: a C++ identifier that is not a keyword and
// not reserved to the implementation.
#ifndef TARN_HOST_NEW_PROJECT_NAME_H
#define TARN_HOST_NEW_PROJECT_NAME_H

#include <string>

namespace tarn_host {

// Why name cannot name a script ("'x-y' is not a C++ identifier: ..."); empty when it can.
std::string projectNameProblem(const std::string& name);

} // namespace tarn_host

#endif
