# Cross-builds arm64 Linux programs with Debian's cross compiler against Debian's own arm64
# packages unpacked into a private root (TQX_ARM64_ROOT, made by scripts/arm64.sh), and runs
# them under qemu's user-mode emulator in that root, so that CTest can run the tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The root is given once, on the command line, and handed on to the compiler checks' own projects.
set(TQX_ARM64_ROOT "" CACHE PATH "The private root of Debian's arm64 packages")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TQX_ARM64_ROOT)
if(NOT IS_DIRECTORY "${TQX_ARM64_ROOT}/usr/lib/aarch64-linux-gnu")
    message(FATAL_ERROR "TQX_ARM64_ROOT='${TQX_ARM64_ROOT}' is no arm64 root (scripts/arm64.sh makes one)")
endif()

# The C library and the C++ runtime are the cross compiler's own; everything else comes from
# the root. The root's libraries find theirs through -rpath-link, as on an arm64 system.
set(CMAKE_FIND_ROOT_PATH ${TQX_ARM64_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
foreach(dir ${TQX_ARM64_ROOT}/lib/aarch64-linux-gnu ${TQX_ARM64_ROOT}/usr/lib/aarch64-linux-gnu)
    string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,-rpath-link,${dir}")
    string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -Wl,-rpath-link,${dir}")
    string(APPEND CMAKE_MODULE_LINKER_FLAGS_INIT " -Wl,-rpath-link,${dir}")
endforeach()
set(ENV{PKG_CONFIG_LIBDIR} "${TQX_ARM64_ROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${TQX_ARM64_ROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${TQX_ARM64_ROOT}")

# moc, rcc and uic are the host's: Qt's build steps run here, on amd64.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# What is built runs under qemu in the root (scripts/arm64-run); CTest and GoogleTest's
# discovery run it so.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/arm64-run ${TQX_ARM64_ROOT})
