// The files of a new script project, as "tarn-host new" writes them (new_command.cpp): each
// with its path in the project and its text, in which @NAME@ stands for the script's name and
// @NAME_UPPER@ for the name in capitals. The texts are the files of tools/tarn-host/new/template/,
// built into the program; they live as long as the program.
#ifndef TARN_HOST_NEW_PROJECT_TEMPLATE_H
#define TARN_HOST_NEW_PROJECT_TEMPLATE_H

#include <vector>

namespace tarn_host {

struct TemplateFile {
    const char* path; // relative, '/'-separated; may hold @NAME@
    const char* text;
};

const std::vector<TemplateFile>& projectTemplate();

} // namespace tarn_host

#endif
