# Writes a C++ file that defines a text constant holding a file's bytes, so that a program can
# carry a file that is also shipped beside it (run/demo_scenario.h).
#   cmake -DINPUT=FILE -DOUTPUT=FILE.cpp -DHEADER=run/x.h -DNAME=CONSTANT -DSOURCE=shown/path -P embed_text.cmake
foreach(variable INPUT OUTPUT HEADER NAME SOURCE)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "embed_text.cmake: ${variable} is not set")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
# Sixteen bytes a line, each as 0xNN.
string(REGEX REPLACE "(................................)" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " bytes "${hex}")
string(REGEX REPLACE " \n" "\n    " bytes "${bytes}")

set(text "// Written by the build from ${SOURCE} (run/embed_text.cmake): edit that file, not this.
#include \"${HEADER}\"

namespace tarn_host {

namespace {
const char TEXT[] = {
    ${bytes}0x00};
} // namespace

const char* const ${NAME} = TEXT;

} // namespace tarn_host
")
# Rewritten only when it changes, so that nothing is rebuilt for an unchanged file.
include(${CMAKE_CURRENT_LIST_DIR}/../write_if_changed.cmake)
tarn_write_if_changed("${OUTPUT}" "${text}")
