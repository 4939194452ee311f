# Writes the C++ source of the project template that "tarn-host new" writes out: every file
# under TEMPLATE as its path and its bytes (new/project_template.h).
#   cmake -DTEMPLATE=DIR -DOUTPUT=FILE.cpp -P embed_files.cmake
foreach(variable TEMPLATE OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "embed_files.cmake: ${variable} is not set")
  endif()
endforeach()

file(GLOB_RECURSE files RELATIVE ${TEMPLATE} LIST_DIRECTORIES false ${TEMPLATE}/*)
# The template's own .clang-format (its sources are no C++ until written out) stays behind.
list(REMOVE_ITEM files .clang-format)
list(SORT files)
set(texts "")
set(entries "")
set(index 0)
foreach(file ${files})
  file(READ "${TEMPLATE}/${file}" hex HEX)
  string(REGEX REPLACE "(................................)" "\\1\n" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " bytes "${hex}")
  string(REGEX REPLACE " \n" "\n    " bytes "${bytes}")
  string(APPEND texts "const char FILE_${index}[] = {\n    ${bytes}0x00};\n")
  string(APPEND entries "    {\"${file}\", FILE_${index}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(text "// Written by the build from tools/tarn-host/new/template/ (new/embed_files.cmake): edit
// those files, not this.
#include \"new/project_template.h\"

namespace tarn_host {

namespace {
${texts}} // namespace

const std::vector<TemplateFile>& projectTemplate() {
    static const std::vector<TemplateFile> files = {
${entries}    };
    return files;
}

} // namespace tarn_host
")
# Rewritten only when it changes, so that nothing is rebuilt for an unchanged file.
include(${CMAKE_CURRENT_LIST_DIR}/../write_if_changed.cmake)
tarn_write_if_changed("${OUTPUT}" "${text}")
