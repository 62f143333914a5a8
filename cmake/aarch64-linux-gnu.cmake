# Cross-building for arm64 with Debian's cross compiler and the :arm64
# multiarch packages (`make test-arm64`); the tests run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Multiarch: arm64 libraries and their CMake files under /usr/lib/aarch64-linux-gnu.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# ctest and gtest_discover_tests run the arm64 binaries through qemu. No -L
# /usr/aarch64-linux-gnu: with that prefix a forked child hangs under Debian
# 12's qemu (the turntable workers are forked), so the binaries load the
# multiarch libc6:arm64 and libstdc++6:arm64 from / instead.
find_program(VELTRIX_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELTRIX_QEMU_AARCH64})
# pkg-config (libwebp, imagequant, stb) must read the arm64 .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
