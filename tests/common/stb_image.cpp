// stb_image's PNG decoder, compiled once for the tests that read pictures back (they include
// <stb_image.h> alone). It is the tests' reader, never the program's.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb_image.h>
