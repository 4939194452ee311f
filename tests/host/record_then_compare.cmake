# Records a run's transcript, then compares a second run with it: both must pass, and the
# transcript must not depend on where it was made.
execute_process(COMMAND ${TARN_HOST} run --quiet --module ${MODULE} --resources ${RESOURCES}
  --scenario ${SCENARIO} --record ${OUT} RESULT_VARIABLE recorded)
if(NOT recorded EQUAL 0)
  message(FATAL_ERROR "recording run exited ${recorded}")
endif()
file(READ ${OUT} transcript)
if(NOT transcript MATCHES "^# tarn-host transcript")
  message(FATAL_ERROR "the transcript has no header")
endif()
if(NOT transcript MATCHES "<< PS '1' '<resources>/kovalin.tarn_ui'  => loaded")
  message(FATAL_ERROR "the resource path is not written <resources> in the transcript")
endif()
string(FIND "${transcript}" "${RESOURCES}" where)
if(NOT where EQUAL -1)
  message(FATAL_ERROR "the transcript holds the resource path ${RESOURCES}")
endif()
execute_process(COMMAND ${TARN_HOST} run --quiet --module ${MODULE} --resources ${RESOURCES}
  --scenario ${SCENARIO} --compare ${OUT} RESULT_VARIABLE compared)
if(NOT compared EQUAL 0)
  message(FATAL_ERROR "comparing run exited ${compared}")
endif()
