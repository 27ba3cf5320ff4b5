# Shared by the soft-float musl toolchain files: the C run time of an
# OpenWrt-like router (MIPS32r2, o32, -msoft-float, musl) for CROSS_ARCH,
# built with Debian's cross compiler into MODSCOPE_MUSL_SYSROOT by
# scripts/musl-sysroot.sh, and qemu-user running the results here on a
# 24Kc, a core without an FPU.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${CROSS_ARCH})
set(CROSS_TRIPLE ${CROSS_ARCH}-linux-gnu)

get_property(_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT _in_try_compile)
  if(NOT MODSCOPE_MUSL_SYSROOT)
    set(MODSCOPE_MUSL_SYSROOT ${CMAKE_BINARY_DIR}/musl-sysroot/${CROSS_ARCH}-sf)
  endif()
  set(MODSCOPE_MUSL_SYSROOT ${MODSCOPE_MUSL_SYSROOT} CACHE PATH "The soft-float musl sysroot" FORCE)
  # Built when missing; a complete one is reused, and its specs file follows
  # it where it was moved.
  if(NOT EXISTS ${MODSCOPE_MUSL_SYSROOT}/.complete)
    message(STATUS "Building the soft-float musl sysroot in ${MODSCOPE_MUSL_SYSROOT}")
  endif()
  execute_process(COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/../scripts/musl-sysroot.sh
                          ${CROSS_ARCH} ${MODSCOPE_MUSL_SYSROOT}
                  RESULT_VARIABLE _sysroot_result)
  if(NOT _sysroot_result EQUAL 0)
    message(FATAL_ERROR "The soft-float musl sysroot could not be built")
  endif()
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MODSCOPE_MUSL_SYSROOT)

set(CMAKE_C_COMPILER ${CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLE}-g++)
set(CMAKE_STRIP ${CROSS_TRIPLE}-strip)
set(_musl_flags "-specs=${MODSCOPE_MUSL_SYSROOT}/lib/musl-gcc.specs -msoft-float -march=mips32r2 -mabi=32")
set(CMAKE_C_FLAGS_INIT "${_musl_flags}")
set(CMAKE_CXX_FLAGS_INIT "${_musl_flags}")
# Flags given on the command line (-DCMAKE_CXX_FLAGS=...) take the place of
# the _INIT ones, and without these the cross compiler builds hard-float
# glibc programs: the target's flags go in front of whatever is given, in
# place of any earlier ones (a sysroot named elsewhere before).
foreach(_lang C CXX)
  if(DEFINED CACHE{CMAKE_${_lang}_FLAGS})
    set(_given "$CACHE{CMAKE_${_lang}_FLAGS}")
    string(REGEX REPLACE "-specs=[^ ]*/lib/musl-gcc\\.specs -msoft-float -march=mips32r2 -mabi=32 ?" ""
           _given "${_given}")
    string(STRIP "${_musl_flags} ${_given}" _given)
    set(CMAKE_${_lang}_FLAGS "${_given}" CACHE STRING "Flags used by the ${_lang} compiler" FORCE)
  endif()
endforeach()
# What the programs built with this file must be; the build checks them.
set(MODSCOPE_TARGET_FLAGS "${_musl_flags}")
set(MODSCOPE_TARGET_LOADER /lib/ld-musl-${CROSS_ARCH}-sf.so.1)
set(MODSCOPE_TARGET_LIBRARIES libc.so)
set(MODSCOPE_TARGET_FLOAT "Soft float")
# g++ would add libstdc++, which a router does not have and these programs
# do not use: C++ objects are linked by the C driver.
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_C_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
set(CMAKE_CXX_CREATE_SHARED_LIBRARY
    "<CMAKE_C_COMPILER> <CMAKE_SHARED_LIBRARY_CXX_FLAGS> <LANGUAGE_COMPILE_FLAGS> <LINK_FLAGS> <CMAKE_SHARED_LIBRARY_CREATE_CXX_FLAGS> <SONAME_FLAG><TARGET_SONAME> -o <TARGET> <OBJECTS> <LINK_LIBRARIES>")
set(CMAKE_FIND_ROOT_PATH ${MODSCOPE_MUSL_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CROSS_ARCH} -cpu 24Kc -L ${MODSCOPE_MUSL_SYSROOT})
