# How the code that ships is compiled: the codec (libspeex and libogg, when compiled from source)
# and the module's own code.
#
#   speexflt_optimise(TARGET...)      compiles the targets with ${SPEEXFLT_OPTIMISATION}, the
#                                     exact-float flags, GCC's memset expansion below and, with
#                                     SPEEXFLT_LTO, for link-time optimisation
#   speexflt_optimise_link(TARGET)    links TARGET (the module) with the same flags, LTO included
#
# The float arithmetic must round exactly as Debian's x86-64 libspeex rounds it, so that every
# build gives the same packets and samples: SSE registers rather than the x87's 80-bit ones
# (-msse2 -mfpmath=sse, the x86-64 default), no fused multiply-adds (-ffp-contract=off), no
# fast-math. Neither -O3 nor LTO nor profile-guided optimisation reorders float operations under
# those flags; the exactness tests (tests/exactness/) check every packet and sample. The same holds
# for the SSE intrinsics of the codec's patch set (patches/speex/): separate multiplies and adds,
# which no flag here lets the compiler fuse (no -mfma or -march, no FMA instructions at all).
#
# LTO objects are fat: the module links them with LTO, every other program (tests, benchmarks)
# links the same objects' ordinary code with -fno-lto, which keeps those links fast and lets the
# fault tests wrap a codec function (the linker's --wrap does not reach into LTO code). The flags
# go to the module's link too, because with LTO that is where the code is generated.
include_guard(GLOBAL)

set(SPEEXFLT_OPTIMISATION "-O3" CACHE STRING
    "Optimisation flags of the codec and the module, compiling and linking (e.g. -O2, or -O3 with -fprofile-use=DIR)")
# Link-time optimisation gains on the 32-bit Windows build (saving 2-5 % faster under Wine, opening
# about the same) but costs the x86-64 encoder 1-4 % (GCC 12; decoding gains up to 8 %), so the
# native build goes without it unless asked. The profile-guided builds use it on both.
if(WIN32)
  set(_speexflt_lto_default ON)
else()
  set(_speexflt_lto_default OFF)
endif()
option(SPEEXFLT_LTO "Link-time optimisation of the codec and the module (GCC, optimised builds)"
       ${_speexflt_lto_default})

set(SPEEXFLT_EXACT_FLOAT_FLAGS -msse2 -mfpmath=sse -ffp-contract=off -fno-fast-math)
# GCC expands a memset of a known size (the codec clears its subframe buffers, 40 floats, several
# times a frame) into rep stos, whose start-up costs more than the stores: a loop of SSE stores up
# to 512 bytes is cheaper (opening narrowband 3-6 % faster). Only how memory is cleared changes.
set(_speexflt_memset_flags "")
if(CMAKE_C_COMPILER_ID STREQUAL "GNU")
  set(_speexflt_memset_flags "-mmemset-strategy=vector_loop:512:noalign,libcall:-1:noalign")
endif()

separate_arguments(_speexflt_optimisation UNIX_COMMAND "${SPEEXFLT_OPTIMISATION}")
set(_speexflt_lto_flags "")
if(SPEEXFLT_LTO AND CMAKE_C_COMPILER_ID STREQUAL "GNU" AND NOT SPEEXFLT_SANITIZE
   AND NOT SPEEXFLT_FUZZ AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(_speexflt_lto_flags -flto=auto)
endif()

function(speexflt_optimise)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE ${_speexflt_optimisation} ${SPEEXFLT_EXACT_FLOAT_FLAGS}
                           ${_speexflt_memset_flags})
    if(_speexflt_lto_flags)
      target_compile_options(${target} PRIVATE ${_speexflt_lto_flags} -ffat-lto-objects)
      # Evaluated for each program that links the target: all but the module get -fno-lto.
      target_link_options(${target} INTERFACE
        $<$<NOT:$<BOOL:$<TARGET_PROPERTY:SPEEXFLT_LTO_LINK>>>:-fno-lto>)
    endif()
  endforeach()
endfunction()

function(speexflt_optimise_link target)
  set_target_properties(${target} PROPERTIES SPEEXFLT_LTO_LINK ON)
  target_link_options(${target} PRIVATE ${_speexflt_optimisation} ${SPEEXFLT_EXACT_FLOAT_FLAGS}
                      ${_speexflt_memset_flags} ${_speexflt_lto_flags})
endfunction()
