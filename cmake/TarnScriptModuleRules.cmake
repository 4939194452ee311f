# The rules of a script's DLL, checked on the Linux module that tarn_add_script_module has just
# linked, so that what would not build or load as a DLL fails on Linux, at build time, naming
# the rule and the way out. Run after the link (POST_BUILD):
#
#   cmake -DMODULE=<file.so> -DNAME=<name> -DNM=<nm> -DOBJDUMP=<objdump>
#         -DIMPORTS=<tarn_script_imports.txt> -DPROCESSOR=<CMAKE_SYSTEM_PROCESSOR>
#         [-DFLOATING_POINT=ALLOWED] [-DINSTRUMENTED=ON] -P TarnScriptModuleRules.cmake
#
# A script's DLL has no C or C++ runtime. So:
#  - it imports nothing beyond what the platform layer stands for (the list IMPORTS, which
#    tarn-host check's imports.platform-only reads too): no function of the C or C++ library;
#  - it has no object of static storage duration that needs construction or destruction (no
#    runtime would run its constructor, and its destructor needs atexit);
#  - it uses no floating point (the DLL would need _fltused and the runtime's helpers).
# The first broken rule removes the module file (so that no later build takes it for a good
# one) and stops the build with one paragraph naming the rule, where it was found and the way
# out. tarn_add_script_module's compile options catch the runtime's headers earlier still.
#
# FLOATING_POINT=ALLOWED: the script's DLL brings _fltused and the floating-point helpers itself;
# the last rule is not checked. INSTRUMENTED=ON: the module is built with a sanitizer's or
# coverage's instrumentation, whose runtime the module imports or carries (functions of the C
# library, its own constructors); the imports are not checked, and the constructors that the
# compiler makes at the priorities kept for the implementation (0 to 100, which a script cannot
# ask for) are not taken for the script's own.
cmake_policy(VERSION 3.18)
foreach(variable MODULE NAME NM OBJDUMP IMPORTS PROCESSOR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "TarnScriptModuleRules.cmake: ${variable} is not set")
  endif()
endforeach()
get_filename_component(module_file "${MODULE}" NAME)
# broken(RULE <text>... FOUND <text>... WAY_OUT <text>...): stops the build, the module removed.
# Each part's texts are joined; the paragraph goes out as written (a fatal error's text would be
# re-wrapped).
function(broken)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "RULE;FOUND;WAY_OUT")
  string(JOIN "" rule ${arg_RULE})
  string(JOIN "" where ${arg_FOUND})
  string(JOIN "" way_out ${arg_WAY_OUT})
  file(REMOVE "${MODULE}")
  message(NOTICE "tarn_add_script_module(${NAME}): ${module_file} breaks a rule of script DLLs: "
    "${rule}\n  found: ${where}\n  way out: ${way_out}\n  A script meant for Linux alone may "
    "turn these checks off with -DTARN_SCRIPT_DLL_RULES=OFF (docs/writing-a-script.md, \"The "
    "DLL's rules on Linux\").")
  message(FATAL_ERROR "tarn_add_script_module(${NAME}): ${module_file} removed")
endfunction()

# The allowed imports and prefixes.
file(STRINGS "${IMPORTS}" lines)
set(allowed_names "")
set(allowed_prefixes "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "#.*$" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "!")
    continue() # a DLL's import: not in a Linux module
  elseif(line MATCHES "^(.*)\\*$")
    list(APPEND allowed_prefixes "${CMAKE_MATCH_1}")
  else()
    list(APPEND allowed_names "${line}")
  endif()
endforeach()

# run(<out-var> <command>...): the command's standard output; a failure stops the build.
function(run out_var)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE output ERROR_VARIABLE errors
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "tarn_add_script_module(${NAME}): cannot read ${module_file} with "
                        "'${ARGV1}': ${errors}")
  endif()
  set(${out_var} "${output}" PARENT_SCOPE)
endfunction()

# 1. Objects with dynamic initialisation: the compiler makes a function _GLOBAL__sub_I_<file>
#    to construct them (and registers destructors with __cxa_atexit, checked with the imports).
run(symbols "${NM}" "${MODULE}")
if(INSTRUMENTED)
  string(REGEX REPLACE "_GLOBAL__sub_I_(000[0-9][0-9]|00100)_[0-9]+_" "instrumentation_ctor_"
         symbols "${symbols}")
endif()
if(symbols MATCHES "_GLOBAL__sub_I_([^\n]*)")
  broken(RULE "no objects of static storage duration that need construction or destruction "
    "(a DLL without the C runtime has nothing that would construct or destroy them)"
    FOUND "a constructor of such objects in ${CMAKE_MATCH_1}"
    WAY_OUT "make the object constant data (constexpr, a plain array or struct of constants, "
    "tarn_string::imageOf for texts), or a member of the script, made in its constructor")
endif()

# 2. Imports: what the module needs from shared libraries.
set(undefined "")
if(NOT INSTRUMENTED)
  run(undefined "${NM}" -D --undefined-only "${MODULE}")
endif()
string(REPLACE "\n" ";" undefined "${undefined}")
foreach(line IN LISTS undefined)
  if(NOT line MATCHES "^[ \t]*[A-Za-z][ \t]+([^ \t@]+)")
    continue()
  endif()
  set(symbol "${CMAKE_MATCH_1}")
  if(symbol IN_LIST allowed_names)
    continue()
  endif()
  set(prefixed FALSE)
  foreach(prefix IN LISTS allowed_prefixes)
    string(FIND "${symbol}" "${prefix}" at)
    if(at EQUAL 0)
      set(prefixed TRUE)
    endif()
  endforeach()
  if(prefixed)
    continue()
  endif()
  if(symbol MATCHES "^(__cxa_atexit|atexit|__cxa_guard_.*)$")
    broken(RULE "no objects of static storage duration that need construction or destruction "
      "(a DLL without the C runtime has no atexit to destroy them)"
      FOUND "the module imports ${symbol}, which registers or guards such an object"
      WAY_OUT "make the object constant data, or a member of the script, made in its constructor and "
      "destroyed in its destructor")
  elseif(symbol MATCHES "^(__tls_get_addr|__emutls.*)$")
    broken(RULE "no thread-local storage" FOUND "the module imports ${symbol}"
      WAY_OUT "keep the state in the script object (one thread calls a script)")
  elseif(symbol MATCHES "^__stack_chk")
    broken(RULE "no stack protector (it lives in the C runtime)" FOUND "the module imports ${symbol}"
      WAY_OUT "compile without it: tarn::script_helper adds -fno-stack-protector; remove any "
      "-fstack-protector option of your own")
  else()
    broken(RULE "no C or C++ runtime functions (a script's DLL links against KERNEL32.dll alone)"
      FOUND "the module imports ${symbol} (see 'nm -C -D --undefined-only ${module_file}')"
      WAY_OUT "use the toolkit of <tarn/tarn_script_helper.h>: tarn_string and tarn_stringlist for "
      "texts and numbers (arg, toInt), debugOut for diagnostics, the script's own operator new "
      "for memory")
  endif()
endforeach()
# 3. Floating point: the x86 instructions of float and double arithmetic and conversions
#    (SSE scalar and packed, x87), function by function. In an instrumented build, clang's check
#    of indirect calls (-fsanitize=function) puts data in front of a function's code, jumped over
#    by its first instruction; the disassembler reads those bytes as instructions, which are not
#    taken for the script's.
if(PROCESSOR MATCHES "x86|i[3-6]86|amd64|AMD64" AND NOT FLOATING_POINT STREQUAL "ALLOWED")
  set(listing "${MODULE}.tarn-rules.txt")
  execute_process(COMMAND "${OBJDUMP}" -d -C --no-show-raw-insn "${MODULE}"
                  OUTPUT_FILE "${listing}" RESULT_VARIABLE status)
  set(float_instruction
      "\t(cvt[a-z0-9]*|(add|sub|mul|div|sqrt|min|max|ucomi|comi|cmp[a-z]*)(ss|sd|ps|pd)|f(ld|st|stp|ild|ist|istp|add|sub|mul|div|comi|ucomi)[a-z]*)[ \t]")
  set(wanted "^[0-9a-f]+ <.*>:$|${float_instruction}")
  if(INSTRUMENTED)
    string(APPEND wanted "|\tjmp[ \t]")
  endif()
  file(STRINGS "${listing}" found REGEX "${wanted}")
  file(REMOVE "${listing}")
  set(function "")
  set(start -1)
  set(data_end -1)
  foreach(line IN LISTS found)
    if(line MATCHES "^([0-9a-f]+) <(.*)>:$")
      math(EXPR start "0x${CMAKE_MATCH_1}")
      set(function "${CMAKE_MATCH_2}")
      continue()
    endif()
    string(REGEX MATCH "^ *([0-9a-f]+):" address "${line}")
    math(EXPR address "0x${CMAKE_MATCH_1}")
    # objdump writes the target as "16018", llvm-objdump as "0x16018".
    if(line MATCHES "\tjmp[ \t]+(0x)?([0-9a-f]+) <[^>]*\\+0x8>$" AND address EQUAL start)
      math(EXPR data_end "0x${CMAKE_MATCH_2}")
    elseif(line MATCHES "${float_instruction}" AND NOT address LESS data_end)
      string(STRIP "${CMAKE_MATCH_1}" instruction)
      broken(RULE "no floating point (a DLL without the C runtime lacks _fltused and the runtime's "
        "floating-point helpers)"
        FOUND "${instruction} in ${function}"
        WAY_OUT "compute with integers (fixed point: hundredths in an int32_t, say); a script that must "
        "have floating point defines _fltused and the helpers its DLL link asks for itself, and "
        "gives tarn_add_script_module(${NAME} ... ALLOW_FLOATING_POINT), which keeps the other rules")
    endif()
  endforeach()
endif()
