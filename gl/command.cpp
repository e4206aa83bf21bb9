#include "gl/command.h"
#include "text/measure.h"
#include <math.h>
#include <string.h>

static_assert(sizeof(gl_command_t) % 8 == 0, "records are laid end to end with 8-byte alignment");

gl_command_t* gl_command_push(data_t* arena, u32* count)
{
    gl_command_t* command = (gl_command_t*)data_alloc(arena, sizeof(gl_command_t), 8);
    if (command) *count += 1;
    return command;
}

void gl_command_push_text(gl_batch_t* batch, data_t text, f32 x, f32 y, u32 font_index,
                          const f32 color[4])
{
    if (batch->command_type != gl_command_type_text) return;
    gl_command_t* command = gl_command_push(&batch->commands, &batch->command_count);
    if (!command) return;
    command->type = gl_command_type_text;
    command->text.x = x;
    command->text.y = y;
    command->text.z = 0.0f;
    command->text.font_index = font_index;
    command->text.glyph_count = 0;
    command->text.previous_codepoint = codepoint_invalid;
    gl_color_srgb_to_linear(color, command->text.color);

    // Submission never reads the caller's memory: the bytes live in the payload until the next
    // frame start. A text that does not fit stays as an empty command.
    u8* copy = text.used ? (u8*)data_alloc(&batch->payload, text.used, 1) : nullptr;
    if (copy) memcpy(copy, text.bytes, text.used);
    command->text.text = copy ? data_t{text.used, text.used, copy} : data_t{0, 0, nullptr};
}

gl_command_t* gl_command_push_clear(gl_t* gl, const f32 color[4])
{
    gl_command_t* command = gl_command_push(&gl->commands, &gl->command_count);
    if (!command) return nullptr;
    command->type = gl_command_type_clear;
    for (u32 i = 0; i < 4; i++) command->clear.color[i] = gl_color_to_byte(color[i]);
    return command;
}

gl_command_t* gl_command_push_batch(gl_t* gl, gl_batch_t* batch)
{
    // Submission reads the batch without asking: a missing one is refused here instead.
    if (!batch) return nullptr;
    gl_command_t* command = gl_command_push(&gl->commands, &gl->command_count);
    if (!command) return nullptr;
    command->type = gl_command_type_batch;
    command->batch.batch = batch;
    return command;
}

gl_command_t* gl_command_push_callback(gl_t* gl, gl_callback_fn* function, void* user)
{
    if (!function) return nullptr;
    gl_command_t* command = gl_command_push(&gl->commands, &gl->command_count);
    if (!command) return nullptr;
    command->type = gl_command_type_callback;
    command->callback.function = function;
    command->callback.user = user;
    return command;
}

gl_command_t* gl_command_push_scissor(data_t* arena, u32* count, u32 enabled, i32 x, i32 y,
                                      i32 width, i32 height)
{
    gl_command_t* command = gl_command_push(arena, count);
    if (!command) return nullptr;
    command->type = gl_command_type_scissor;
    command->scissor.enabled = enabled;
    command->scissor.x = x;
    command->scissor.y = y;
    command->scissor.width = width;
    command->scissor.height = height;
    return command;
}

// Copies `size` bytes into the payload and pushes a record, or does neither. A batch of
// another type gets neither: its submission would draw these vertices as its own.
static gl_command_t* gl_command_push_with_payload(gl_batch_t* batch, u32 type, const void* bytes,
                                                  u64 size, void** copy)
{
    if (batch->command_type != type) return nullptr;
    u64 payload_used = batch->payload.used;
    void* destination = nullptr;
    if (size) {
        destination = data_alloc(&batch->payload, size, 1);
        if (!destination) return nullptr;
        memcpy(destination, bytes, size);
    }
    gl_command_t* command = gl_command_push(&batch->commands, &batch->command_count);
    if (!command) {
        batch->payload.used = payload_used;
        return nullptr;
    }
    command->type = type;
    *copy = destination;
    return command;
}

gl_command_t* gl_command_push_points(gl_batch_t* batch, const void* points, u32 count, f32 size)
{
    void* copy = nullptr;
    u64 bytes = (u64)count * gl_vertex_stride(batch->format);
    gl_command_t* command =
        gl_command_push_with_payload(batch, gl_command_type_point, points, bytes, &copy);
    if (!command) return nullptr;
    command->point.points = copy;
    command->point.count = count;
    command->point.size = size;
    return command;
}

gl_command_t* gl_command_push_line(gl_batch_t* batch, const void* vertices, u32 vertex_count)
{
    void* copy = nullptr;
    u64 bytes = (u64)vertex_count * gl_vertex_stride(batch->format);
    gl_command_t* command =
        gl_command_push_with_payload(batch, gl_command_type_line, vertices, bytes, &copy);
    if (!command) return nullptr;
    command->line.count = vertex_count;
    return command;
}

gl_command_t* gl_command_push_triangle_strip(gl_batch_t* batch, const void* vertices,
                                             u32 triangle_count)
{
    void* copy = nullptr;
    u64 bytes = ((u64)triangle_count + 2) * gl_vertex_stride(batch->format);
    gl_command_t* command = gl_command_push_with_payload(batch, gl_command_type_triangle_strip,
                                                         vertices, bytes, &copy);
    if (!command) return nullptr;
    command->triangle_strip.count = triangle_count;
    return command;
}

gl_command_t* gl_command_push_triangle_strip_textured(gl_batch_t* batch, const void* vertices,
                                                      u32 triangle_count, gl_texture_t* texture,
                                                      ID3D11SamplerState** sampler)
{
    if (!texture || !sampler) return nullptr;
    void* copy = nullptr;
    u64 bytes = ((u64)triangle_count + 2) * gl_vertex_stride(batch->format);
    gl_command_t* command = gl_command_push_with_payload(
        batch, gl_command_type_triangle_strip_textured, vertices, bytes, &copy);
    if (!command) return nullptr;
    command->triangle_strip_textured.count = triangle_count;
    command->triangle_strip_textured.texture = texture;
    command->triangle_strip_textured.sampler = sampler;
    return command;
}

void gl_color_srgb_to_linear(const f32 srgb[4], f32 linear[4])
{
    // Every text command converts its colour, and the game's colours repeat the same one or two
    // values (1 and 0): the last value through the curve is kept, so a repeat costs no powf.
    // Only values above 0.04045 reach it, where equal floats are equal bit for bit.
    static f32 curve_in = -1.0f, curve_out = -1.0f;
    for (u32 i = 0; i < 3; i++) {
        f32 s = srgb[i];
        // `<=` so that 0.04045 itself is divided; NaN fails the test and takes the curve.
        if (s <= 0.04045f) {
            linear[i] = s / 12.92f;
        } else if (s == curve_in) {
            linear[i] = curve_out;
        } else {
            linear[i] = powf((s + 0.055f) / 1.055f, 2.4f);
            curve_in = s;
            curve_out = linear[i];
        }
    }
    linear[3] = srgb[3];
}

u8 gl_color_to_byte(f32 c)
{
    // rintf rounds in the current mode, which is to-nearest-even unless someone changed it.
    f32 r = rintf(c * 255.0f);
    if (!(r > 0.0f)) return 0;
    if (r >= 255.0f) return 255;
    return (u8)r;
}

void gl_color_bytes_to_linear(const u8 bytes[4], f32 linear[4])
{
    f32 srgb[4];
    for (u32 i = 0; i < 4; i++) srgb[i] = (f32)bytes[i] * 0.003921569f;
    gl_color_srgb_to_linear(srgb, linear);
}
