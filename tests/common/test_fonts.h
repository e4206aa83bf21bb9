// The default font atlas for tests that draw or measure the game's text. Under Wine it is built
// exactly as the program builds it, from C:\Windows\Fonts, where the test prefix holds the
// stand-in fonts; on the host it comes from the DejaVu files in the build tree.
#pragma once
#include "text/text.h"

// The DejaVu stand-ins, copied into the build tree by CMake (tests/CMakeLists.txt) so that
// every build finds them the same way: a plain path on the host and with MSVC on Windows, the
// same path behind Wine's Z: drive for a cross-built program.
#ifdef QUEN_TEST_FONT_DIR
#define TEST_FONT_DIR QUEN_TEST_FONT_DIR
#else
#define TEST_FONT_DIR "/usr/share/fonts/truetype/dejavu/"
#endif
#define TEST_MONO_PATH TEST_FONT_DIR "DejaVuSansMono.ttf"
#define TEST_SANS_PATH TEST_FONT_DIR "DejaVuSans.ttf"

inline gl_font_atlas_t* test_default_font_atlas()
{
    if (gl_default_font_atlas) return gl_default_font_atlas;
    i32 error = 0;
#if defined(_WIN32)
    gl_default_font_atlas_create(24, &error);
#else
    gl_default_font_atlas_create_from_files(DATA_LITERAL(TEST_MONO_PATH),
                                            DATA_LITERAL(TEST_SANS_PATH), 24, &error);
#endif
    return gl_default_font_atlas;
}
