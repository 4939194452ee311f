# The script SDK: what `cmake --install` puts under the prefix so that further panel scripts can
# be written on tarn_script_helper outside this tree.
#
#   <prefix>/include/tarn/                  the public headers, flat (a script includes
#                                           <tarn/tarn_script_helper.h> and nothing else)
#   <prefix>/lib/libtarn_script_helper.a    the base, the commands, the string toolkit and the
#                                           platform layer
#   <prefix>/lib/cmake/tarn_script_helper/  the package: find_package(tarn_script_helper CONFIG)
#                                           gives tarn::script_helper and tarn_add_script_module()
#
# The SDK carries the version of the base library itself (the one in its signature marker),
# not the version of the kovalin module that this tree also builds.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TARN_SDK_VERSION 4.8.6.0)
set(TARN_SDK_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tarn_script_helper)
set(TARN_SDK_HEADER_DIR ${CMAKE_INSTALL_INCLUDEDIR}/tarn)
get_filename_component(tarn_sdk_root ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)

# Public headers: the boundary (callback interface, kinds, records, views, the script base) and
# the string toolkit. They include one another with quoted bare names, which resolve next to the
# including file once they sit together in include/tarn/. The platform layer stays internal.
file(GLOB tarn_sdk_headers CONFIGURE_DEPENDS
  ${tarn_sdk_root}/boundary/*.h
  ${tarn_sdk_root}/strings/*.h)
list(SORT tarn_sdk_headers)

# Every project header that a public header includes must itself be public, or an installed
# script would not compile. Checked here so that a stray include fails the configure step.
set(tarn_sdk_header_names "")
foreach(header ${tarn_sdk_headers})
  get_filename_component(name ${header} NAME)
  list(APPEND tarn_sdk_header_names ${name})
endforeach()
foreach(header ${tarn_sdk_headers})
  file(STRINGS ${header} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" included "${line}")
    if(NOT included IN_LIST tarn_sdk_header_names)
      message(FATAL_ERROR "SDK: public header ${header} includes \"${included}\", "
                          "which is not installed with the SDK")
    endif()
  endforeach()
endforeach()

# The installed target: tarn::script_helper, with the include directory of the prefix and the
# component's compile rules (tarn_component_interface, exported beside it as
# tarn::component_interface; its source include directories are build-tree only).
target_include_directories(tarn_script_helper INTERFACE
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set_target_properties(tarn_script_helper PROPERTIES EXPORT_NAME script_helper)
set_target_properties(tarn_component_interface PROPERTIES EXPORT_NAME component_interface)

install(TARGETS tarn_script_helper tarn_component_interface
  EXPORT tarn_script_helperTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT sdk)
install(FILES ${tarn_sdk_headers} DESTINATION ${TARN_SDK_HEADER_DIR} COMPONENT sdk)
install(EXPORT tarn_script_helperTargets
  NAMESPACE tarn::
  FILE tarn_script_helperTargets.cmake
  DESTINATION ${TARN_SDK_PACKAGE_DIR}
  COMPONENT sdk)

configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/tarn_script_helperConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/sdk/tarn_script_helperConfig.cmake
  INSTALL_DESTINATION ${TARN_SDK_PACKAGE_DIR}
  NO_SET_AND_CHECK_MACRO)
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/sdk/tarn_script_helperConfigVersion.cmake
  VERSION ${TARN_SDK_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/sdk/tarn_script_helperConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/sdk/tarn_script_helperConfigVersion.cmake
  ${CMAKE_CURRENT_LIST_DIR}/TarnScriptModule.cmake
  ${CMAKE_CURRENT_LIST_DIR}/tarn_script_module.map
  DESTINATION ${TARN_SDK_PACKAGE_DIR}
  COMPONENT sdk)
