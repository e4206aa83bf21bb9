// The scratch arena behind stb_truetype's STBTT_malloc / STBTT_free (text/stb.cpp). Private to
// text/: the bake empties it before each packing try and asks afterwards whether a request
// failed, which the library itself would only show as missing pixels.
#pragma once
#include "base/types.h"

// Bytes of the scratch block, taken from the system on the first request. Baking the default
// fonts at 14 to 32 pixels peaks below 70 KiB.
const u64 text_stb_scratch_size = 1u << 20;

// What STBTT_malloc / STBTT_free become: 16-byte aligned blocks, null when the arena is full.
void* text_stb_scratch_alloc(u64 size);
void text_stb_scratch_free(void* p);
// Forgets every block (the library must hold none) and clears the failure mark.
void text_stb_scratch_reset(void);
// Non-zero when a request did not fit since the last reset.
u32 text_stb_scratch_failed(void);
// The most bytes in use at once since the process started (for tests and sizing).
u64 text_stb_scratch_peak(void);
// For tests: lets the library hold at most `bytes` of the block at once (a request that would
// go past that fails as one past the block's end does); text_stb_scratch_size lifts the cap.
void text_stb_scratch_cap(u64 bytes);
