// Batches and their GPU buffers.
//
// A batch turns one kind of drawing command into one or a few draw calls. It owns its command
// list, a payload arena for the commands' bulk data (text bytes, or line and strip vertices),
// a 1024-byte constant area (the projection), a dynamic vertex and index buffer, a pipeline,
// a packed vertex format and, for text, an atlas, a texture and a sampler. The render state
// holds up to 16 batches in fixed slots, taken in creation order and never given back; a batch
// pointer stays valid for the life of the render state.
//
// Memory: each batch takes one block from the system at creation (one reserve-and-commit,
// never released) and carves its list, payload and constants from it. A frame allocates
// nothing.
//
// Errors follow the render convention: every operation takes the render error code, does
// nothing (returning null / an empty record) when it is non-zero on entry, and stores its own
// code only while it is still 0. gl_buffer_unmap is the exception: it always runs, so clean-up
// paths can give a mapped buffer back. Codes (messages in base/errors.h):
//   batch creation: 1 all 16 slots taken, 2 no memory block, 3 a text batch's format is not a
//   text vertex, 4 a 16-bit format with more than 65,535 vertices (all four logged only; 3
//   and 4 are checked first, before a slot is taken), and the codes of the pipeline
//   (15..19), the atlas and its texture (20, 21) and the buffers (22, 23);
//   gl_buffer_create: 22 invalid type, 23 CreateBuffer failed;
//   gl_buffer_map: 24 already mapped, 25 Map failed;  gl_buffer_unmap: 26 not mapped.
// A failed creation returns null and leaves no counted slot behind: batch_count is as before
// and the slot's record is zero. What it made stays: a valid pipeline in the slot (reused by
// the next creation there), the default atlas and its texture, the memory block.
#pragma once
#include "gl/gl.h"

// Bytes per index that submission writes for a format: 2 for 16-bit formats, 4 for anything
// else (Direct3D takes no 8-bit indices).
inline u32 gl_index_size(gl_vertex_format_t format) { return format.index_size == 2 ? 2u : 4u; }

// A dynamic, CPU-writable buffer of `size` bytes bound as vertex (1), index (2) or constant (3)
// buffer; a constant buffer's size is rounded up to a multiple of 16 (65 gives 80).
// {null, 0} on failure.
gl_buffer_t gl_buffer_create(gl_t* gl, u32 type, u32 size, i32* error);
// Maps with write-discard: fresh memory whose contents are undefined. Null on failure; a
// mapped buffer stays mapped (24).
void* gl_buffer_map(gl_t* gl, gl_buffer_t* buffer, i32* error);
// Unmaps a mapped buffer; otherwise logs 26 and stores it when the code is still 0.
void gl_buffer_unmap(gl_t* gl, gl_buffer_t* buffer, i32* error);
// Unmaps when mapped, releases and nulls; a missing buffer is left alone. Touches no error code.
void gl_buffer_destroy(gl_t* gl, gl_buffer_t* buffer);

// An untextured triangle-strip batch (command_type 5). Room per frame: b strips with 2a
// triangles in all, a = vertex_capacity, b = command_capacity: a vertex buffer of 2a + 2b
// vertices, an index buffer of 2a + 3b indices, a list of b records, a payload as large as the
// vertex buffer. `format` defaults to gl_vertex_format_color (0x02000402), `pipeline` to the
// slot's colour pipeline, built on first use. Point, line and textured-strip batches are made
// with this too: set `command_type` to 3, 4 or 6 afterwards and give a matching format and
// pipeline (points need no texture coordinate). A 16-bit format takes at most 65,535
// vertices (2a + 2b): vertex 65,535 would be the strip cut; more is refused with 4.
gl_batch_t* gl_batch_create(gl_t* gl, u64 vertex_capacity, u64 command_capacity,
                            const gl_vertex_format_t* format, gl_pipeline_t* pipeline,
                            i32* error);

// A text batch (command_type 7): n = 4 * text_capacity bytes of text per frame, with room for
// 4 vertices and 5 indices per byte, and a list of command_capacity records. `format` defaults
// to gl_vertex_format_text (0x04020402), `pipeline` to the slot's textured pipeline. The
// format must be one of the two text vertices (2 position floats, colour 1 (four bytes) or 4,
// 2 uv floats: 20 or 32 bytes), else 3; with 16-bit indices text_capacity is at most 4095 (4).
// Without `atlas` the batch draws with the default atlas, built here on first use with
// `pixel_size` (0 means 14; an existing default atlas is used whatever the size), whose bitmap
// is uploaded once into gl_default_font_texture. With an atlas of the caller's the batch gets
// no texture: the caller binds one. `sampler` defaults to the window's linear sampler.
gl_batch_t* gl_text_batch_create(gl_t* gl, u64 text_capacity, u64 command_capacity,
                                 const gl_vertex_format_t* format, gl_pipeline_t* pipeline,
                                 gl_font_atlas_t* atlas, u64 pixel_size,
                                 ID3D11SamplerState** sampler, i32* error);

// The default atlas's texture (A8_UNORM), zero until the first text batch on the default atlas
// made it. Text batches on the default atlas point at it; gl_shutdown releases it.
extern gl_texture_t gl_default_font_texture;

// Bakes the default atlas again with its fonts at `pixel_size` pixels, into a fresh atlas, and
// replaces gl_default_font_texture with one made from the new bitmap: for a window that moved
// to a display of another scale. Every text batch on the default atlas draws and measures
// with the new atlas from then on, and the old atlas's block is given back, so nothing may
// hold its glyphs across the call (run it between frames). On failure the code is stored
// (the atlas's 33-38, the texture's 20, 21) and the old atlas and texture stay in use.
// Does nothing without a default atlas.
void gl_default_font_atlas_rebake(gl_t* gl, u32 pixel_size, i32* error);

// Makes the default atlas draw every character of `text` (UTF-8) that it can: those its fonts
// lack are added to a fresh atlas from the game's fonts or from the system's fonts for other
// scripts (gl_default_font_lenders), which takes the old one's place as the rebake's does.
// Characters that no font has keep the fallback glyph and are not looked for again. Returns
// how many characters were looked for (0: the atlas drew them all, nothing was made). On
// failure the code is stored as the rebake's; a texture that failed leaves them to a later call.
u32 gl_default_font_atlas_cover(gl_t* gl, data_t text, i32* error);
// Whether a character was looked for and no font had it (it is drawn with the fallback glyph).
bool gl_default_font_atlas_lacks(u32 codepoint);

// Recomputes gl->projection from the window's client size: rows (2/w, 0, 0, 0),
// (0, 2/h, 0, 0), (0, 0, 1, 0), (-1, -1, 0, 1), row-major, mapping pixels with the origin at
// the bottom-left corner and y up to clip space.
void gl_projection_update(gl_t* gl);

// Empties the batch for a new frame (list, payload, buffer counters, constants) and writes the
// render state's projection into the first 64 bytes of its constants. A batch without a
// constant area gets no projection.
void gl_batch_reset(gl_t* gl, gl_batch_t* batch);
