// The default font atlas for tests that draw or measure the game's text. Under Wine it is built
// exactly as the program builds it, from C:\Windows\Fonts, where the test prefix holds the
// stand-in fonts; on the host it comes straight from the DejaVu files.
#pragma once
#include "text/text.h"

inline gl_font_atlas_t* test_default_font_atlas()
{
    if (gl_default_font_atlas) return gl_default_font_atlas;
    i32 error = 0;
#if defined(_WIN32)
    gl_default_font_atlas_create(24, &error);
#else
    gl_default_font_atlas_create_from_files(
        data_from_cstr("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"),
        data_from_cstr("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), 24, &error);
#endif
    return gl_default_font_atlas;
}
