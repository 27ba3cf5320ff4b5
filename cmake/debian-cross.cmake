# Shared by the per-target toolchain files: Debian's cross compiler for
# CROSS_TRIPLE, its sysroot, and qemu-user to run the results here with that
# sysroot as the dynamic loader's root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${CROSS_ARCH})
set(CMAKE_C_COMPILER ${CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLE}-g++)
set(CMAKE_STRIP ${CROSS_TRIPLE}-strip)
set(CMAKE_FIND_ROOT_PATH /usr/${CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CROSS_ARCH} -L /usr/${CROSS_TRIPLE})
# What the programs built with this file must be; the build checks them.
set(MODSCOPE_TARGET_FLAGS "")
set(MODSCOPE_TARGET_LOADER /lib/ld.so.1)
set(MODSCOPE_TARGET_LIBRARIES libc.so.6 libm.so.6)
set(MODSCOPE_TARGET_FLOAT "Hard float")
