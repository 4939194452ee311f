# Compile rules for the component's own code (strings, boundary, commands, panels, platform):
# no exceptions, no RTTI, hidden visibility, and no C++ library at link time.
add_library(tarn_component_interface INTERFACE)
target_include_directories(tarn_component_interface INTERFACE
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/strings>
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/boundary>
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/platform>)
target_compile_options(tarn_component_interface INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fvisibility=hidden -fvisibility-inlines-hidden -fno-threadsafe-statics>)

# tarn_component_objects(NAME SOURCES...): an object library of component code.
function(tarn_component_objects name)
  add_library(${name} OBJECT ${ARGN})
  target_link_libraries(${name} PUBLIC tarn_component_interface)
endfunction()
