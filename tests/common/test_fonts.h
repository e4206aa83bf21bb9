// The default font atlas for tests that draw or measure the game's text, built from the DejaVu
// stand-ins in the build tree in every build: the expectations are taken from those fonts, and
// a test run on Windows, where C:\Windows\Fonts holds the real Consolas and Verdana, must read
// the same ones. Under Wine the prefix's C:\Windows\Fonts holds copies of the same files; the
// program's own path to them is tested by the font tests and the end-to-end tests.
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
// Present when the build found it (QUEN_TEST_CJK_FONT): the stand-in for an East Asian font.
#define TEST_CJK_PATH TEST_FONT_DIR "DroidSansFallbackFull.ttf"

inline gl_font_atlas_t* test_default_font_atlas()
{
    if (gl_default_font_atlas) return gl_default_font_atlas;
    i32 error = 0;
    gl_default_font_atlas_create_from_files(DATA_LITERAL(TEST_MONO_PATH),
                                            DATA_LITERAL(TEST_SANS_PATH), 24, &error);
    return gl_default_font_atlas;
}
