# tarn_add_script_module(<name> SOURCES <source>...
#                        [OUTPUT_DIRECTORY <dir>] [ALLOW_FLOATING_POINT]
#                        [VERSION <a[.b[.c[.d]]]>] [DESCRIPTION <text>] [COMPANY <text>]
#                        [COPYRIGHT <text>] [ENTRY <symbol>] [IMPORTS <file>])
#
# Makes the module file of a panel script, linked with the script base tarn::script_helper,
# whose only export is the factory load_tarn_client_script. The factory is declared
#   extern "C" TARN_SCRIPT_EXPORT tarn_client_callback* TARN_CDECL
#   load_tarn_client_script(tarn_client_callback* host, const char* path)
# (both macros come from <tarn/tarn_client_callback.h>).
#
# Linux: <name>.so (no "lib" prefix). Everything is compiled with hidden visibility, and the
# export list shipped with this package (tarn_script_module.map) hides whatever would still be
# visible, such as symbols of the static library. Unresolved symbols are an error at link time,
# not when the host loads the file. The module meets the rules of its DLL (below: no runtime
# headers or functions, no objects that need construction, no floating point) unless
# TARN_SCRIPT_DLL_RULES is OFF; ALLOW_FLOATING_POINT leaves out the floating-point rule alone,
# for a script whose DLL defines _fltused and the runtime's floating-point helpers itself.
# With TARN_SCRIPT_COVERAGE ON the module is compiled and linked with --coverage, for line and
# branch coverage (tarn_add_coverage_report, TarnScriptCoverage.cmake).
#
# A build with the compiler's instrumentation (-fsanitize=..., --coverage, -fprofile-arcs,
# -fprofile-instr-generate, in CMAKE_CXX_FLAGS, in add_compile_options or add_link_options
# before the call, or TARN_SCRIPT_COVERAGE) brings in the instrumentation's runtime: the
# configure step says so, the rule on imports steps aside for it (the other rules hold), and
# with clang's sanitizers, whose runtime the host program carries, the link allows the
# module's undefined symbols.
#
# Windows: <name>.dll, without any C or C++ runtime. The export list tarn_script_module.def names
# the factory alone; the entry point is the platform layer's DllEntry, which only turns off
# per-thread notifications; KERNEL32.dll is the one import; x64 code carries unwind data. The
# DLL carries a version record made from the arguments: VERSION (default 1.0.0.0; missing
# fields are 0) as file and product version, DESCRIPTION (default: the name) as
# FileDescription, COMPANY as CompanyName and COPYRIGHT as LegalCopyright (each left out when
# not given), the name as InternalName, OriginalFilename and ProductName; language English
# (United Kingdom), Unicode (block "080904B0"). Texts may hold any UTF-8 text but no control
# characters. The record's arguments are checked on Linux too and otherwise ignored there, so
# one CMakeLists.txt builds both. TARN_SCRIPT_COVERAGE has no effect on a DLL (a line says so).
#
# OUTPUT_DIRECTORY: where the module file is written; by default the current binary directory.
#
# For a module that needs more of its system than a script does (the capture module, capture/):
# ENTRY names the DLL's entry point in place of the platform layer's DllEntry, and IMPORTS a
# list of the imports allowed to the Linux module, in the form of tarn_script_imports.txt, in
# place of that list.
include_guard(GLOBAL)

function(tarn_add_script_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ALLOW_FLOATING_POINT"
    "OUTPUT_DIRECTORY;VERSION;DESCRIPTION;COMPANY;COPYRIGHT;ENTRY;IMPORTS" "SOURCES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tarn_add_script_module(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "tarn_add_script_module(${name}): SOURCES is required")
  endif()
  if(NOT arg_OUTPUT_DIRECTORY)
    set(arg_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  # Quoted one by one, so that a text keeps any semicolon; an empty one counts as not given.
  tarn_script_module_version_record(record problem NAME "${name}" VERSION "${arg_VERSION}"
    DESCRIPTION "${arg_DESCRIPTION}" COMPANY "${arg_COMPANY}" COPYRIGHT "${arg_COPYRIGHT}")
  if(problem)
    message(FATAL_ERROR "tarn_add_script_module(${name}): ${problem}")
  endif()

  add_library(${name} MODULE ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE tarn::script_helper)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON
    LIBRARY_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY})

  if(NOT arg_ENTRY)
    set(arg_ENTRY DllEntry)
  endif()
  if(NOT arg_IMPORTS)
    set(arg_IMPORTS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tarn_script_imports.txt)
  endif()
  if(WIN32)
    if(TARN_SCRIPT_COVERAGE)
      message(STATUS "tarn_add_script_module(${name}): TARN_SCRIPT_COVERAGE is for Linux "
                     "builds; ${name}.dll is built without coverage")
    endif()
    _tarn_script_module_windows(${name} "${record}" ${arg_ENTRY})
  elseif(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT APPLE)
    if(TARN_SCRIPT_COVERAGE)
      target_compile_options(${name} PRIVATE --coverage)
      target_link_options(${name} PRIVATE --coverage)
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # Absolute source paths in the counters' notes, so that the report finds the sources
        # whatever folder the compiler ran in (a compiler cache may hand it relative paths).
        target_compile_options(${name} PRIVATE -fprofile-abs-path)
      endif()
    endif()
    tarn_script_module_instrumentation(instrumented ${name})
    set(map ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tarn_script_module.map)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})
    target_link_options(${name} PRIVATE
      -Wl,--version-script=${map}
      -Wl,-z,defs
      -Wl,--gc-sections)
    if(instrumented MATCHES "-fsanitize=" AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      # clang keeps the sanitizers' runtime in the program and leaves its symbols undefined in
      # a shared object, to be bound when a sanitized host loads the module.
      target_link_options(${name} PRIVATE -Wl,-z,undefs)
    endif()
    if(TARN_SCRIPT_DLL_RULES)
      _tarn_script_module_dll_rules(${name} ${arg_IMPORTS} "${instrumented}"
                                    "${arg_ALLOW_FLOATING_POINT}")
      if(instrumented)
        list(JOIN instrumented " " shown)
        message(STATUS "tarn_add_script_module(${name}): a build with ${shown}: the DLL's rule "
                       "on imports steps aside for the runtime that the instrumentation brings "
                       "in; the other rules hold")
      endif()
    endif()
  endif()
endfunction()

# tarn_script_module_instrumentation(<var> <target>): the instrumentation options of the
# compiler that a build of <target> uses (sanitizers, coverage, profiling), as far as they are
# known when it is called: in CMAKE_CXX_FLAGS and the flags of the build type, the module
# linker flags, and the target's own compile and link options (add_compile_options and
# add_link_options before the target was made, TARN_SCRIPT_COVERAGE). Empty in a plain build.
# A target of tarn_add_script_module keeps the result in its property
# TARN_SCRIPT_INSTRUMENTATION, which TarnScriptTests.cmake and TarnScriptCoverage.cmake read.
function(tarn_script_module_instrumentation var target)
  set(texts "${CMAKE_CXX_FLAGS}" "${CMAKE_MODULE_LINKER_FLAGS}")
  set(configurations ${CMAKE_BUILD_TYPE} ${CMAKE_CONFIGURATION_TYPES})
  foreach(configuration IN LISTS configurations)
    string(TOUPPER "${configuration}" upper)
    list(APPEND texts "${CMAKE_CXX_FLAGS_${upper}}" "${CMAKE_MODULE_LINKER_FLAGS_${upper}}")
  endforeach()
  get_target_property(compile ${target} COMPILE_OPTIONS)
  get_target_property(link ${target} LINK_OPTIONS)
  list(APPEND texts ${compile} ${link})
  string(JOIN " " text ${texts})
  string(REGEX MATCHALL "(^|[ ;>:])(-fsanitize=[^ ;>]+|--coverage|-fprofile-arcs|-ftest-coverage|-fprofile-instr-generate[^ ;>]*|-fprofile-generate[^ ;>]*)"
         found "${text}")
  set(options "")
  foreach(option IN LISTS found)
    string(REGEX REPLACE "^[ ;>:]" "" option "${option}")
    if(NOT option IN_LIST options)
      list(APPEND options "${option}")
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY TARN_SCRIPT_INSTRUMENTATION "${options}")
  set(${var} "${options}" PARENT_SCOPE)
endfunction()

# The DLL's rules on Linux: a script module built here meets the rules of its DLL, so that what
# would not build or load as a DLL fails now, naming the rule and the way out.
#  - The C and C++ runtimes' headers are not there: the C++ library's are left out of the
#    search (-nostdinc++), and each C or C++ library header is found first in a folder of
#    headers of the same names that stop the compile with an #error naming the rule. The
#    freestanding headers (<stddef.h>, <stdint.h>, <stdarg.h>, <stdbool.h>, <float.h>,
#    <limits.h>) stay, as in the DLL.
#  - No stack protector, whose failure handler lives in the C runtime (/GS- in the DLL), and
#    the compiler's helpers linked in (-static-libgcc), not imported.
#  - After the link, TarnScriptModuleRules.cmake reads the module: its imports against the
#    platform layer's list (tarn_script_imports.txt, also tarn-host check's; not in an
#    instrumented build), no constructors of static objects, no floating-point instructions
#    (unless ALLOW_FLOATING_POINT).
set(TARN_SCRIPT_DLL_RULES ON CACHE BOOL
    "Linux script modules meet the rules of their DLLs (no runtime headers or functions, no static constructors, no floating point)")
set(TARN_SCRIPT_COVERAGE OFF CACHE BOOL
    "Linux script modules are built with --coverage, for tarn_add_coverage_report")

set(_TARN_RUNTIME_HEADERS
  assert.h complex.h ctype.h errno.h fenv.h inttypes.h locale.h math.h setjmp.h signal.h
  stdatomic.h stdio.h stdlib.h string.h strings.h tgmath.h threads.h time.h uchar.h wchar.h
  wctype.h alloca.h malloc.h memory.h unistd.h fcntl.h pthread.h dlfcn.h
  algorithm any array atomic bitset cassert cctype cerrno cfloat charconv chrono cinttypes
  climits clocale cmath codecvt complex condition_variable cstdarg cstdbool cstddef cstdint
  cstdio cstdlib cstring ctime cuchar cwchar cwctype deque exception execution filesystem
  forward_list fstream functional future initializer_list iomanip ios iosfwd iostream istream
  iterator limits list locale map memory memory_resource mutex new numeric optional ostream
  queue random ratio regex scoped_allocator set shared_mutex sstream stack stdexcept streambuf
  string string_view system_error thread tuple type_traits typeindex typeinfo unordered_map
  unordered_set utility valarray variant vector)

# _tarn_script_module_dll_rules(<name> <imports> <instrumentation> <floating point allowed>):
# the compile options and the check after the link.
function(_tarn_script_module_dll_rules name imports instrumented floating_point_allowed)
  set(guards ${CMAKE_BINARY_DIR}/tarn-script-rules/include)
  get_property(made GLOBAL PROPERTY _TARN_RUNTIME_HEADER_GUARDS)
  if(NOT made)
    foreach(header ${_TARN_RUNTIME_HEADERS})
      set(text "/* Made by tarn_add_script_module: a script's DLL has no C or C++ runtime. */
#error \"<${header}> is part of the C or C++ runtime, which a script's DLL does not have: use the toolkit of <tarn/tarn_script_helper.h> instead (tarn_string, tarn_stringlist, debugOut). A script for Linux alone: -DTARN_SCRIPT_DLL_RULES=OFF\"
")
      if(EXISTS ${guards}/${header})
        file(READ ${guards}/${header} old)
      else()
        set(old "")
      endif()
      if(NOT old STREQUAL text)
        file(WRITE ${guards}/${header} "${text}")
      endif()
    endforeach()
    set_property(GLOBAL PROPERTY _TARN_RUNTIME_HEADER_GUARDS ON)
  endif()
  target_include_directories(${name} BEFORE PRIVATE ${guards})
  target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-nostdinc++>
                         -fno-stack-protector)
  # The compiler's own helpers (a 32-bit build's 64-bit bit counts, __ctzdi2) linked into the
  # module rather than imported from libgcc_s, which a DLL does not have either: clang makes
  # them inline code for the DLL.
  target_link_options(${name} PRIVATE -static-libgcc)

  set(rules ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/TarnScriptModuleRules.cmake)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${imports} ${rules})
  set(nm ${CMAKE_NM})
  set(objdump ${CMAKE_OBJDUMP})
  if(NOT nm)
    set(nm nm)
  endif()
  if(NOT objdump)
    set(objdump objdump)
  endif()
  set(allowed "")
  if(floating_point_allowed)
    list(APPEND allowed -DFLOATING_POINT=ALLOWED)
  endif()
  if(instrumented)
    list(APPEND allowed -DINSTRUMENTED=ON)
  endif()
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:${name}> -DNAME=${name} -DNM=${nm}
            -DOBJDUMP=${objdump} -DIMPORTS=${imports} -DPROCESSOR=${CMAKE_SYSTEM_PROCESSOR}
            ${allowed} -P ${rules}
    VERBATIM)
endfunction()

# The Windows side: the version record as a resource script compiled with the module (by the
# RC language: llvm-rc with the project's toolchains, rc.exe with Microsoft's tools), and the
# link without a runtime. Options go through LINKER:, which both lld-link and link.exe take.
function(_tarn_script_module_windows name record entry)
  set(record_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc)
  # Written only when it changes, so a new configure does not relink the module.
  file(WRITE ${record_file}.new "${record}")
  configure_file(${record_file}.new ${record_file} COPYONLY)
  file(REMOVE ${record_file}.new)
  target_sources(${name} PRIVATE ${record_file})

  set(exports ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tarn_script_module.def)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${exports})
  target_link_options(${name} PRIVATE
    "LINKER:/nodefaultlib,/entry:${entry},/opt:ref,/opt:icf,/def:${exports}")
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # No SEH table in a module without a C runtime; the x86 entry is _DllEntry@12.
    target_link_options(${name} PRIVATE "LINKER:/safeseh:no")
  endif()
  if(MSVC)
    # Microsoft's link would otherwise make a manifest and embed it as a second resource.
    target_link_options(${name} PRIVATE "LINKER:/manifest:no")
  endif()
endfunction()

# tarn_script_module_version_record(<text-var> <problem-var> NAME <name> [VERSION <v>]
#                                   [DESCRIPTION <text>] [COMPANY <text>] [COPYRIGHT <text>])
#
# The resource script of a module's version record, as tarn_add_script_module describes it, in
# <text-var>; or, when an argument cannot go into a record, one line saying what is wrong in
# <problem-var> (empty when all is well). Every text is written as ASCII, with any other
# character (and the quote and backslash) as a UTF-16 escape, so the script means the same to
# llvm-rc and rc.exe whatever code page they assume.
function(tarn_script_module_version_record text_var problem_var)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "NAME;VERSION;DESCRIPTION;COMPANY;COPYRIGHT" "")
  set(${text_var} "" PARENT_SCOPE)
  set(${problem_var} "" PARENT_SCOPE)
  if(arg_UNPARSED_ARGUMENTS)
    set(${problem_var} "unknown arguments ${arg_UNPARSED_ARGUMENTS}" PARENT_SCOPE)
    return()
  endif()
  if(NOT DEFINED arg_VERSION)
    set(arg_VERSION 1.0.0.0)
  endif()
  if(NOT DEFINED arg_DESCRIPTION)
    set(arg_DESCRIPTION "${arg_NAME}")
  endif()

  if(NOT arg_VERSION MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
    set(${problem_var} "VERSION \"${arg_VERSION}\" is not 1 to 4 numbers separated by dots"
        PARENT_SCOPE)
    return()
  endif()
  string(REPLACE "." ";" fields "${arg_VERSION}")
  set(numbers "")
  foreach(field IN LISTS fields)
    string(REGEX REPLACE "^0+([0-9])" "\\1" field "${field}")
    string(LENGTH "${field}" digits)
    if(digits GREATER 5 OR field GREATER 65535)
      set(${problem_var} "VERSION \"${arg_VERSION}\": ${field} is above 65535" PARENT_SCOPE)
      return()
    endif()
    list(APPEND numbers ${field})
  endforeach()
  list(LENGTH numbers count)
  while(count LESS 4)
    list(APPEND numbers 0)
    math(EXPR count "${count} + 1")
  endwhile()
  list(JOIN numbers "," version_numbers)
  list(JOIN numbers "." version_text)

  # The string block, its entries in the order of their keys.
  set(entries
    CompanyName COMPANY
    FileDescription DESCRIPTION
    FileVersion version_text
    InternalName NAME
    LegalCopyright COPYRIGHT
    OriginalFilename NAME
    ProductName NAME
    ProductVersion version_text)
  set(arg_version_text "${version_text}")
  set(strings "")
  while(entries)
    list(POP_FRONT entries key field)
    if(NOT DEFINED arg_${field})
      continue()
    endif()
    _tarn_rc_text(quoted problem "${arg_${field}}")
    if(problem)
      set(${problem_var} "${field} ${problem}" PARENT_SCOPE)
      return()
    endif()
    string(APPEND strings "            VALUE \"${key}\", L\"${quoted}\"\n")
  endwhile()

  string(CONCAT text
    "// Version record of ${arg_NAME}, made by tarn_add_script_module: English (United Kingdom),\n"
    "// Unicode.\n"
    "LANGUAGE 0x09, 0x02\n"
    "\n"
    "1 VERSIONINFO\n"
    "FILEVERSION ${version_numbers}\n"
    "PRODUCTVERSION ${version_numbers}\n"
    "FILEFLAGSMASK 0x3F\n"
    "FILEFLAGS 0x0\n"
    "FILEOS 0x40004\n"
    "FILETYPE 0x2\n"
    "FILESUBTYPE 0x0\n"
    "BEGIN\n"
    "    BLOCK \"StringFileInfo\"\n"
    "    BEGIN\n"
    "        BLOCK \"080904B0\"\n"
    "        BEGIN\n"
    "${strings}"
    "        END\n"
    "    END\n"
    "    BLOCK \"VarFileInfo\"\n"
    "    BEGIN\n"
    "        VALUE \"Translation\", 0x0809, 1200\n"
    "    END\n"
    "END\n")
  set(${text_var} "${text}" PARENT_SCOPE)
endfunction()

# _tarn_rc_text(<out-var> <problem-var> <text>): the UTF-8 text as the body of a wide string of
# a resource script: letters, digits, the space and plain punctuation as they are; the quote,
# the backslash, the semicolon and every character beyond ASCII as \xHHHH UTF-16 code units
# (surrogate pairs above U+FFFF). A control character or a byte sequence that is not UTF-8 is a
# problem ("holds ...").
function(_tarn_rc_text out_var problem_var text)
  set(${problem_var} "" PARENT_SCOPE)
  string(HEX "${text}" hex)
  string(LENGTH "${hex}" end)
  set(result "")
  set(at 0)
  while(at LESS end)
    string(SUBSTRING "${hex}" ${at} 2 byte)
    math(EXPR byte "0x${byte}")
    math(EXPR at "${at} + 2")
    math(EXPR shown "${byte}" OUTPUT_FORMAT HEXADECIMAL)
    if(byte LESS 32 OR byte EQUAL 127)
      set(${problem_var} "holds a control character (byte ${shown})" PARENT_SCOPE)
      return()
    elseif(byte LESS 128)
      if(byte EQUAL 34 OR byte EQUAL 92 OR byte EQUAL 59)
        _tarn_rc_escape(result ${byte})
      else()
        string(ASCII ${byte} character)
        string(APPEND result "${character}")
      endif()
      continue()
    endif()
    # A UTF-8 sequence: its lead byte tells how many continuation bytes follow and the lowest
    # code point it may carry (anything lower is an overlong form).
    if(byte GREATER_EQUAL 194 AND byte LESS_EQUAL 223)
      math(EXPR point "${byte} & 0x1F")
      set(following 1)
      set(lowest 128)
    elseif(byte GREATER_EQUAL 224 AND byte LESS_EQUAL 239)
      math(EXPR point "${byte} & 0x0F")
      set(following 2)
      set(lowest 2048)
    elseif(byte GREATER_EQUAL 240 AND byte LESS_EQUAL 244)
      math(EXPR point "${byte} & 0x07")
      set(following 3)
      set(lowest 65536)
    else()
      set(${problem_var} "is not UTF-8 text (byte ${shown})" PARENT_SCOPE)
      return()
    endif()
    foreach(unused RANGE 1 ${following})
      if(at GREATER_EQUAL end)
        set(${problem_var} "is not UTF-8 text (it ends inside a character)" PARENT_SCOPE)
        return()
      endif()
      string(SUBSTRING "${hex}" ${at} 2 next)
      math(EXPR next "0x${next}")
      math(EXPR at "${at} + 2")
      if(next LESS 128 OR next GREATER 191)
        math(EXPR shown "${next}" OUTPUT_FORMAT HEXADECIMAL)
        set(${problem_var} "is not UTF-8 text (byte ${shown} inside a character)" PARENT_SCOPE)
        return()
      endif()
      math(EXPR point "(${point} << 6) | (${next} & 0x3F)")
    endforeach()
    if(point LESS ${lowest} OR point GREATER 1114111 OR
       (point GREATER_EQUAL 55296 AND point LESS_EQUAL 57343))
      set(${problem_var} "is not UTF-8 text (an overlong or invalid character)" PARENT_SCOPE)
      return()
    endif()
    if(point GREATER_EQUAL 65536)
      math(EXPR high "0xD800 + ((${point} - 0x10000) >> 10)")
      math(EXPR low "0xDC00 + ((${point} - 0x10000) & 0x3FF)")
      _tarn_rc_escape(result ${high})
      _tarn_rc_escape(result ${low})
    else()
      _tarn_rc_escape(result ${point})
    endif()
  endwhile()
  set(${out_var} "${result}" PARENT_SCOPE)
endfunction()

# _tarn_rc_escape(<var> <code unit>): appends \xHHHH (four lowercase hex digits) to <var>.
function(_tarn_rc_escape var unit)
  math(EXPR digits "${unit}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${digits}" 2 -1 digits)
  string(LENGTH "${digits}" length)
  while(length LESS 4)
    string(PREPEND digits "0")
    math(EXPR length "${length} + 1")
  endwhile()
  set(${var} "${${var}}\\x${digits}" PARENT_SCOPE)
endfunction()

