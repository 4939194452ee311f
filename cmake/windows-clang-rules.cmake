# Link rules of the Windows toolchains (windows-clang.cmake), read by CMake after its own rules
# for clang in MSVC mode.
#
# lld-link links a DLL directly, with exactly the objects, resources and libraries of the
# target and nothing that the clang driver would add (no manifest resource, no default
# libraries). Linker options are therefore given bare: the LINKER: prefix expands to nothing,
# and a module-definition file is passed as /def:.
set(CMAKE_CXX_CREATE_SHARED_LIBRARY
  "<CMAKE_LINKER> /nologo /dll /out:<TARGET> /implib:<TARGET_IMPLIB> <LINK_FLAGS> <OBJECTS> <LINK_LIBRARIES>")
set(CMAKE_CXX_CREATE_SHARED_MODULE
  "<CMAKE_LINKER> /nologo /dll /out:<TARGET> /implib:<TARGET_IMPLIB> <LINK_FLAGS> <OBJECTS> <LINK_LIBRARIES>")
set(CMAKE_CXX_LINKER_WRAPPER_FLAG "")
set(CMAKE_LINK_DEF_FILE_FLAG "/def:")
