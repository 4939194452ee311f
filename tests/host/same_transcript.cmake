# Records the same scenario on the Linux module and on a Windows one (through tarn-host's
# hand-over to Wine) and requires the two transcript files to be the same bytes: the same
# traffic, the resource path masked on both, no "\r\n" from the Windows program.
foreach(side LINUX WINDOWS)
  set(arguments run --quiet --module ${${side}_MODULE} --scenario ${SCENARIO}
    --record ${OUT}-${side}.transcript)
  if(side STREQUAL "LINUX")
    list(APPEND arguments --resources ${LINUX_RESOURCES})
  endif()
  execute_process(COMMAND ${TARN_HOST} ${arguments} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "recording on ${${side}_MODULE} exited ${status}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}-LINUX.transcript
  ${OUT}-WINDOWS.transcript RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "${OUT}-WINDOWS.transcript differs from ${OUT}-LINUX.transcript")
endif()
file(SIZE ${OUT}-WINDOWS.transcript size)
message(STATUS "the two transcripts are the same ${size} bytes")
