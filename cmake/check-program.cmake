# Run after each program is linked: the program is what its toolchain file
# promised, or the build stops and says how it differs. Flags given to the
# build, or a toolchain that wraps this project's, can change what the
# compiler makes; a hard-float program dies of SIGILL on a router without an
# FPU, a glibc one finds no loader on a musl router.
# cmake -DREADELF=... -DPROGRAM=... -DSTATIC=ON|OFF -DLOADER=... -DLIBRARIES=a|b
#       -DFLOAT=... -DBYTE_ORDER=... -DTOOLCHAIN=... -P check-program.cmake
cmake_minimum_required(VERSION 3.20)
foreach(what -h -l -d -A)
  execute_process(COMMAND ${READELF} -W ${what} ${PROGRAM} OUTPUT_VARIABLE readelf${what}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} ${what} ${PROGRAM} failed")
  endif()
endforeach()
get_filename_component(name ${PROGRAM} NAME)
set(wrong "")

string(REGEX MATCH "Class: +([^\n]*)" _ "${readelf-h}")
set(class "${CMAKE_MATCH_1}")
string(REGEX MATCH "Machine: +([^\n]*)" _ "${readelf-h}")
set(machine "${CMAKE_MATCH_1}")
string(REGEX MATCH "Flags: +[^\n]*" flags "${readelf-h}")
if(NOT class STREQUAL "ELF32" OR NOT machine MATCHES "^MIPS" OR NOT flags MATCHES ", o32")
  list(APPEND wrong "it is ${class} ${machine} (${flags}), not 32-bit MIPS o32")
endif()
if(NOT readelf-h MATCHES "Data: +[^\n]*, ${BYTE_ORDER}")
  list(APPEND wrong "it is not ${BYTE_ORDER}")
endif()

string(REGEX MATCH "Requesting program interpreter: ([^]]*)" _ "${readelf-l}")
set(loader "${CMAKE_MATCH_1}")
string(REGEX MATCHALL "Shared library: \\[[^]]*\\]" needed "${readelf-d}")
string(REGEX REPLACE "Shared library: \\[([^]]*)\\]" "\\1" needed "${needed}")
if(STATIC)
  if(loader OR needed)
    list(APPEND wrong "it is not static: loader '${loader}', libraries '${needed}'")
  endif()
else()
  if(NOT loader STREQUAL LOADER)
    list(APPEND wrong "its loader is '${loader}', not ${LOADER}")
  endif()
  string(REPLACE "|" ";" allowed "${LIBRARIES}")
  foreach(library IN LISTS needed)
    if(NOT library IN_LIST allowed)
      list(APPEND wrong "it needs ${library}, which is not one of ${allowed}")
    endif()
  endforeach()
endif()

string(REGEX MATCH "Tag_GNU_MIPS_ABI_FP: ([^\n]*)" _ "${readelf-A}")
set(float "${CMAKE_MATCH_1}")
string(FIND "${float}" "${FLOAT}" at)
if(NOT at EQUAL 0)
  list(APPEND wrong "its floating point is '${float}', not ${FLOAT}")
endif()

if(wrong)
  # Gone, so that it is neither installed nor taken as built.
  file(REMOVE ${PROGRAM})
  list(JOIN wrong "; " wrong)
  message(FATAL_ERROR "${name} is not what ${TOOLCHAIN} builds: ${wrong}. Flags given to the "
          "build (CMAKE_C_FLAGS, CMAKE_CXX_FLAGS, CMAKE_EXE_LINKER_FLAGS) or a toolchain file that "
          "includes this one changed the target; add to its flags, do not replace them.")
endif()
