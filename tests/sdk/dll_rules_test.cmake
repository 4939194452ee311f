# The rules of a script's DLL on Linux: tests/sdk/dll_rules built as a Linux module from an
# installed SDK, sound and with each fault that a .so gets away with and a DLL does not. The
# sound one builds; each fault fails the build, naming the rule and the way out, and leaves no
# module behind; with -DTARN_SCRIPT_DLL_RULES=OFF the faults build for Linux alone.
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
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                        --component linux
                OUTPUT_QUIET ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "installing the SDK into ${prefix} failed: ${errors}")
endif()

# case(<fault> <rules ON|OFF> <expected: built, or a pattern of the failure>)
function(case fault rules expected)
  set(dir ${OUT}/${fault}-${rules})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/dll_rules -B ${dir}
                          -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
                          -DFAULT=${fault} -DTARN_SCRIPT_DLL_RULES=${rules}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(SEND_ERROR "${fault}: configuring failed:\n${out}${err}")
    return()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  set(log "${out}${err}")
  if(expected STREQUAL "built")
    if(NOT status EQUAL 0 OR NOT EXISTS ${dir}/rules_panel.so)
      message(SEND_ERROR "${fault} (rules ${rules}): expected to build, but:\n${log}")
    else()
      message(STATUS "${fault} (rules ${rules}): built")
    endif()
    return()
  endif()
  if(status EQUAL 0)
    message(SEND_ERROR "${fault} (rules ${rules}): built, expected to fail with '${expected}'")
  elseif(NOT log MATCHES "${expected}")
    message(SEND_ERROR "${fault} (rules ${rules}): failed, but without '${expected}':\n${log}")
  elseif(EXISTS ${dir}/rules_panel.so)
    message(SEND_ERROR "${fault} (rules ${rules}): failed, but left rules_panel.so behind")
  else()
    string(REGEX MATCH "[^\n]*${expected}[^\n]*" line "${log}")
    string(STRIP "${line}" line)
    message(STATUS "${fault} (rules ${rules}): refused: ${line}")
  endif()
endfunction()

case(none ON built)
case(runtime_header ON
  "<stdio.h> is part of the C or C\\+\\+ runtime, which a script's DLL does not have: use the toolkit")
case(runtime_function ON
  "breaks a rule of script DLLs: no C or C\\+\\+ runtime functions.*imports snprintf")
case(global_object ON
  "breaks a rule of script DLLs: no objects of static storage duration that need construction or destruction")
case(floating_point ON
  "breaks a rule of script DLLs: no floating point.*found: [a-z0-9]+ in .*onControlEvent")
foreach(fault runtime_header runtime_function global_object floating_point)
  case(${fault} OFF built)
endforeach()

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
