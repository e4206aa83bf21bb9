// Render command lists: recording commands and the colour encodings they carry.
//
// Nothing is drawn while a frame is being built: the program records fixed-size command
// records (gl_command_t, gl/gl.h) into lists, and gl_frame_submit (gl/frame.h) turns them into
// GPU work once per frame. Two kinds of list:
// - the main list of the render state (gl->commands / gl->command_count): clear, viewport,
//   scissor, batch and callback commands, executed in the order recorded;
// - each batch's list (batch->commands / batch->command_count): the batch's one drawing type
//   and scissor commands, executed when submission reaches the batch's command.
//
// Record i of a list starts exactly sizeof(gl_command_t) * i bytes after the arena's `bytes`
// as long as nothing else is taken from the list's arena. Lists are emptied at every frame
// start (gl_frame_start); records are reused, never cleared.
//
// Nothing here fails loudly: a command that does not fit into its list is dropped without a
// message or an error code, and the recorder simply goes on.
#pragma once
#include "gl/gl.h"

// Takes one record (8-byte aligned) from `arena` and adds 1 to *count. Null when the arena has
// no room; then neither the arena nor the count changes. The record holds whatever the arena
// held: the caller writes `type` and that type's fields.
gl_command_t* gl_command_push(data_t* arena, u32* count);

// Records a text command into a text batch's list: the text is copied into the batch's
// payload arena, so the caller may reuse its bytes at once. `color` is sRGB and is stored
// linear. A text that does not fit into the payload leaves the command in the list with an
// empty text (it draws nothing). No previous code point: the first glyph is not kerned.
// A batch whose command_type is not text records nothing.
void gl_command_push_text(gl_batch_t* batch, data_t text, f32 x, f32 y, u32 font_index,
                          const f32 color[4]);

// Main-list commands. Null when the list has no room, or (batch, callback) when the batch or
// the function is null: nothing is recorded then.
// Clear to `color` (sRGB floats, stored as bytes: see gl_color_to_byte).
gl_command_t* gl_command_push_clear(gl_t* gl, const f32 color[4]);
// Draw `batch` with its own list at this point of the main list.
gl_command_t* gl_command_push_batch(gl_t* gl, gl_batch_t* batch);
// Calls function(gl, user, error) during submission; the function may set the error code to
// stop the rest of the main list.
gl_command_t* gl_command_push_callback(gl_t* gl, gl_callback_fn* function, void* user);

// Scissor command into any list (pass gl->commands/&gl->command_count or a batch's). With
// `enabled` 0 the rectangle is the whole frame buffer. x, y: bottom-left corner, y up.
gl_command_t* gl_command_push_scissor(data_t* arena, u32* count, u32 enabled, i32 x, i32 y,
                                      i32 width, i32 height);

// Geometry commands for point, line and strip batches. The vertices are in the batch's vertex
// format (position, colour, uv; see gl_vertex_format_t) and are copied into the batch's
// payload, so submission never reads the caller's memory. All or nothing: when either the
// list or the payload has no room, or the batch's command_type is another one, nothing is
// recorded and the result is null.
// Points: `count` vertex records, each drawn as a square (2D positions) or a cube (3D/4D) of
// edge `size` pixels around the point. The batch must have command_type 3.
gl_command_t* gl_command_push_points(gl_batch_t* batch, const void* points, u32 count, f32 size);
// One line strip of `vertex_count` vertices (command_type 4).
gl_command_t* gl_command_push_line(gl_batch_t* batch, const void* vertices, u32 vertex_count);
// One triangle strip of `triangle_count` triangles, that is triangle_count + 2 vertices
// (command_type 5).
gl_command_t* gl_command_push_triangle_strip(gl_batch_t* batch, const void* vertices,
                                             u32 triangle_count);
// As above, drawn with its own texture and sampler (command_type 6). A null texture or
// sampler pointer records nothing; otherwise both must stay valid through submission, where
// they are bound without being checked.
gl_command_t* gl_command_push_triangle_strip_textured(gl_batch_t* batch, const void* vertices,
                                                      u32 triangle_count, gl_texture_t* texture,
                                                      ID3D11SamplerState** sampler);

// sRGB decoding of red, green and blue (IEC 61966-2-1 constants, single precision); alpha is
// copied. Values at or below 0.04045 (and negative ones) are divided by 12.92, the others
// (NaN and values above 1 too) go through the power curve.
void gl_color_srgb_to_linear(const f32 srgb[4], f32 linear[4]);

// One colour component as a byte: c * 255 rounded to nearest, ties to even, clamped to 0..255
// (0.5 gives 128, 1.2 gives 255, -0.1 gives 0; NaN gives 0).
u8 gl_color_to_byte(f32 c);
// A clear command's bytes back to floats for the clear: b * 0.003921569, then sRGB decoding.
void gl_color_bytes_to_linear(const u8 bytes[4], f32 linear[4]);
