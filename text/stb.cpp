// stb_truetype and stb_rect_pack, compiled once for the whole program. Their allocations come
// from a scratch arena of ours instead of the C heap.
#include "text/stb_scratch.h"
#include "base/data.h"


#define STBTT_malloc(x, u) ((void)(u), text_stb_scratch_alloc(x))
#define STBTT_free(x, u) ((void)(u), text_stb_scratch_free(x))

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wtype-limits"
#endif
#define STB_RECT_PACK_IMPLEMENTATION
#include "stb_rect_pack.h"
#define STB_TRUETYPE_IMPLEMENTATION
#include "stb_truetype.h"
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// The library frees almost in reverse order of allocation, so the arena is a stack of blocks:
// freeing marks a block, and the top of the stack shrinks past every marked block. A block
// freed out of order waits until the ones above it go.
struct text_stb_block_t {
    u64 start;     // arena `used` before this block was taken
    u64 previous;  // offset of the block below's header + 1; 0 at the bottom
    u64 freed;
    u64 pad;
};

static data_t text_stb_scratch;
static u64 text_stb_top;  // offset of the top block's header + 1; 0 when empty
static u32 text_stb_short;
static u64 text_stb_high;

void* text_stb_scratch_alloc(u64 size)
{
    if (!text_stb_scratch.bytes) text_stb_scratch = data_arena_create(text_stb_scratch_size);
    u64 start = text_stb_scratch.used;
    u8* p = (u8*)data_alloc(&text_stb_scratch, sizeof(text_stb_block_t) + size, 16);
    if (!p) {
        text_stb_short = 1;
        return nullptr;
    }
    text_stb_block_t* block = (text_stb_block_t*)p;
    block->start = start;
    block->previous = text_stb_top;
    block->freed = 0;
    text_stb_top = (u64)(p - text_stb_scratch.bytes) + 1;
    if (text_stb_scratch.used > text_stb_high) text_stb_high = text_stb_scratch.used;
    return p + sizeof(text_stb_block_t);
}

void text_stb_scratch_free(void* p)
{
    if (!p) return;
    text_stb_block_t* block = (text_stb_block_t*)((u8*)p - sizeof(text_stb_block_t));
    block->freed = 1;
    while (text_stb_top) {
        text_stb_block_t* top = (text_stb_block_t*)(text_stb_scratch.bytes + text_stb_top - 1);
        if (!top->freed) break;
        text_stb_scratch.used = top->start;
        text_stb_top = top->previous;
    }
}

void text_stb_scratch_reset(void)
{
    text_stb_scratch.used = 0;
    text_stb_top = 0;
    text_stb_short = 0;
}

u32 text_stb_scratch_failed(void) { return text_stb_short; }

u64 text_stb_scratch_peak(void) { return text_stb_high; }
