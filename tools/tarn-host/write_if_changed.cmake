# tarn_write_if_changed(PATH TEXT): writes TEXT to PATH unless PATH holds it already, so that a
# file the build writes at every build (the build's description, an embedded file) rebuilds
# nothing when it has not changed. Included by the scripts that write such files (cmake -P).
function(tarn_write_if_changed path text)
  if(EXISTS "${path}")
    file(READ "${path}" current)
    if(current STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${text}")
endfunction()
