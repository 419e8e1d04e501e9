/* libspeex's allocation override, which its os_support.h includes when config.h defines
   OS_SUPPORT_CUSTOM: every allocation of the codec goes through the module's codec allocator
   (src/format/codec_allocator.h). Scratch space is allocated likewise (the build uses C99 arrays
   on the stack, so libspeex asks for none). */
#ifndef SPEEXFLT_OS_SUPPORT_CUSTOM_H
#define SPEEXFLT_OS_SUPPORT_CUSTOM_H

#include "format/codec_allocator.h"

#define OVERRIDE_SPEEX_ALLOC
#define OVERRIDE_SPEEX_ALLOC_SCRATCH
#define OVERRIDE_SPEEX_REALLOC
#define OVERRIDE_SPEEX_FREE
#define OVERRIDE_SPEEX_FREE_SCRATCH

static inline void *speex_alloc(int size) { return speexflt_codec_alloc(size); }
static inline void *speex_alloc_scratch(int size) { return speexflt_codec_alloc(size); }
static inline void *speex_realloc(void *ptr, int size) { return speexflt_codec_realloc(ptr, size); }
static inline void speex_free(void *ptr) { speexflt_codec_free(ptr); }
static inline void speex_free_scratch(void *ptr) { speexflt_codec_free(ptr); }

#endif
