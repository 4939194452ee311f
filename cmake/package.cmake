# The SDK's archives, made by `cpack` in the build folder (after the build), one per platform,
# each from its install component (cmake/install.cmake):
#
#   tarn_script_helper-4.8.6.0-linux-x86_64.tar.gz   everything: headers, the Linux and both
#                                                    Windows libraries, the package, the
#                                                    toolchain files, bin/tarn-host, the
#                                                    tarn-host-serve it starts, the
#                                                    tarn-host.exe it runs DLLs with and the
#                                                    capture modules (.so, both DLLs)
#   tarn_script_helper-4.8.6.0-windows-x86.zip       headers, the x86 library, the package,
#                                                    bin/tarn-host.exe and bin/tarn_capture.dll
#                                                    for x86
#   tarn_script_helper-4.8.6.0-windows-x64.zip       the same for x64
#   kovalin-1.0.0.1-windows-x86.zip, -x64.zip        deployment bundles: kovalin.dll, its
#                                                    layout, tarn-host.exe, the capture module
#                                                    tarn_capture.dll and a README
#   tarn-script-sdk_4.8.6.0_amd64.deb                the Linux archive's content under /usr
#
# tarn-host.exe comes from scripts/build-windows or TARN_SDK_HOST_EXE_X86/_X64
# (cmake/install.cmake); without it an archive lacks it, and the install says so. The zips are
# made only when the Windows libraries are built (TARN_SDK_WINDOWS). The tarball
# unpacks into a folder of its own name; a zip's files lie at its top, to be unpacked into a
# folder of their own (Windows' "Extract All" names it after the zip). That folder is the prefix
# to give CMake.
if(WIN32 OR NOT TARN_SDK_COMPONENTS)
  return()
endif()

set(CPACK_PACKAGE_NAME tarn_script_helper)
set(CPACK_PACKAGE_VENDOR "kovalin panel team")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Script SDK for panel scripts on tarn_script_helper: headers, libraries, CMake package")
set(CPACK_PACKAGE_VERSION ${TARN_SDK_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
# tarn-host without its debug information (the libraries are never stripped: install --strip
# leaves static archives alone, and the Windows ones are plain files).
set(CPACK_STRIP_FILES ON)
string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" tarn_sdk_linux_machine)
set(CPACK_ARCHIVE_LINUX_FILE_NAME ${CPACK_PACKAGE_NAME}-${TARN_SDK_VERSION}-${tarn_sdk_linux_machine})
set(CPACK_ARCHIVE_WINDOWS_X86_FILE_NAME ${CPACK_PACKAGE_NAME}-${TARN_SDK_VERSION}-windows-x86)
set(CPACK_ARCHIVE_WINDOWS_X64_FILE_NAME ${CPACK_PACKAGE_NAME}-${TARN_SDK_VERSION}-windows-x64)

# The deployment bundles, one zip per Windows machine: kovalin.dll, kovalin.tarn_ui,
# tarn-host.exe, tarn_capture.dll and a README, for broadcast engineers (cmake/install.cmake).
foreach(arch ${TARN_SDK_WINDOWS_ARCHES})
  string(TOUPPER ${arch} upper)
  set(CPACK_ARCHIVE_DEPLOY_${upper}_FILE_NAME kovalin-${PROJECT_VERSION}-windows-${arch})
endforeach()

# The Debian package: the linux component installed under /usr, so that find_package needs no
# prefix and tarn-host is on the PATH; `apt-get install ./FILE.deb` takes what it depends on.
set(CPACK_DEBIAN_PACKAGE_NAME tarn-script-sdk)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${TARN_SDK_VERSION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "kovalin panel team <kovalin-panel-team@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1")
# serve needs no library beyond those (its HTTP stack is built into it); Wine runs the DLLs;
# the DLLs' toolchain; gcovr writes the coverage report of a script built with TARN_SCRIPT_COVERAGE.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cmake (>= 3.18), g++, gcovr")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "wine64, clang, lld, llvm, mingw-w64")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}
 The base class tarn_script_helper for panel scripts, its headers, its static libraries for
 Linux and for Windows x86 and x64, the CMake package (find_package(tarn_script_helper)) with
 the toolchain files for Windows DLLs, and tarn-host, the panel host emulator and contract
 validator.")

# Each generator packs its own components: the tarball the Linux one, the zips the Windows ones
# and the deployment bundles, the Debian package the Linux one under /usr.
set(CPACK_GENERATOR TGZ DEB)
if(TARN_SDK_WINDOWS_ARCHES)
  list(APPEND CPACK_GENERATOR ZIP)
endif()
set(CPACK_COMPONENTS_ALL ${TARN_SDK_COMPONENTS})
set(tarn_sdk_windows_components ${TARN_SDK_COMPONENTS})
list(REMOVE_ITEM tarn_sdk_windows_components linux)
foreach(arch ${TARN_SDK_WINDOWS_ARCHES})
  list(APPEND tarn_sdk_windows_components deploy_${arch})
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/sdk/CPackProjectConfig.cmake "\
# Made by cmake/package.cmake: the components each archive generator packs, and the folder
# their files lie in: the tarball's own name; none in a zip (Windows unpacks a zip into a folder
# named after it, so each machine's SDK gets a folder of its own).
if(CPACK_GENERATOR STREQUAL \"TGZ\")
  set(CPACK_COMPONENTS_ALL linux)
  set(CPACK_PACKAGE_FILE_NAME \"${CPACK_ARCHIVE_LINUX_FILE_NAME}\")
elseif(CPACK_GENERATOR STREQUAL \"DEB\")
  set(CPACK_COMPONENTS_ALL linux)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
elseif(CPACK_GENERATOR STREQUAL \"ZIP\")
  set(CPACK_COMPONENTS_ALL \"${tarn_sdk_windows_components}\")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  if(NOT CPACK_COMPONENTS_ALL)
    message(FATAL_ERROR \"cpack: no Windows libraries in this build (TARN_SDK_WINDOWS; \"
                        \"scripts/install-deps windows), so no Windows archive\")
  endif()
else()
  message(FATAL_ERROR \"cpack: the SDK is packed as TGZ (Linux), DEB (Linux, under /usr) and \"
                      \"ZIP (Windows) only, not \${CPACK_GENERATOR}\")
endif()
")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/sdk/CPackProjectConfig.cmake)

include(CPack)
