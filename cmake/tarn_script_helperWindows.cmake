# The Windows side of the script SDK's package, included by tarn_script_helperConfig.cmake for
# a build whose CMAKE_SYSTEM_NAME is Windows. Defines tarn::script_helper from
# lib/windows-<machine>/tarn_script_helper.lib (machine x86 or x64) of the same install, or sets
# _tarn_problem when the install has no library for the build's machine.
#
# The library is an ordinary COFF archive built to the MSVC object model without any runtime,
# so the target carries what a script's own code needs to match it: no exceptions, no RTTI, no
# stack cookies (__security_cookie is part of the C runtime), no thread-safe statics (they need
# thread-local storage) — in the compiler's own syntax, cl-style (cl.exe, clang-cl) or GNU-style
# (clang++ with an MSVC target, as in windows-clang.cmake). It links the import library of
# kernel32, the one DLL the platform layer calls: the one named by TARN_KERNEL32_LIB (the
# toolchain files set it to mingw-w64's), else kernel32.lib of the Windows SDK.
#
# Expects _tarn_include_dir and _tarn_library_dir, set by the package file.
if(CMAKE_CXX_COMPILER_ARCHITECTURE_ID MATCHES "^(x64|X64|x86_64|AMD64)$")
  set(_tarn_machine x64)
elseif(CMAKE_CXX_COMPILER_ARCHITECTURE_ID MATCHES "^(X86|x86|i[3-6]86)$")
  set(_tarn_machine x86)
elseif(NOT CMAKE_CXX_COMPILER_ARCHITECTURE_ID AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_tarn_machine x64)
elseif(NOT CMAKE_CXX_COMPILER_ARCHITECTURE_ID AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(_tarn_machine x86)
else()
  set(_tarn_problem "no library for Windows on the machine "
                    "'${CMAKE_CXX_COMPILER_ARCHITECTURE_ID}' (there are x86 and x64 only)")
  return()
endif()

set(_tarn_library "${_tarn_library_dir}/windows-${_tarn_machine}/tarn_script_helper.lib")
if(NOT EXISTS "${_tarn_library}")
  set(_tarn_problem "this install holds no library for Windows ${_tarn_machine} "
                    "(${_tarn_library} is missing)")
  return()
endif()

if(DEFINED TARN_KERNEL32_LIB)
  if(NOT EXISTS "${TARN_KERNEL32_LIB}")
    set(_tarn_problem "the kernel32 import library ${TARN_KERNEL32_LIB} is missing "
                      "(install mingw-w64, or set TARN_KERNEL32_LIB to another one)")
    return()
  endif()
  set(_tarn_kernel32 "${TARN_KERNEL32_LIB}")
else()
  set(_tarn_kernel32 kernel32)
endif()

if(MSVC)
  set(_tarn_options /GR- /EHs-c- /GS- /Zc:threadSafeInit-)
  # The run-time checks of CMake's Debug flags (/RTC1) call into the C runtime, which a module
  # does not link, and cl has no option to turn them off again: they go from the Debug flags of
  # the directory that looks for this package.
  string(REGEX REPLACE "[-/]RTC[1csu]*" "" CMAKE_CXX_FLAGS_DEBUG "${CMAKE_CXX_FLAGS_DEBUG}")
  string(REGEX REPLACE "[-/]RTC[1csu]*" "" CMAKE_C_FLAGS_DEBUG "${CMAKE_C_FLAGS_DEBUG}")
else()
  set(_tarn_options -fno-exceptions -fno-rtti -fno-stack-protector -fno-threadsafe-statics)
endif()

if(NOT TARGET tarn::script_helper)
  add_library(tarn::script_helper STATIC IMPORTED)
  set_target_properties(tarn::script_helper PROPERTIES
    IMPORTED_LOCATION "${_tarn_library}"
    IMPORTED_LINK_INTERFACE_LANGUAGES CXX
    INTERFACE_INCLUDE_DIRECTORIES "${_tarn_include_dir}"
    INTERFACE_COMPILE_OPTIONS "$<$<COMPILE_LANGUAGE:CXX>:${_tarn_options}>"
    INTERFACE_LINK_LIBRARIES "${_tarn_kernel32}")
endif()
unset(_tarn_machine)
unset(_tarn_library)
unset(_tarn_kernel32)
unset(_tarn_options)
