/* The codec's allocator (codec_allocator.h). Compiled into the codec's library, which calls it. */
#include "format/codec_allocator.h"

#include <stdlib.h>

/* libspeex counts its sizes in ints: a negative one is no size, not a huge size_t. */
void *speexflt_codec_alloc(int size) { return size < 0 ? NULL : calloc((size_t)size, 1); }

void *speexflt_codec_realloc(void *block, int size) {
  return size < 0 ? NULL : realloc(block, (size_t)size);
}

void speexflt_codec_free(void *block) { free(block); }
