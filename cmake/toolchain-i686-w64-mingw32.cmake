# Cross toolchain for the 32-bit Windows build (Debian's mingw-w64 packages).
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake
# Tests of Windows targets run under Wine through scripts/wine-run (add_test uses the emulator).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(SPEEXFLT_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER   ${SPEEXFLT_MINGW_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${SPEEXFLT_MINGW_TRIPLE}-g++)
set(CMAKE_RC_COMPILER  ${SPEEXFLT_MINGW_TRIPLE}-windres)

# Only the MinGW sysroot is searched for headers, libraries and packages, so nothing of the
# Linux host can end up in a Windows binary; programs (code generators, tools) still come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${SPEEXFLT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config would otherwise report the host's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/${SPEEXFLT_MINGW_TRIPLE}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

get_filename_component(_speexflt_wine_run "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_speexflt_wine_run}")
