# kovalin.dll: the deployable module for Windows hosts, built with clang in MSVC mode and
# lld-link (toolchains cmake/windows-x86.cmake and cmake/windows-x64.cmake).
#
# Linked without any runtime library (/nodefaultlib): the entry point DllEntry, the memory
# functions and _purecall come from platform/windows, and kernel32 is the one import. The
# version record comes from kovalin.rc, compiled by llvm-rc into a .res that lld-link takes as
# an input. The only export is load_tarn_client_script (__declspec(dllexport) in the factory).
set(kovalin_res ${CMAKE_CURRENT_BINARY_DIR}/kovalin.res)
add_custom_command(OUTPUT ${kovalin_res}
  COMMAND ${TARN_RC_COMPILER} /FO ${kovalin_res} -- ${CMAKE_CURRENT_SOURCE_DIR}/kovalin.rc
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/kovalin.rc
  COMMENT "Compiling the version resource kovalin.res"
  VERBATIM)
set_source_files_properties(${kovalin_res} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)

add_library(kovalin SHARED $<TARGET_OBJECTS:kovalin_script> ${kovalin_res})
target_link_libraries(kovalin PRIVATE tarn_script_helper ${TARN_KERNEL32_LIB})
set_target_properties(kovalin PROPERTIES
  PREFIX ""
  OUTPUT_NAME kovalin
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # No SEH table in a module without a C runtime; the x86 entry is _DllEntry@12.
  set(kovalin_machine /machine:x86 /safeseh:no)
else()
  set(kovalin_machine /machine:x64)
endif()
target_link_options(kovalin PRIVATE
  /nodefaultlib /entry:DllEntry /opt:ref /opt:icf ${kovalin_machine})

# lld-link itself links the DLL (not the compiler driver), with exactly the inputs above.
set(CMAKE_CXX_CREATE_SHARED_LIBRARY
  "<CMAKE_LINKER> /nologo /dll /out:<TARGET> /implib:<TARGET_IMPLIB> <LINK_FLAGS> <OBJECTS> <LINK_LIBRARIES>")
