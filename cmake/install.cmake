# The script SDK: what `cmake --install` puts under the prefix so that further panel scripts can
# be written on tarn_script_helper outside this tree, built as Linux modules and, with the
# Windows toolchains shipped beside the package, as Windows DLLs.
#
#   <prefix>/include/tarn/                  the public headers, flat (a script includes
#                                           <tarn/tarn_script_helper.h> and nothing else)
#   <prefix>/lib/libtarn_script_helper.a    the base, the commands, the string toolkit and the
#                                           platform layer, for Linux
#   <prefix>/lib/windows-x86/tarn_script_helper.lib
#   <prefix>/lib/windows-x64/tarn_script_helper.lib
#                                           the same for Windows (COFF archives, MSVC object
#                                           model), when built (cmake/windows-libraries.cmake)
#   <prefix>/lib/cmake/tarn_script_helper/  the package: find_package(tarn_script_helper CONFIG)
#                                           gives tarn::script_helper, for the platform and
#                                           machine being built for, and tarn_add_script_module();
#                                           the toolchain files windows-x86.cmake, windows-x64.cmake
#   <prefix>/bin/tarn-host                  the host emulator and contract validator
#   <prefix>/libexec/tarn-host/tarn-host-serve
#                                           its serve, which bin/tarn-host starts; the one part
#                                           built on an HTTP stack (Boost.Beast, built in)
#                                           (tools/tarn-host/launch/serve_launch.h)
#   <prefix>/libexec/tarn-host/tarn_capture.so
#                                           the capture module for .so scripts, which
#                                           "bin/tarn-host capture wrap" finds there
#   <prefix>/libexec/tarn-host/windows-x86/tarn-host.exe
#   <prefix>/libexec/tarn-host/windows-x64/tarn-host.exe
#                                           its Windows builds, to which bin/tarn-host hands
#                                           DLLs under Wine (tools/tarn-host/launch/wine_launch.h),
#                                           each with tarn-host-serve.exe beside it
#   <prefix>/libexec/tarn-host/windows-x86/tarn_capture.dll
#   <prefix>/libexec/tarn-host/windows-x64/tarn_capture.dll
#                                           the capture module for DLLs of each machine, which
#                                           "bin/tarn-host capture wrap" finds there
#
# The files belong to install components, one per archive that cpack makes
# (cmake/package.cmake): linux (all of the above), windows_x86 and windows_x64 (the headers,
# the package with that machine's toolchain file, that machine's library, and its tarn-host.exe
# and tarn-host-serve.exe in bin/, and that machine's capture module as bin/tarn_capture.dll,
# beside them), deploy_x86 and deploy_x64 (kovalin's deployment bundles). A plain
# `cmake --install` installs linux alone, which is the whole list above.
#
# The SDK carries the version of the base library itself (the one in its signature marker),
# not the version of the kovalin module that this tree also builds.

# A build for Windows only makes the libraries that the Linux build installs.
if(WIN32)
  return()
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
include(${CMAKE_CURRENT_LIST_DIR}/windows-libraries.cmake)

set(TARN_SDK_VERSION 4.8.6.0)
set(TARN_SDK_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tarn_script_helper)
set(TARN_SDK_HEADER_DIR ${CMAKE_INSTALL_INCLUDEDIR}/tarn)
set(TARN_SDK_COMPONENTS linux)
foreach(arch ${TARN_SDK_WINDOWS_ARCHES})
  list(APPEND TARN_SDK_COMPONENTS windows_${arch})
endforeach()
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

# The installed Linux target: tarn::script_helper, with the include directory of the prefix and
# the component's compile rules (tarn_component_interface, exported beside it as
# tarn::component_interface; its source include directories are build-tree only).
target_include_directories(tarn_script_helper INTERFACE
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set_target_properties(tarn_script_helper PROPERTIES EXPORT_NAME script_helper)
set_target_properties(tarn_component_interface PROPERTIES EXPORT_NAME component_interface)

install(TARGETS tarn_script_helper tarn_component_interface
  EXPORT tarn_script_helperTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT linux)
install(EXPORT tarn_script_helperTargets
  NAMESPACE tarn::
  FILE tarn_script_helperTargets.cmake
  DESTINATION ${TARN_SDK_PACKAGE_DIR}
  COMPONENT linux)

# The Windows libraries, each in a folder of its own.
foreach(arch ${TARN_SDK_WINDOWS_ARCHES})
  install(FILES ${TARN_SDK_WINDOWS_LIBRARY_${arch}}
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/windows-${arch}
    COMPONENT linux)
  install(FILES ${TARN_SDK_WINDOWS_LIBRARY_${arch}}
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/windows-${arch}
    COMPONENT windows_${arch} EXCLUDE_FROM_ALL)
endforeach()

# The package files. The version file does not judge the machine (the install holds libraries
# for more than one): the package file picks the library and says when none fits.
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/tarn_script_helperConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/sdk/tarn_script_helperConfig.cmake
  INSTALL_DESTINATION ${TARN_SDK_PACKAGE_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR
  NO_SET_AND_CHECK_MACRO)
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/sdk/tarn_script_helperConfigVersion.cmake
  VERSION ${TARN_SDK_VERSION}
  COMPATIBILITY SameMajorVersion
  ARCH_INDEPENDENT)

# Headers and package files go into every component. The Windows components are installed
# only when asked for by name (cpack does for the zips): a plain `cmake --install` installs the
# linux component alone, which holds everything a Linux machine uses.
foreach(component ${TARN_SDK_COMPONENTS})
  set(only_by_name "")
  if(NOT component STREQUAL "linux")
    set(only_by_name EXCLUDE_FROM_ALL)
  endif()
  install(FILES ${tarn_sdk_headers} DESTINATION ${TARN_SDK_HEADER_DIR} COMPONENT ${component}
          ${only_by_name})
  install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/sdk/tarn_script_helperConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/sdk/tarn_script_helperConfigVersion.cmake
    ${CMAKE_CURRENT_LIST_DIR}/tarn_script_helperWindows.cmake
    ${CMAKE_CURRENT_LIST_DIR}/TarnScriptModule.cmake
    ${CMAKE_CURRENT_LIST_DIR}/TarnScriptTests.cmake
    ${CMAKE_CURRENT_LIST_DIR}/TarnScriptCoverage.cmake
    ${CMAKE_CURRENT_LIST_DIR}/TarnScriptCoverageReport.cmake
    ${CMAKE_CURRENT_LIST_DIR}/TarnScriptModuleRules.cmake
    ${CMAKE_CURRENT_LIST_DIR}/tarn_script_imports.txt
    ${CMAKE_CURRENT_LIST_DIR}/tarn_script_module.map
    ${CMAKE_CURRENT_LIST_DIR}/tarn_script_module.def
    DESTINATION ${TARN_SDK_PACKAGE_DIR}
    COMPONENT ${component}
    ${only_by_name})
endforeach()

# The toolchain files for cross-building DLLs on Linux: both machines' in the Linux install,
# and in each Windows zip its own machine's, which its README.txt names for a build on Linux.
install(FILES
  ${CMAKE_CURRENT_LIST_DIR}/windows-clang.cmake
  ${CMAKE_CURRENT_LIST_DIR}/windows-clang-rules.cmake
  ${CMAKE_CURRENT_LIST_DIR}/windows-x86.cmake
  ${CMAKE_CURRENT_LIST_DIR}/windows-x64.cmake
  DESTINATION ${TARN_SDK_PACKAGE_DIR}
  COMPONENT linux)
foreach(arch ${TARN_SDK_WINDOWS_ARCHES})
  install(FILES
    ${CMAKE_CURRENT_LIST_DIR}/windows-clang.cmake
    ${CMAKE_CURRENT_LIST_DIR}/windows-clang-rules.cmake
    ${CMAKE_CURRENT_LIST_DIR}/windows-${arch}.cmake
    DESTINATION ${TARN_SDK_PACKAGE_DIR}
    COMPONENT windows_${arch}
    EXCLUDE_FROM_ALL)
endforeach()

# The host emulator and validator, beside the headers; its serve as the program it starts.
if(TARGET tarn-host)
  install(TARGETS tarn-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT linux)
endif()
if(TARGET tarn-host-serve)
  install(TARGETS tarn-host-serve RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tarn-host
          COMPONENT linux)
endif()
# The capture module for .so scripts, where "tarn-host capture wrap" looks for it.
if(TARGET tarn_capture AND NOT WIN32)
  install(TARGETS tarn_capture LIBRARY DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tarn-host
          COMPONENT linux)
endif()

# tarn-host.exe, the Windows build of tarn-host for each machine: bin/tarn-host.exe of that
# machine's component (its zip), and libexec/tarn-host/windows-ARCH/tarn-host.exe of the Linux
# install, where bin/tarn-host finds it. TARN_SDK_HOST_EXE_X86 and TARN_SDK_HOST_EXE_X64 name the
# built file; when empty, the one scripts/build-windows makes (build-win-ARCH/ of the source tree,
# or of $TARN_WIN_BUILD_ROOT), which the install then takes if it is there, and warns about if not.
set(tarn_sdk_win_root $ENV{TARN_WIN_BUILD_ROOT})
if(NOT tarn_sdk_win_root)
  set(tarn_sdk_win_root ${tarn_sdk_root})
endif()
foreach(arch ${TARN_SDK_WINDOWS_ARCHES})
  string(TOUPPER ${arch} upper)
  set(TARN_SDK_HOST_EXE_${upper} "" CACHE FILEPATH
      "tarn-host.exe for Windows ${arch} (empty: build-win-${arch}/tarn-host.exe of scripts/build-windows)")
  set(exe ${TARN_SDK_HOST_EXE_${upper}})
  set(optional "")
  if(NOT exe)
    set(exe ${tarn_sdk_win_root}/build-win-${arch}/tarn-host.exe)
    set(optional OPTIONAL)
    # Said once: by the Linux part in a whole install, by the Windows part only when that part
    # is installed alone (as cpack does for the zip).
    foreach(component linux windows_${arch} deploy_${arch})
      if(component STREQUAL "linux")
        set(alone "")
      else()
        set(alone "CMAKE_INSTALL_COMPONENT AND ")
      endif()
      if(component STREQUAL "linux")
        set(only_by_name "")
      else()
        set(only_by_name EXCLUDE_FROM_ALL)
      endif()
      install(CODE "if(${alone}NOT EXISTS \"${exe}\")
  message(WARNING \"SDK: no tarn-host.exe for ${arch} (${exe}): scripts/build-windows ${arch} \"
                  \"builds it; this install runs no ${arch} DLL\")
endif()" COMPONENT ${component} ${only_by_name})
    endforeach()
  endif()
  # serve's program, which "tarn-host.exe serve" starts, and bin/tarn-host hands a DLL's serve
  # to: tarn-host-serve.exe beside tarn-host.exe, there and wherever it is installed.
  get_filename_component(exe_dir ${exe} DIRECTORY)
  set(serve_exe ${exe_dir}/tarn-host-serve.exe)
  install(CODE "if(NOT EXISTS \"${serve_exe}\")
  message(WARNING \"SDK: no tarn-host-serve.exe for ${arch} (${serve_exe}): scripts/build-windows \"
                  \"${arch} builds it; this install serves no ${arch} DLL\")
endif()" COMPONENT linux)
  install(PROGRAMS ${exe}
    DESTINATION ${CMAKE_INSTALL_BINDIR}
    RENAME tarn-host.exe
    COMPONENT windows_${arch}
    EXCLUDE_FROM_ALL
    ${optional})
  install(PROGRAMS ${serve_exe} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT windows_${arch}
    EXCLUDE_FROM_ALL OPTIONAL)
  # The deployment bundle of the machine (cmake/package.cmake): kovalin.dll, its layout,
  # tarn-host.exe and tarn-host-serve.exe side by side, with a README for broadcast engineers.
  install(PROGRAMS ${exe} DESTINATION . COMPONENT deploy_${arch} EXCLUDE_FROM_ALL ${optional})
  install(PROGRAMS ${serve_exe} DESTINATION . COMPONENT deploy_${arch} EXCLUDE_FROM_ALL OPTIONAL)
  install(PROGRAMS ${exe}
    DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tarn-host/windows-${arch}
    COMPONENT linux
    ${optional})
  install(PROGRAMS ${serve_exe}
    DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tarn-host/windows-${arch}
    COMPONENT linux
    OPTIONAL)
endforeach()

# The capture module of each machine (built with the Windows libraries,
# cmake/windows-libraries.cmake): where tarn-host's capture wrap looks for it, beside
# tarn-host.exe in the zip and in the deployment bundle, and in libexec/tarn-host/windows-ARCH/
# of the Linux install.
foreach(arch ${TARN_SDK_WINDOWS_ARCHES})
  set(capture_dll ${TARN_SDK_WINDOWS_DIR_${arch}}/tarn_capture.dll)
  install(FILES ${capture_dll} DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tarn-host/windows-${arch}
          COMPONENT linux)
  install(FILES ${capture_dll} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT windows_${arch}
          EXCLUDE_FROM_ALL)
  install(FILES ${capture_dll} DESTINATION . COMPONENT deploy_${arch} EXCLUDE_FROM_ALL)
endforeach()

# Beside each Windows library, the zip's README: the route for Visual Studio and for the
# toolchain files of the package. And per machine the deployment bundle: kovalin.dll of the
# Windows build of this tree (cmake/windows-libraries.cmake), its layout, tarn-host.exe and the
# capture module (above) and a README of what goes where.
foreach(arch ${TARN_SDK_WINDOWS_ARCHES})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/sdk-windows-README.txt.in
    ${CMAKE_CURRENT_BINARY_DIR}/sdk/windows-${arch}/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/sdk/windows-${arch}/README.txt
    DESTINATION . COMPONENT windows_${arch} EXCLUDE_FROM_ALL)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/deploy-README.txt.in
    ${CMAKE_CURRENT_BINARY_DIR}/deploy/windows-${arch}/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${TARN_SDK_WINDOWS_DIR_${arch}}/kovalin.dll
    ${tarn_sdk_root}/panels/kovalin/kovalin.tarn_ui
    ${CMAKE_CURRENT_BINARY_DIR}/deploy/windows-${arch}/README.txt
    DESTINATION . COMPONENT deploy_${arch} EXCLUDE_FROM_ALL)
endforeach()

# What the guide tells SDK users to run: the DLL inspection (Python 3 and llvm-readobj), and
# the scenarios tarn-host run plays when given none.
install(PROGRAMS ${tarn_sdk_root}/scripts/check-windows-dll
  DESTINATION ${CMAKE_INSTALL_DATADIR}/tarn-host COMPONENT linux)
install(FILES ${tarn_sdk_root}/examples/kovalin/demo.scenario
  ${tarn_sdk_root}/examples/any_script.scenario
  DESTINATION ${CMAKE_INSTALL_DATADIR}/tarn-host COMPONENT linux)
