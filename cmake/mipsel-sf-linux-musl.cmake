# Little-endian soft-float MIPS32r2 router with musl (OpenWrt's mipsel_24kc).
set(CROSS_ARCH mipsel)
include(${CMAKE_CURRENT_LIST_DIR}/musl-sf-cross.cmake)
