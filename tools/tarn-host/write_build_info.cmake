# Writes build_info.cpp, what "tarn-host --version" says of the build beside the version: the
# commit of the sources (with "+changes" when the tree differs from it), the build type and the
# compiler. Run at every build, so the commit is never that of an earlier build; the file is
# rewritten only when the text changes.
#   cmake -DOUTPUT=FILE -DSOURCE_DIR=DIR -DBUILD_TYPE=T -DCOMPILER="ID VERSION" -P write_build_info.cmake
set(commit "")
find_program(git_program git)
if(git_program AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND ${git_program} -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed)
    set(commit "")
  else()
    execute_process(COMMAND ${git_program} -C "${SOURCE_DIR}" status --porcelain
      --untracked-files=no OUTPUT_VARIABLE changes ERROR_QUIET)
    if(changes)
      string(APPEND commit "+changes")
    endif()
  endif()
endif()
if(NOT commit)
  set(commit "unknown")
endif()
if(NOT BUILD_TYPE)
  set(BUILD_TYPE "no build type")
endif()
set(info "commit ${commit}, ${BUILD_TYPE}, ${COMPILER}")
set(text "// Written by the build (tools/tarn-host/write_build_info.cmake).
namespace tarn_host {
extern const char* const BUILD_INFO;
const char* const BUILD_INFO = \"${info}\";
} // namespace tarn_host
")
# Rewritten only when it changes, so that nothing is rebuilt for an unchanged file.
include(${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake)
tarn_write_if_changed("${OUTPUT}" "${text}")
