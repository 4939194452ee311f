# The SDK's example script alarm_panel built in the tree, beside kovalin's module with its
# layout (alarm_panel.so, or alarm_panel.dll in the Windows builds), for the scenario of several
# instances (examples/kovalin/instances.scenario), which makes an instance of it. Its sources
# include the installed header <tarn/tarn_script_helper.h>; here that header is the tree's own.
include_guard(GLOBAL)
include(${PROJECT_SOURCE_DIR}/cmake/TarnScriptModule.cmake)
set(example_include ${CMAKE_BINARY_DIR}/example-include)
file(MAKE_DIRECTORY ${example_include}/tarn)
file(WRITE ${example_include}/tarn/tarn_script_helper.h
  "#include \"${PROJECT_SOURCE_DIR}/boundary/tarn_script_helper.h\"\n")
tarn_add_script_module(alarm_panel
  SOURCES ${PROJECT_SOURCE_DIR}/examples/alarm_panel/alarm_panel.cpp
    ${PROJECT_SOURCE_DIR}/examples/alarm_panel/alarm_panel_factory.cpp
  OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  DESCRIPTION "alarm_panel example script, built in the tree for tarn-host's tests")
target_include_directories(alarm_panel PRIVATE ${example_include})
configure_file(${PROJECT_SOURCE_DIR}/examples/alarm_panel/alarm_panel.tarn_ui
  ${CMAKE_BINARY_DIR}/alarm_panel.tarn_ui COPYONLY)
