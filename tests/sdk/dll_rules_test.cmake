# The rules of a script's DLL on Linux: tests/sdk/dll_rules built as a Linux module from an
# installed SDK, sound and with each fault that a .so gets away with and a DLL does not. The
# sound one builds; each fault fails the build, naming the rule and the way out, and leaves no
# module behind; with -DTARN_SCRIPT_DLL_RULES=OFF the faults build for Linux alone. The
# floating-point rule alone can be left out (ALLOW_FLOATING_POINT); a build with the compiler's
# instrumentation (--coverage, TARN_SCRIPT_COVERAGE, sanitizers) has the rule on imports step
# aside, says so, and keeps the others.
#   cmake -DBUILD_DIR=<the project's build> -DSOURCE_DIR=<tests/sdk> -DOUT=<scratch>
#         [-DCHECK_IMPORTS=ON] -P dll_rules_test.cmake
# CHECK_IMPORTS=ON (a build with tarn-host) also runs the installed tarn-host check on them.
foreach(variable BUILD_DIR SOURCE_DIR OUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "dll_rules_test.cmake: ${variable} is not set")
  endif()
endforeach()
set(prefix ${OUT}/sdk)
file(REMOVE_RECURSE ${OUT})
include(${CMAKE_CURRENT_LIST_DIR}/installed_sdk.cmake)
install_sdk(${BUILD_DIR} ${prefix})

# case(<fault> <rules ON|OFF> <expected: built, or a pattern of the failure> [NAME <folder>]
#      [SAYS <pattern of the configure step's output>] [ARGS <cmake arguments>...])
function(case fault rules expected)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "NAME;SAYS" "ARGS")
  if(NOT arg_NAME)
    set(arg_NAME ${fault}-${rules})
  endif()
  set(dir ${OUT}/${arg_NAME})
  set(shown "${arg_NAME}: ${fault} (rules ${rules}")
  foreach(argument IN LISTS arg_ARGS)
    string(APPEND shown " ${argument}")
  endforeach()
  string(APPEND shown ")")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/dll_rules -B ${dir}
                          -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
                          -DFAULT=${fault} -DTARN_SCRIPT_DLL_RULES=${rules} ${arg_ARGS}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(SEND_ERROR "${shown}: configuring failed:\n${out}${err}")
    return()
  endif()
  set(configured "${out}${err}")
  if(arg_SAYS AND NOT configured MATCHES "${arg_SAYS}")
    message(SEND_ERROR "${shown}: the configure step does not say '${arg_SAYS}':\n${configured}")
  elseif(NOT arg_SAYS AND configured MATCHES "steps aside")
    message(SEND_ERROR "${shown}: a plain build says a rule steps aside:\n${configured}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  set(log "${out}${err}")
  if(expected STREQUAL "built")
    if(NOT status EQUAL 0 OR NOT EXISTS ${dir}/rules_panel.so)
      message(SEND_ERROR "${shown}: expected to build, but:\n${log}")
    else()
      message(STATUS "${shown}: built")
    endif()
    return()
  endif()
  if(status EQUAL 0)
    message(SEND_ERROR "${shown}: built, expected to fail with '${expected}'")
  elseif(NOT log MATCHES "${expected}")
    message(SEND_ERROR "${shown}: failed, but without '${expected}':\n${log}")
  elseif(EXISTS ${dir}/rules_panel.so)
    message(SEND_ERROR "${shown}: failed, but left rules_panel.so behind")
  else()
    string(REGEX MATCH "[^\n]*${expected}[^\n]*" line "${log}")
    string(STRIP "${line}" line)
    message(STATUS "${shown}: refused: ${line}")
  endif()
endfunction()

set(runtime_header_refused
  "<stdio.h> is part of the C or C\\+\\+ runtime, which a script's DLL does not have: use the toolkit")
set(runtime_function_refused
  "breaks a rule of script DLLs: no C or C\\+\\+ runtime functions.*imports snprintf")
set(global_object_refused
  "breaks a rule of script DLLs: no objects of static storage duration that need construction or destruction")
set(floating_point_refused
  "breaks a rule of script DLLs: no floating point.*found: [a-z0-9]+ in .*onControlEvent")
case(none ON built)
foreach(fault runtime_header runtime_function global_object floating_point)
  case(${fault} ON "${${fault}_refused}")
  case(${fault} OFF built)
endforeach()
# The floating-point rule left out alone: floating point builds, every other fault is refused.
case(floating_point ON built NAME floating_point-allowed ARGS -DALLOW_FLOAT=ON)
foreach(fault runtime_header runtime_function global_object)
  case(${fault} ON "${${fault}_refused}" NAME ${fault}-float-allowed ARGS -DALLOW_FLOAT=ON)
endforeach()
# Instrumented builds: the sound script builds, the configure step says the rule on imports
# steps aside, and the rules that the instrumentation does not touch still refuse their faults.
set(instrumented "a build with [^:]*: the DLL's rule on imports steps aside")
case(none ON built NAME none-coverage SAYS "${instrumented}" ARGS -DCMAKE_CXX_FLAGS=--coverage)
case(none ON built NAME none-script-coverage SAYS "${instrumented}" ARGS -DTARN_SCRIPT_COVERAGE=ON)
case(none ON built NAME none-sanitizers SAYS "${instrumented}"
     ARGS "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined" -DCMAKE_BUILD_TYPE=Debug)
foreach(fault runtime_header global_object floating_point)
  case(${fault} ON "${${fault}_refused}" NAME ${fault}-coverage SAYS "${instrumented}"
       ARGS -DTARN_SCRIPT_COVERAGE=ON)
endforeach()
case(global_object ON "${global_object_refused}" NAME global_object-sanitizers
     SAYS "${instrumented}" ARGS -DCMAKE_CXX_FLAGS=-fsanitize=address)
# clang leaves its sanitizers' runtime to the program that loads the module: the link allows it.
# Its check of indirect calls puts data before each function's code, which is no floating point;
# the script's own floating point is still found.
find_program(clang NAMES clang++ clang++-14)
if(clang)
  case(none ON built NAME none-clang-sanitizers SAYS "${instrumented}"
       ARGS -DCMAKE_CXX_COMPILER=${clang} "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined")
  case(floating_point ON "${floating_point_refused}" NAME floating_point-clang-sanitizers
       SAYS "${instrumented}"
       ARGS -DCMAKE_CXX_COMPILER=${clang} "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined")
else()
  message(STATUS "none-clang-sanitizers: skipped: clang++ is not installed")
endif()

# A module built without the rules (or elsewhere) is caught by tarn-host check, naming the
# import; the sound one passes the same check. A build without the tools installs no tarn-host;
# there the test is registered without CHECK_IMPORTS and this part is left out.
if(NOT CHECK_IMPORTS)
  message(STATUS "tarn-host check of the modules: left out, this build has no tarn-host")
  return()
endif()
foreach(fault none runtime_function global_object)
  if(fault STREQUAL "none")
    set(module ${OUT}/none-ON/rules_panel.so)
  else()
    set(module ${OUT}/${fault}-OFF/rules_panel.so)
  endif()
  execute_process(COMMAND ${prefix}/bin/tarn-host check --only imports.platform-only
                          --module ${module}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(fault STREQUAL "none")
    set(expected_status 0)
    set(expected "imports.platform-only passed")
  elseif(fault STREQUAL "runtime_function")
    set(expected_status 1)
    set(expected "imports.platform-only failed.*snprintf \\(the C runtime\\)")
  else()
    set(expected_status 1)
    set(expected "__cxa_atexit \\(an object of static storage duration")
  endif()
  string(REPLACE "\n    " " " flat "${out}")
  if(NOT status EQUAL expected_status OR NOT flat MATCHES "${expected}")
    message(SEND_ERROR "tarn-host check on the ${fault} module: exit ${status}, expected "
                       "${expected_status} and '${expected}':\n${out}${err}")
  else()
    message(STATUS "tarn-host check on the ${fault} module: exit ${status}, '${expected}'")
  endif()
endforeach()
