// Frame start and frame submission: where recorded commands become GPU work.
//
// One frame: gl_frame_start, recording (gl/command.h), gl_frame_submit, present, in_frame = 0.
// Everything reaches the device through gl/backend.h.
#pragma once
#include "gl/gl.h"

// Opens a frame: sets in_frame, binds the frame buffer (gl_platform_frame_start: 13 or 14 when
// a view is missing, after which the frame is still prepared), recomputes the projection,
// empties the main list and every batch (writing the projection into each batch's constants),
// then records a viewport command (0, 0, client width, client height) and a scissor command
// (disabled; the client size with negative sides as 0). Nothing at all with the code set.
void gl_frame_start(gl_t* gl, i32* error);

// Executes the main list in order: clear, viewport, scissor, batch and callback commands (any
// other type is skipped). The error code is read before every command and submission stops
// as soon as it is non-zero; submission itself never sets it (only a callback may).
//
// Drawing a batch: its commands of its own type are written into its vertex and index buffers
// (mapped with write-discard) and drawn with one DrawIndexed per run between scissor
// commands; textured strips draw one per command. Strips are cut with the restart index
// (0xFFFF or 0xFFFFFFFF). A command that does not fit cuts the batch's list there: one warning,
// command_count = its index, the commands before it are drawn. Failures inside a batch
// (missing buffers: a warning; constant buffer creation, map, unmap: logged with their codes
// of gl/batch.h) end that batch's drawing for the frame and are kept to the batch; every
// buffer is left unmapped and submission goes on with the next command. Text commands get
// their glyph_count; one whose font_index is not below the atlas's font count draws nothing
// (glyph_count 0, one warning each) and the list goes on. No allocation.
void gl_frame_submit(gl_t* gl, i32* error);

// Sets the scissor rectangle from a scissor command: the whole frame buffer when `enabled` is
// 0, else (x, y, width, height) with y up, turned into Direct3D's y-down rectangle
// (left x, top h - height - y, right x + width, bottom h - y; h = client height).
void gl_apply_scissor(gl_t* gl, const gl_command_t* scissor);

// After the device was lost (gl->device_lost): releases every Direct3D object the render layer
// and the window hold (gl_shutdown) and makes them again on a new device: gl_initialize with
// `options`, then for every batch its pipeline (when it used its slot's own, compiled from the
// same sources for the same format), its vertex and index buffers at their sizes, and the
// default atlas's texture from the atlas bitmap still in memory. Command lists, payloads,
// atlases and whatever the game keeps are untouched. The frame buffer's views are not made
// here: gl_resize_frame_buffer comes next, as after a resize.
// On success device_lost and frame_failed are 0. On failure the code of the step that failed
// is stored (and logged by that step), everything made on the way is released again and
// device_lost stays set, so the caller can try again later.
void gl_device_recreate(gl_t* gl, u32 options, i32* error);

// The name of a device-loss reason as DXGI spells it ("DXGI_ERROR_DEVICE_REMOVED", ...);
// null for a code without one.
const char* gl_device_lost_reason_name(u32 reason);
