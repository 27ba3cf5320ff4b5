# Little-endian 32-bit MIPS router (g++-mipsel-linux-gnu, run here under qemu-mipsel).
set(CROSS_ARCH mipsel)
set(CROSS_TRIPLE mipsel-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
