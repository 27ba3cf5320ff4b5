# Big-endian soft-float MIPS32r2 router with musl (OpenWrt's mips_24kc).
set(CROSS_ARCH mips)
include(${CMAKE_CURRENT_LIST_DIR}/musl-sf-cross.cmake)
