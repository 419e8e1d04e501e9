/* Where libspeex's memory comes from: its allocation override (os_support.h's OS_SUPPORT_CUSTOM,
   cmake/speex/os_support_custom.h) sends every allocation of the codec here, to the C heap that
   the module's own allocations (operator new, libogg) use, so that memory running out inside the
   codec is met as anywhere else in the module, and the fault tests fail the codec's allocations
   with the rest. C, as libspeex calls it. */
#ifndef SPEEXFLT_FORMAT_CODEC_ALLOCATOR_H
#define SPEEXFLT_FORMAT_CODEC_ALLOCATOR_H

#ifdef __cplusplus
extern "C" {
#endif

/* size bytes, cleared (libspeex relies on it); NULL when memory runs out or size is negative */
void *speexflt_codec_alloc(int size);
/* the block at the new size; NULL, the block unchanged, when memory runs out or size is negative */
void *speexflt_codec_realloc(void *block, int size);
/* releases a block of the two above; nothing for NULL */
void speexflt_codec_free(void *block);

#ifdef __cplusplus
}
#endif

#endif
