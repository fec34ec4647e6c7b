// Preloaded into the program by tests/start_test.cpp: appends a line "png <width> <height>" to
// the file that ORVANDALE_START_PROBE names for every PNG image whose header the program reads,
// which Qt's PNG reader does once or twice for each image it decodes.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

typedef unsigned int png_uint_32;
typedef png_uint_32 (*GetHeader)(const void*, const void*, png_uint_32*, png_uint_32*, int*, int*, int*, int*, int*);

png_uint_32 png_get_IHDR(const void* png, const void* info, png_uint_32* width, png_uint_32* height, int* bitDepth,
                         int* colorType, int* interlace, int* compression, int* filter) {
  static GetHeader real;
  if (real == NULL) real = (GetHeader)dlvsym(RTLD_NEXT, "png_get_IHDR", "PNG16_0");
  if (real == NULL) real = (GetHeader)dlsym(RTLD_NEXT, "png_get_IHDR");
  if (real == NULL) abort();
  const png_uint_32 found = real(png, info, width, height, bitDepth, colorType, interlace, compression, filter);
  const char* record = getenv("ORVANDALE_START_PROBE");
  if (found != 0 && record != NULL && width != NULL && height != NULL) {
    const int file = open(record, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (file >= 0) {
      char line[64];
      const int length = snprintf(line, sizeof line, "png %u %u\n", *width, *height);
      if (length > 0 && write(file, line, (size_t)length) < 0) abort();
      close(file);
    }
  }
  return found;
}
