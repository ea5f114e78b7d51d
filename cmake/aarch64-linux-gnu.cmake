# 64-bit ARM (Debian arm64: Raspberry Pi OS 64-bit, other arm64 boards).
#   cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(VANTREL_CROSS_TRIPLET aarch64-linux-gnu)
set(VANTREL_CROSS_PROCESSOR aarch64)
set(VANTREL_CROSS_DEB_ARCH arm64)
set(VANTREL_CROSS_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
