# 32-bit ARM with hardware floating point (Debian armhf: 32-bit Raspberry
# Pi OS on a Pi 2 or newer).
#   cmake -S . -B build/armhf -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
set(VANTREL_CROSS_TRIPLET arm-linux-gnueabihf)
set(VANTREL_CROSS_PROCESSOR arm)
set(VANTREL_CROSS_DEB_ARCH armhf)
set(VANTREL_CROSS_QEMU qemu-arm-static)
# GCC notes that the passing of some arguments changed in GCC 7.1 and 9.1;
# everything here is built by one compiler and the distribution's libraries
# by a newer one than either, so the notes concern nothing.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
