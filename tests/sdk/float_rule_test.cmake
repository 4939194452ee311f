# The floating-point rule of TarnScriptModuleRules.cmake on listings made to the point: clang's
# check of indirect calls (-fsanitize=function) puts data before a function's code and jumps over
# it; the disassembler reads it as instructions, an x87 one among them. In an instrumented build
# that data is not taken for floating point, and a float instruction after it still is; in a
# plain build nothing is let through. Both disassemblers' formats (objdump, llvm-objdump).
#   cmake -DRULES=<TarnScriptModuleRules.cmake> -DIMPORTS=<tarn_script_imports.txt> -DOUT=<scratch>
#         -P float_rule_test.cmake
foreach(variable RULES IMPORTS OUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "float_rule_test.cmake: ${variable} is not set")
  endif()
endforeach()
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
# A tool that prints nothing (nm: no symbols, no imports).
file(WRITE ${OUT}/nothing "#!/bin/sh\nexit 0\n")
file(CHMOD ${OUT}/nothing PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

set(header "0000000000016010 <(anonymous namespace)::controlIds(tarn_string const&)>:")
set(objdump_prologue
  "   16010:\tjmp    16018 <(anonymous namespace)::controlIds(tarn_string const&)+0x8>"
  "   16012:\tjbe    16046 <(anonymous namespace)::controlIds(tarn_string const&)+0x36>"
  "   16014:\tpush   %rax"
  "   16015:\tfadds  (%rax)"
  "   16017:\tadd    %dl,0x48(%rbp)")
set(llvm_prologue
  "   16010:      \tjmp\t0x16018 <(anonymous namespace)::controlIds(tarn_string const&)+0x8>"
  "   16015:      \tfadds\t(%rax)")
set(later_float "   16030:\tmulsd  %xmm1,%xmm0")

# case(<name> <INSTRUMENTED ON|OFF> <expected: passed, or a pattern of the failure> <line>...)
function(case name instrumented expected)
  string(JOIN "\n" listing "${header}" ${ARGN})
  file(WRITE ${OUT}/${name}.txt "\n${listing}\n")
  file(WRITE ${OUT}/${name}-objdump "#!/bin/sh\ncat '${OUT}/${name}.txt'\n")
  file(CHMOD ${OUT}/${name}-objdump PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  file(WRITE ${OUT}/${name}.so "module")
  execute_process(COMMAND ${CMAKE_COMMAND} -DMODULE=${OUT}/${name}.so -DNAME=${name}
                          -DNM=${OUT}/nothing -DOBJDUMP=${OUT}/${name}-objdump
                          -DIMPORTS=${IMPORTS} -DPROCESSOR=x86_64 -DINSTRUMENTED=${instrumented}
                          -P ${RULES}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(expected STREQUAL "passed")
    if(NOT status EQUAL 0)
      message(SEND_ERROR "${name}: refused, expected to pass:\n${out}${err}")
    else()
      message(STATUS "${name}: passed")
    endif()
  elseif(status EQUAL 0 OR NOT "${out}${err}" MATCHES "${expected}")
    message(SEND_ERROR "${name}: exit ${status}, expected a refusal with '${expected}':\n${out}${err}")
  else()
    message(STATUS "${name}: refused, '${expected}'")
  endif()
endfunction()

case(prologue-instrumented ON passed ${objdump_prologue})
case(prologue-instrumented-llvm ON passed ${llvm_prologue})
case(float-after-prologue ON "found: mulsd in .*controlIds" ${objdump_prologue} "${later_float}")
case(float-after-prologue-llvm ON "found: mulsd in .*controlIds" ${llvm_prologue} "${later_float}")
case(prologue-plain OFF "found: fadds in .*controlIds" ${objdump_prologue})
