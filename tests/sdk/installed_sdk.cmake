# install_sdk(<build folder> <prefix>): the SDK installed out of a build of this tree (its linux
# component, what `cmake --install` installs), for the tests that build scripts from it.
function(install_sdk build prefix)
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${build} --prefix ${prefix}
                          --component linux
                  OUTPUT_QUIET ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "installing the SDK into ${prefix} failed: ${errors}")
  endif()
endfunction()
