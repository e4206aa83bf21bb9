// The check of an untrusted font file (text/font_check.cpp). Private to text/: gl_font_add
// asks it before the library reads anything of a file beyond its first bytes.
#pragma once
#include "text/font.h"

// The most work the kerning table of one font may take (text_stb_kern_rows' units): the
// check refuses a font whose table would take more, and the build is given the same budget.
// The stand-ins' tables for the program's 193 code points take under 4,000 units, and the
// DejaVu, Liberation and Noto fonts' for 1024 code points under 160,000: real tables stay far
// below it, and a table that reaches it is one that names the same pairs again and again.
const u64 font_kern_budget = 1u << 21;

// True when the library can parse the file, read its metrics, look up and draw the glyphs of
// the `codepoint_count` code points and answer kerning queries for them without reading past
// the file's end, and the kerning table of those code points can be built within
// font_kern_budget. Then made->info is the library's parsed font and made->ascent, descent and
// line_gap its metrics (ascent above descent).
bool font_check_file(data_t file, const u32* codepoints, u32 codepoint_count, gl_font_t* made);
