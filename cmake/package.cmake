# The SDK's archives, made by `cpack` in the build folder (after the build), one per platform,
# each from its install component (cmake/install.cmake):
#
#   tarn_script_helper-4.8.6.0-linux-x86_64.tar.gz   everything: headers, the Linux and both
#                                                    Windows libraries, the package, the
#                                                    toolchain files, bin/tarn-host, the
#                                                    tarn-host-serve it starts and the
#                                                    tarn-host.exe it runs DLLs with
#   tarn_script_helper-4.8.6.0-windows-x86.zip       headers, the x86 library, the package,
#                                                    bin/tarn-host.exe for x86
#   tarn_script_helper-4.8.6.0-windows-x64.zip       the same for x64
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

# Each generator packs its own components: the tarball the Linux one, the zips the Windows ones.
set(CPACK_GENERATOR TGZ)
if(TARN_SDK_WINDOWS_ARCHES)
  list(APPEND CPACK_GENERATOR ZIP)
endif()
set(CPACK_COMPONENTS_ALL ${TARN_SDK_COMPONENTS})
set(tarn_sdk_windows_components ${TARN_SDK_COMPONENTS})
list(REMOVE_ITEM tarn_sdk_windows_components linux)
file(WRITE ${CMAKE_BINARY_DIR}/sdk/CPackProjectConfig.cmake "\
# Made by cmake/package.cmake: the components each archive generator packs, and the folder
# their files lie in: the tarball's own name; none in a zip (Windows unpacks a zip into a folder
# named after it, so each machine's SDK gets a folder of its own).
if(CPACK_GENERATOR STREQUAL \"TGZ\")
  set(CPACK_COMPONENTS_ALL linux)
  set(CPACK_PACKAGE_FILE_NAME \"${CPACK_ARCHIVE_LINUX_FILE_NAME}\")
elseif(CPACK_GENERATOR STREQUAL \"ZIP\")
  set(CPACK_COMPONENTS_ALL \"${tarn_sdk_windows_components}\")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  if(NOT CPACK_COMPONENTS_ALL)
    message(FATAL_ERROR \"cpack: no Windows libraries in this build (TARN_SDK_WINDOWS; \"
                        \"scripts/install-deps windows), so no Windows archive\")
  endif()
else()
  message(FATAL_ERROR \"cpack: the SDK is packed as TGZ (Linux) and ZIP (Windows) only, \"
                      \"not \${CPACK_GENERATOR}\")
endif()
")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/sdk/CPackProjectConfig.cmake)

include(CPack)
