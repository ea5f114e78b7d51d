# Cross-compiling for another Debian architecture with Debian's cross
# compiler, against that architecture's libraries installed next to the
# host's by multiarch (dpkg --add-architecture, then the :ARCH development
# packages; scripts/install-cross-deps does both). Included by the toolchain
# files of each architecture, which set first:
#   VANTREL_CROSS_TRIPLET    the GNU triplet, also the multiarch folder name
#   VANTREL_CROSS_PROCESSOR  CMAKE_SYSTEM_PROCESSOR
#   VANTREL_CROSS_DEB_ARCH   the Debian architecture of the package
#   VANTREL_CROSS_QEMU       the user-mode emulator that runs its programs
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${VANTREL_CROSS_PROCESSOR})

set(CMAKE_C_COMPILER ${VANTREL_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VANTREL_CROSS_TRIPLET}-g++)

# No sysroot: the target's libraries and headers are the host's own
# /usr/lib/<triplet> and /usr/include(/<triplet>), which CMake searches for
# this library architecture instead of the host's.
set(CMAKE_LIBRARY_ARCHITECTURE ${VANTREL_CROSS_TRIPLET})
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${VANTREL_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# moc and rcc run during the build: the host's, found through the host's
# own Qt CMake files.
execute_process(COMMAND dpkg-architecture -qDEB_BUILD_MULTIARCH
  OUTPUT_VARIABLE VANTREL_BUILD_MULTIARCH OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(QT_HOST_PATH /usr CACHE PATH "The host's Qt (its tools run during the build)")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${VANTREL_BUILD_MULTIARCH}/cmake CACHE PATH "The host's Qt CMake files")

# The target's programs run on the host under user-mode emulation: the test
# discovery at build time, ctest, and the tests that start the program itself
# (they read this variable). The target's dynamic loader and libraries are
# at the paths they have on the target, so no QEMU_LD_PREFIX is needed.
find_program(VANTREL_CROSS_EMULATOR ${VANTREL_CROSS_QEMU} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VANTREL_CROSS_EMULATOR})

# The package is named for, and its Depends computed against, the target.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VANTREL_CROSS_DEB_ARCH})
