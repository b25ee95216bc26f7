# Cross-build for the console's CPU, an ARM920T (ARMv4T, no FPU), with
# Debian's armel toolchain. QOR_ARMEL_SYSROOT names a folder holding Debian's
# armel libraries and headers unpacked (scripts/arm-check.sh prepares one);
# the C and C++ run-time libraries are the toolchain's own.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabi)

if(NOT QOR_ARMEL_SYSROOT)
  set(QOR_ARMEL_SYSROOT "$ENV{QOR_ARMEL_SYSROOT}")
endif()
if(NOT IS_DIRECTORY "${QOR_ARMEL_SYSROOT}")
  message(FATAL_ERROR "QOR_ARMEL_SYSROOT must name an armel sysroot (scripts/arm-check.sh prepares one)")
endif()
set(QOR_ARMEL_SYSROOT "${QOR_ARMEL_SYSROOT}" CACHE PATH "Folder of Debian's armel libraries, unpacked")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QOR_ARMEL_SYSROOT)

# -Wno-psabi: GCC notes on every vector of records that their passing changed
# in GCC 7.1; all code here is built by one compiler.
set(CMAKE_C_FLAGS_INIT "-march=armv4t -mfloat-abi=soft -Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "-march=armv4t -mfloat-abi=soft -Wno-psabi")
# Debian keeps architecture-specific headers (SDL's configuration) apart.
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES "${QOR_ARMEL_SYSROOT}/usr/include/arm-linux-gnueabi")
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES "${QOR_ARMEL_SYSROOT}/usr/include/arm-linux-gnueabi")
# The libraries' own dependencies are found in the sysroot at link time
# (PulseAudio's private library lives in a folder of its own).
set(qor_armel_libs "${QOR_ARMEL_SYSROOT}/usr/lib/arm-linux-gnueabi:${QOR_ARMEL_SYSROOT}/lib/arm-linux-gnueabi")
string(APPEND qor_armel_libs ":${QOR_ARMEL_SYSROOT}/usr/lib/arm-linux-gnueabi/pulseaudio")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${qor_armel_libs}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,-rpath-link,${qor_armel_libs}")

set(CMAKE_FIND_ROOT_PATH "${QOR_ARMEL_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${QOR_ARMEL_SYSROOT}/usr/lib/arm-linux-gnueabi/pkgconfig:${QOR_ARMEL_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${QOR_ARMEL_SYSROOT}")

# Test programs, test discovery and the asset generator run under qemu-arm.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/qemu-arm-run.sh;--sysroot;${QOR_ARMEL_SYSROOT}")
