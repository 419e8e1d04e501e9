# Third-party libraries, as targets every other CMake file links against:
#
#   speexflt::speex           libspeex (encoder/decoder, Ogg Speex header helpers)
#   speexflt::ogg             libogg
#   speexflt::driver_ogg      libogg for the host driver, which reads pages too: the same source,
#                             compiled as the driver is, so that the module's flags (a
#                             profile-guided build's instrumentation) stay the module's
#   speexflt::sndfile         libsndfile (only for the test/host driver programs, never the plug-in)
#   speexflt::system_speex    natively: Debian's own libspeex and libogg, always, whatever the
#   speexflt::system_ogg        module links; the reference the exactness tests compare with
#   speexflt::static_runtime  link options that make a Windows binary import only system DLLs
#                             (empty natively)
#   speexflt::delayed_user32  Windows: user32, for the module, loaded at its first call rather
#                             than with the module (empty natively)
#
# For Windows (the cross build), natively with SPEEXFLT_CODECS_FROM_SOURCE (the native preset) and
# in the fuzz build, libspeex and libogg are compiled from Debian's source packages, which
# scripts/fetch-sources puts in ${SPEEXFLT_SOURCES_DIR}: the same code as Debian's libraries,
# compiled as cmake/Optimisation.cmake says, so that every build encodes alike. libspeex is
# compiled with the project's patch set (patches/speex/: faster versions of its hot loops, most in
# SSE2 lanes, that give the same bits, and set-ups that survive a failed allocation), applied to a
# copy in the build folder, and allocates through the module's codec allocator
# (src/format/codec_allocator.h, by way of cmake/speex/os_support_custom.h). Otherwise, and for
# libsndfile natively, they are Debian's -dev packages (pkg-config), and the reference.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/Optimisation.cmake)

# The libraries' versions, as cmake/library-versions.txt states them for every tool.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/library-versions.txt _speexflt_versions REGEX "^[a-z]")
foreach(_speexflt_line IN LISTS _speexflt_versions)
  string(REGEX MATCH "^([a-z]+) +([0-9.]+)$" _speexflt_match "${_speexflt_line}")
  set(_speexflt_version_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endforeach()
set(SPEEXFLT_SPEEX_VERSION ${_speexflt_version_speex})
set(SPEEXFLT_OGG_VERSION ${_speexflt_version_libogg})
set(SPEEXFLT_SNDFILE_VERSION ${_speexflt_version_libsndfile})
if(NOT SPEEXFLT_SPEEX_VERSION OR NOT SPEEXFLT_OGG_VERSION OR NOT SPEEXFLT_SNDFILE_VERSION)
  message(FATAL_ERROR "speexflt: cmake/library-versions.txt lacks a version of speex, libogg or libsndfile")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/library-versions.txt)

get_filename_component(_speexflt_repo_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(SPEEXFLT_SOURCES_DIR "${_speexflt_repo_dir}/build/sources" CACHE PATH
    "Unpacked Debian source packages of speex, libogg and libsndfile (scripts/fetch-sources)")

add_library(speexflt_static_runtime INTERFACE)
add_library(speexflt::static_runtime ALIAS speexflt_static_runtime)
add_library(speexflt_delayed_user32 INTERFACE)
add_library(speexflt::delayed_user32 ALIAS speexflt_delayed_user32)

# The native build compiles the codecs from source for their speed (optimised as the Windows
# build is); the fuzz build always does, so that the fuzzers see (and are guided by) coverage
# inside libogg's page parser and libspeex's decoder.
option(SPEEXFLT_CODECS_FROM_SOURCE "Compile libspeex and libogg from the fetched sources natively too" OFF)
set(_speexflt_codecs_from_source OFF)
if(WIN32 OR SPEEXFLT_CODECS_FROM_SOURCE OR SPEEXFLT_FUZZ)
  set(_speexflt_codecs_from_source ON)
endif()

if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SPEEXFLT_PC_SPEEX REQUIRED IMPORTED_TARGET GLOBAL speex)
  pkg_check_modules(SPEEXFLT_PC_OGG REQUIRED IMPORTED_TARGET GLOBAL ogg)
  add_library(speexflt::system_speex ALIAS PkgConfig::SPEEXFLT_PC_SPEEX)
  add_library(speexflt::system_ogg ALIAS PkgConfig::SPEEXFLT_PC_OGG)
  if(NOT _speexflt_codecs_from_source)
    add_library(speexflt::speex ALIAS PkgConfig::SPEEXFLT_PC_SPEEX)
    add_library(speexflt::ogg ALIAS PkgConfig::SPEEXFLT_PC_OGG)
    add_library(speexflt::driver_ogg ALIAS PkgConfig::SPEEXFLT_PC_OGG)
  endif()
  pkg_check_modules(SPEEXFLT_PC_SNDFILE REQUIRED IMPORTED_TARGET GLOBAL sndfile)
  add_library(speexflt::sndfile ALIAS PkgConfig::SPEEXFLT_PC_SNDFILE)
endif()

if(_speexflt_codecs_from_source)
  enable_language(C)

  set(_speexflt_speex_src "${SPEEXFLT_SOURCES_DIR}/speex-${SPEEXFLT_SPEEX_VERSION}")
  set(_speexflt_ogg_src "${SPEEXFLT_SOURCES_DIR}/libogg-${SPEEXFLT_OGG_VERSION}")
  set(_speexflt_sndfile_src "${SPEEXFLT_SOURCES_DIR}/libsndfile-${SPEEXFLT_SNDFILE_VERSION}")
  set(_speexflt_needed "${_speexflt_speex_src}/libspeex" "${_speexflt_ogg_src}/src")
  if(WIN32)
    list(APPEND _speexflt_needed "${_speexflt_sndfile_src}/src")
  endif()
  foreach(dir IN LISTS _speexflt_needed)
    if(NOT IS_DIRECTORY "${dir}")
      message(FATAL_ERROR
        "speexflt: this build compiles its libraries from source, and ${dir} is missing.\n"
        "Run scripts/fetch-sources first (or point SPEEXFLT_SOURCES_DIR at the unpacked sources).")
    endif()
  endforeach()

  set(_speexflt_gen_dir "${CMAKE_BINARY_DIR}/speexflt-deps")

  # --- libogg: two source files; its build would generate config_types.h from stdint types.
  # `optimised`: compiled as the codec is (cmake/Optimisation.cmake), else with the build's own flags.
  function(_speexflt_add_ogg name optimised)
    set(INCLUDE_INTTYPES_H 0)
    set(INCLUDE_STDINT_H 1)
    set(INCLUDE_SYS_TYPES_H 0)
    set(SIZE16 int16_t)
    set(USIZE16 uint16_t)
    set(SIZE32 int32_t)
    set(USIZE32 uint32_t)
    set(SIZE64 int64_t)
    set(USIZE64 uint64_t)
    configure_file("${_speexflt_ogg_src}/include/ogg/config_types.h.in"
                   "${_speexflt_gen_dir}/ogg/include/ogg/config_types.h" @ONLY)

    add_library(${name} STATIC
      "${_speexflt_ogg_src}/src/bitwise.c"
      "${_speexflt_ogg_src}/src/framing.c")
    target_include_directories(${name} SYSTEM PUBLIC
      "${_speexflt_gen_dir}/ogg/include"
      "${_speexflt_ogg_src}/include")
    target_compile_options(${name} PRIVATE -w)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET hidden)
    if(optimised)
      speexflt_optimise(${name})
    endif()
  endfunction()
  _speexflt_add_ogg(speexflt_ogg TRUE)
  add_library(speexflt::ogg ALIAS speexflt_ogg)
  _speexflt_add_ogg(speexflt_driver_ogg FALSE)
  add_library(speexflt::driver_ogg ALIAS speexflt_driver_ogg)

  # --- libspeex's source with the patch set: patches/speex/NNNN-*.patch, in the order of their
  # names, applied to a copy of libspeex/ in the build folder, so that the fetched source stays
  # Debian's own. Made afresh at configure time, which a new or changed patch (or source) brings
  # about; only the files whose patched text changed are rewritten, so a rebuild recompiles just
  # those. Sets ${out_var} to the patched folder.
  function(_speexflt_patch_speex out_var)
    find_program(SPEEXFLT_PATCH_PROGRAM patch REQUIRED)
    file(GLOB patches CONFIGURE_DEPENDS "${_speexflt_repo_dir}/patches/speex/*.patch")
    list(SORT patches)
    file(GLOB pristine CONFIGURE_DEPENDS "${_speexflt_speex_src}/libspeex/*")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patches} ${pristine})

    set(stage "${_speexflt_gen_dir}/speex/patching")
    set(out "${_speexflt_gen_dir}/speex/libspeex")
    file(REMOVE_RECURSE "${stage}")
    file(COPY "${_speexflt_speex_src}/libspeex" DESTINATION "${stage}")
    foreach(patch IN LISTS patches)
      # Exact context, no backups: a patch that does not apply as written is an error.
      execute_process(
        COMMAND "${SPEEXFLT_PATCH_PROGRAM}" -p1 --batch --forward --fuzz=0 --no-backup-if-mismatch
                --quiet -d "${stage}" -i "${patch}"
        RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE log)
      if(NOT result EQUAL 0)
        message(FATAL_ERROR "speexflt: ${patch} does not apply to speex ${SPEEXFLT_SPEEX_VERSION}:\n${log}")
      endif()
    endforeach()

    file(MAKE_DIRECTORY "${out}")
    file(GLOB_RECURSE patched RELATIVE "${stage}/libspeex" "${stage}/libspeex/*")
    file(GLOB_RECURSE previous RELATIVE "${out}" "${out}/*")
    foreach(name IN LISTS previous)
      if(NOT name IN_LIST patched)
        file(REMOVE "${out}/${name}")
      endif()
    endforeach()
    foreach(name IN LISTS patched)
      file(COPY_FILE "${stage}/libspeex/${name}" "${out}/${name}" ONLY_IF_DIFFERENT)
    endforeach()
    file(REMOVE_RECURSE "${stage}")
    set(${out_var} "${out}" PARENT_SCOPE)
  endfunction()

  # --- libspeex: the library's own source list and the configuration its configure script
  # picks on x86 (floating point, C99 arrays, SSE intrinsics, smallft), which is also what
  # Debian's amd64 library is built with.
  function(_speexflt_add_speex)
    _speexflt_patch_speex(libspeex_dir)
    file(READ "${libspeex_dir}/Makefile.am" makefile)
    string(REGEX REPLACE "\\\\\n" " " makefile "${makefile}")
    if(NOT makefile MATCHES "\nlibspeex_la_SOURCES[ \t]*=([^\n]*)")
      message(FATAL_ERROR "speexflt: no libspeex_la_SOURCES in libspeex/Makefile.am")
    endif()
    # $(VPSY_SOURCE) and $(FFTSRC) are empty unless the Vorbis psychoacoustic model is
    # enabled, which configure leaves off.
    string(REGEX MATCHALL "[A-Za-z0-9_]+\\.c" names "${CMAKE_MATCH_1}")
    set(sources "")
    foreach(name IN LISTS names)
      list(APPEND sources "${libspeex_dir}/${name}")
    endforeach()

    # The version numbers come from configure.ac, as its configure would define them:
    # speex_init_header() writes SPEEX_VERSION into every stream header.
    file(READ "${_speexflt_speex_src}/configure.ac" configure)
    if(NOT configure MATCHES "AC_INIT\\(\\[speex\\],[ ]*\\[([^]]+)\\]")
      message(FATAL_ERROR "speexflt: no version in speex's configure.ac")
    endif()
    set(SPEEX_VERSION "${CMAKE_MATCH_1}")
    foreach(part IN ITEMS MAJOR MINOR MICRO EXTRA)
      if(NOT configure MATCHES "\nSPEEX_${part}_VERSION=([^\n]*)")
        message(FATAL_ERROR "speexflt: no SPEEX_${part}_VERSION in speex's configure.ac")
      endif()
      string(STRIP "${CMAKE_MATCH_1}" SPEEX_${part}_VERSION)
    endforeach()
    if(NOT SPEEX_VERSION STREQUAL SPEEXFLT_SPEEX_VERSION)
      message(FATAL_ERROR "speexflt: expected speex ${SPEEXFLT_SPEEX_VERSION}, found ${SPEEX_VERSION}")
    endif()

    file(CONFIGURE OUTPUT "${_speexflt_gen_dir}/speex/config.h" @ONLY CONTENT [[
/* What speex's configure defines for an x86 floating-point build, less its messages. */
#define FLOATING_POINT
#define VAR_ARRAYS
#define _USE_SSE
#define USE_SMALLFT
#define EXPORT
/* A module writes no log: libspeex's stderr notices about corrupt frames stay silent. */
#define DISABLE_NOTIFICATIONS
#define DISABLE_WARNINGS
/* Its memory comes from the module's codec allocator (os_support_custom.h). */
#define OS_SUPPORT_CUSTOM
#define SPEEX_VERSION "@SPEEX_VERSION@"
#define SPEEX_MAJOR_VERSION @SPEEX_MAJOR_VERSION@
#define SPEEX_MINOR_VERSION @SPEEX_MINOR_VERSION@
#define SPEEX_MICRO_VERSION @SPEEX_MICRO_VERSION@
#define SPEEX_EXTRA_VERSION "@SPEEX_EXTRA_VERSION@"
]])
    file(CONFIGURE OUTPUT "${_speexflt_gen_dir}/speex/include/speex/speex_config_types.h"
         @ONLY CONTENT [[
#ifndef __SPEEX_TYPES_H__
#define __SPEEX_TYPES_H__

#include <stdint.h>

typedef int16_t spx_int16_t;
typedef uint16_t spx_uint16_t;
typedef int32_t spx_int32_t;
typedef uint32_t spx_uint32_t;

#endif
]])

    # The module's codec allocator, which libspeex's allocation override calls, goes with the
    # codec, so that every program that links libspeex has it.
    add_library(speexflt_speex STATIC ${sources} "${_speexflt_repo_dir}/src/format/codec_allocator.c")
    # speex_types.h includes "speex_config_types.h" by its bare name on non-Windows systems.
    target_include_directories(speexflt_speex SYSTEM PUBLIC
      "${_speexflt_gen_dir}/speex/include"
      "${_speexflt_gen_dir}/speex/include/speex"
      "${_speexflt_speex_src}/include")
    target_include_directories(speexflt_speex PRIVATE "${_speexflt_gen_dir}/speex"
      "${_speexflt_repo_dir}/cmake/speex" "${_speexflt_repo_dir}/src")
    target_compile_definitions(speexflt_speex PRIVATE HAVE_CONFIG_H)
    # Hidden: a native module that links the codec in keeps it to itself, so neither the host's
    # nor another module's libspeex can take its place (or it theirs).
    set_target_properties(speexflt_speex PROPERTIES POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET hidden)
    # Optimised, with the float flags that make the 32-bit codec produce the same packets and
    # samples as Debian's amd64 libspeex (cmake/Optimisation.cmake), also in Debug builds.
    target_compile_options(speexflt_speex PRIVATE -w)
    speexflt_optimise(speexflt_speex)
    if(SPEEXFLT_FUZZ)
      # libspeex converts the host's floats to integers where it quantises them; for samples far
      # beyond full scale (or not numbers) the conversion is out of range, which x86 defines (the
      # integer indefinite value) and the codec then bounds. That is the codec's own arithmetic
      # on the host's data, not ours to change, so the sanitizer leaves those conversions alone;
      # memory errors in the codec are still caught.
      target_compile_options(speexflt_speex PRIVATE -fno-sanitize=float-cast-overflow)
    endif()
  endfunction()
  _speexflt_add_speex()
  add_library(speexflt::speex ALIAS speexflt_speex)
endif()

if(WIN32)
  target_link_options(speexflt_static_runtime INTERFACE -static -static-libgcc -static-libstdc++)

  # Only the settings dialog calls user32, and the editor has it loaded; any other process that
  # loads the module (a batch tool, the host driver) would load user32, gdi32 and their start-up
  # for nothing (under Wine 0.02 s of CPU, 0.045 s before the module can answer). A delay-import
  # library, made by dlltool from cmake/user32-delayed.def and linked before the system's, has
  # MinGW's delay-load helper load user32 at the first call instead.
  # dlltool names the library's symbols after its output path: a bare name, made in its folder,
  # keeps the build folder out of the module.
  set(_speexflt_delayed_def "${CMAKE_CURRENT_LIST_DIR}/user32-delayed.def")
  set(_speexflt_delayed_lib "${CMAKE_BINARY_DIR}/speexflt-deps/libuser32-delayed.a")
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/speexflt-deps")
  add_custom_command(OUTPUT "${_speexflt_delayed_lib}"
    COMMAND "${CMAKE_DLLTOOL}" --input-def "${_speexflt_delayed_def}" --kill-at
            --dllname USER32.dll --output-delaylib libuser32-delayed.a
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/speexflt-deps"
    DEPENDS "${_speexflt_delayed_def}" VERBATIM)
  add_custom_target(speexflt_delayed_user32_lib DEPENDS "${_speexflt_delayed_lib}")
  add_dependencies(speexflt_delayed_user32 speexflt_delayed_user32_lib)
  target_link_libraries(speexflt_delayed_user32 INTERFACE "${_speexflt_delayed_lib}")

  # --- libsndfile: its own CMake build, cross-compiled with our toolchain, codecs that need
  # other libraries off, installed into the build folder.
  function(_speexflt_add_sndfile)
    include(ExternalProject)
    set(prefix "${_speexflt_gen_dir}/sndfile")
    set(install_dir "${prefix}/install")
    set(toolchain "${CMAKE_TOOLCHAIN_FILE}")
    if(toolchain AND NOT IS_ABSOLUTE "${toolchain}")
      if(EXISTS "${CMAKE_BINARY_DIR}/${toolchain}")
        set(toolchain "${CMAKE_BINARY_DIR}/${toolchain}")
      else()
        set(toolchain "${CMAKE_SOURCE_DIR}/${toolchain}")
      endif()
    endif()
    set(library "${install_dir}/lib/${CMAKE_STATIC_LIBRARY_PREFIX}sndfile${CMAKE_STATIC_LIBRARY_SUFFIX}")
    set(no_find "")
    foreach(package IN ITEMS ALSA Sndio SQLite3 Speex Ogg Vorbis FLAC Opus mp3lame Mpg123)
      list(APPEND no_find -DCMAKE_DISABLE_FIND_PACKAGE_${package}=ON)
    endforeach()
    ExternalProject_Add(speexflt_sndfile_build
      SOURCE_DIR "${_speexflt_sndfile_src}"
      PREFIX "${prefix}"
      BINARY_DIR "${prefix}/build"
      INSTALL_DIR "${install_dir}"
      CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${toolchain}
        -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
        -DCMAKE_INSTALL_LIBDIR=lib
        -DBUILD_SHARED_LIBS=OFF
        -DENABLE_EXTERNAL_LIBS=OFF
        -DENABLE_MPEG=OFF
        -DENABLE_EXPERIMENTAL=OFF
        -DBUILD_PROGRAMS=OFF
        -DBUILD_EXAMPLES=OFF
        -DBUILD_TESTING=OFF
        -DBUILD_REGTEST=OFF
        -DENABLE_CPACK=OFF
        -DENABLE_PACKAGE_CONFIG=OFF
        -DINSTALL_PKGCONFIG_MODULE=OFF
        -DINSTALL_MANPAGES=OFF
        ${no_find}
      BUILD_BYPRODUCTS "${library}"
      USES_TERMINAL_BUILD OFF
      LOG_CONFIGURE ON
      LOG_BUILD ON
      LOG_INSTALL ON
      LOG_OUTPUT_ON_FAILURE ON)
    # The include folder must exist when targets using it are generated, before the build runs.
    file(MAKE_DIRECTORY "${install_dir}/include")
    add_library(speexflt::sndfile STATIC IMPORTED GLOBAL)
    set_target_properties(speexflt::sndfile PROPERTIES
      IMPORTED_LOCATION "${library}"
      INTERFACE_INCLUDE_DIRECTORIES "${install_dir}/include")
    add_dependencies(speexflt::sndfile speexflt_sndfile_build)
  endfunction()
  _speexflt_add_sndfile()
endif()
