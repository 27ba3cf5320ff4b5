# Big-endian 32-bit MIPS router (g++-mips-linux-gnu, run here under qemu-mips).
set(CROSS_ARCH mips)
set(CROSS_TRIPLE mips-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
