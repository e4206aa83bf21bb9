// The check of an untrusted font file (text/font_check.cpp). Private to text/: gl_font_add
// asks it before the library reads anything of a file beyond its first bytes.
#pragma once
#include "text/font.h"

// True when the library can parse the file, read its metrics, look up and draw the glyphs of
// the `codepoint_count` code points and answer kerning queries for them without reading past
// the file's end or doing more than a bounded amount of work. Then made->info is the library's
// parsed font and made->ascent, descent and line_gap its metrics (ascent above descent).
bool font_check_file(data_t file, const u32* codepoints, u32 codepoint_count, gl_font_t* made);
