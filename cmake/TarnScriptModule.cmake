# tarn_add_script_module(<name> SOURCES <source>... [OUTPUT_DIRECTORY <dir>])
#
# Makes the module file of a panel script: <name>.so (no "lib" prefix), a MODULE library linked
# with the script base tarn::script_helper, whose only exported symbol is the factory
# load_tarn_client_script. The script's factory must be declared
#   extern "C" __attribute__((visibility("default"))) tarn_client_callback*
#   load_tarn_client_script(tarn_client_callback* host, const char* path)
# Everything else is compiled with hidden visibility, and the export list shipped with this
# package (tarn_script_module.map) hides whatever would still be visible, such as symbols of the
# static library. Unresolved symbols are an error at link time, not when the host loads the file.
#
# OUTPUT_DIRECTORY: where the module file is written; by default the current binary directory.
include_guard(GLOBAL)

function(tarn_add_script_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_DIRECTORY" "SOURCES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tarn_add_script_module(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "tarn_add_script_module(${name}): SOURCES is required")
  endif()
  if(NOT arg_OUTPUT_DIRECTORY)
    set(arg_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()

  add_library(${name} MODULE ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE tarn::script_helper)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON
    LIBRARY_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY})

  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT APPLE AND NOT WIN32)
    set(map ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tarn_script_module.map)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})
    target_link_options(${name} PRIVATE
      -Wl,--version-script=${map}
      -Wl,-z,defs
      -Wl,--gc-sections)
  endif()
endfunction()
