# The libFuzzer targets (fuzz/), built only with -DTARN_FUZZ=ON (clang; see cmake/hardening.cmake,
# which instruments the whole component for them). scripts/fuzz runs one of them.
if(TARN_FUZZ)
  add_subdirectory(fuzz)
endif()
