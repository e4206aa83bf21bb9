#include "gl/batch.h"
#include "gl/backend.h"
#include "base/errors.h"
#include "base/log.h"
#include "text/text.h"
#include "window/window.h"
#include <string.h>

gl_texture_t gl_default_font_texture;

gl_buffer_t gl_buffer_create(gl_t* gl, u32 type, u32 size, i32* error)
{
    gl_buffer_t result = {nullptr, 0};
    if (*error) return result;
    u32 byte_width = size;
    switch (type) {
    case gl_buffer_type_vertex:
    case gl_buffer_type_index:
        break;
    case gl_buffer_type_constant:
        byte_width = (size + 15) & ~15u;
        break;
    default:
        error_report(error, error_gl_buffer_create_invalid_type);
        return result;
    }
    ID3D11Buffer* buffer = nullptr;
    if (gl_backend_buffer_create(gl, type, byte_width, &buffer) != 0 || !buffer) {
        error_report(error, error_gl_buffer_create_failed);
        return result;
    }
    result.buffer = buffer;
    return result;
}

void* gl_buffer_map(gl_t* gl, gl_buffer_t* buffer, i32* error)
{
    if (*error) return nullptr;
    if (buffer->mapped == 1) {
        error_report(error, error_gl_buffer_map_already_mapped);
        return nullptr;
    }
    void* memory = gl_backend_buffer_map(gl, buffer->buffer);
    if (!memory) {
        gl->frame_failed = 1;
        // A lost device fails every map; the frame loop reports the loss once, by itself.
        if (gl->device_lost) {
            if (*error == 0) *error = error_messages[error_gl_buffer_map_failed].code;
        } else {
            error_report(error, error_gl_buffer_map_failed);
        }
        return nullptr;
    }
    buffer->mapped = 1;
    return memory;
}

void gl_buffer_unmap(gl_t* gl, gl_buffer_t* buffer, i32* error)
{
    if (buffer->mapped == 1) {
        gl_backend_buffer_unmap(gl, buffer->buffer);
        buffer->mapped = 0;
        return;
    }
    error_report(error, error_gl_buffer_unmap_not_mapped);
}

void gl_buffer_destroy(gl_t* gl, gl_buffer_t* buffer)
{
    if (!buffer->buffer) return;
    i32 local = 0;
    if (buffer->mapped) gl_buffer_unmap(gl, buffer, &local);
    gl_backend_buffer_release(buffer->buffer);
    buffer->buffer = nullptr;
    buffer->mapped = 0;
}

void gl_projection_update(gl_t* gl)
{
    f32 w = (f32)gl->window->width;
    f32 h = (f32)gl->window->height;
    f32* m = gl->projection;
    memset(m, 0, sizeof(gl->projection));
    m[0] = 2.0f / w;
    m[5] = 2.0f / h;
    m[10] = 1.0f;
    m[12] = -1.0f;
    m[13] = -1.0f;
    m[15] = 1.0f;
}

void gl_batch_reset(gl_t* gl, gl_batch_t* batch)
{
    batch->command_count = 0;
    batch->commands.used = 0;
    batch->payload.used = 0;
    batch->vertex_bytes_used = 0;
    batch->vertex_count = 0;
    batch->index_bytes_used = 0;
    batch->constants.used = 0;
    void* projection = data_alloc(&batch->constants, sizeof(gl->projection), 8);
    if (projection) memcpy(projection, gl->projection, sizeof(gl->projection));
}

// The common frame of both creations: a slot, the format and the pipeline.
struct gl_batch_slot_t {
    u32 index;
    gl_vertex_format_t format;
    gl_pipeline_t* pipeline;
};

// Clears the slot and gives it back; the slot's pipeline, atlas and memory block stay.
static gl_batch_t* gl_batch_fail(gl_t* gl, u32 slot)
{
    gl->batches[slot] = gl_batch_t{};
    gl->batch_count = (u8)slot;
    return nullptr;
}

// The slot's own pipeline is compiled once and reused by every later creation in the slot.
static gl_pipeline_t* gl_batch_pipeline(gl_t* gl, u32 slot, gl_vertex_format_t format,
                                        data_t vertex_source, data_t pixel_source, i32* error)
{
    gl_pipeline_t* pipeline = &gl->pipelines[slot];
    if (pipeline->valid) return pipeline;
    gl_pipeline_t made = {};
    gl_shader_t shader = gl_shader_compile_vertex(gl, vertex_source, error);
    made.vertex_shader = shader.shader;
    made.input_layout = gl_shader_default_input_layout(gl, shader, format, error);
    made.pixel_shader = gl_shader_compile_pixel(gl, pixel_source, error);
    gl_shader_release_bytecode(&shader);
    if (*error) {
        gl_pipeline_release(&made);
        *pipeline = gl_pipeline_t{};
    } else {
        made.valid = 1;
        *pipeline = made;
    }
    return pipeline;
}

static bool gl_batch_take_slot(gl_t* gl, const gl_vertex_format_t* format, u32 default_format,
                               gl_pipeline_t* pipeline, data_t vertex_source,
                               data_t pixel_source, gl_batch_slot_t* slot, i32* error)
{
    if (*error) return false;
    if (gl->batch_count >= gl_max_batches) {
        error_report(error, error_batch_slots_taken);
        return false;
    }
    slot->index = gl->batch_count;
    gl->batch_count = (u8)(slot->index + 1);
    slot->format = format ? *format : gl_vertex_format_from_u32(default_format);
    slot->pipeline = pipeline ? pipeline
                              : gl_batch_pipeline(gl, slot->index, slot->format, vertex_source,
                                                  pixel_source, error);
    if (*error) {
        gl_batch_fail(gl, slot->index);
        return false;
    }
    return true;
}

// Vertex and index buffer of the sizes already in the record.
static void gl_batch_create_buffers(gl_t* gl, gl_batch_t* batch, i32* error)
{
    batch->vertex_buffer = gl_buffer_create(gl, gl_buffer_type_vertex, batch->vertex_buffer_size, error);
    batch->index_buffer = gl_buffer_create(gl, gl_buffer_type_index, batch->index_buffer_size, error);
}

static gl_batch_t* gl_batch_fail_with_buffers(gl_t* gl, gl_batch_t* batch, u32 slot)
{
    gl_buffer_destroy(gl, &batch->vertex_buffer);
    gl_buffer_destroy(gl, &batch->index_buffer);
    return gl_batch_fail(gl, slot);
}

// The sizes of one creation, worked out before anything is made so that a count that would
// wrap is refused rather than turned into a small buffer.
struct gl_batch_sizes_t {
    u32 vertex_bytes;
    u32 index_bytes;
    u64 list_bytes;
    u64 block_bytes;  // constants, list and payload
};

// a * b into *out; false when it does not fit in 64 bits.
static bool gl_batch_multiply(u64 a, u64 b, u64* out)
{
    if (a != 0 && b > UINT64_MAX / a) return false;
    *out = a * b;
    return true;
}

// Both buffers must fit in a u32 byte width (Direct3D's own limit is lower still and is the
// device's to refuse); the block must fit in the address space.
static bool gl_batch_sizes(gl_vertex_format_t format, u64 vertices, u64 indices, u64 payload_bytes,
                           u64 command_capacity, gl_batch_sizes_t* sizes, i32* error)
{
    u64 vertex_bytes = 0, index_bytes = 0, list_bytes = 0;
    bool fits = gl_batch_multiply(gl_vertex_stride(format), vertices, &vertex_bytes) &&
                gl_batch_multiply(gl_index_size(format), indices, &index_bytes) &&
                gl_batch_multiply(sizeof(gl_command_t), command_capacity, &list_bytes) &&
                vertex_bytes <= UINT32_MAX && index_bytes <= UINT32_MAX &&
                payload_bytes <= UINT64_MAX - 1024 - 4096 &&
                list_bytes <= UINT64_MAX - 1024 - 4096 - payload_bytes;
    if (!fits) {
        error_report(error, error_batch_too_large);
        return false;
    }
    sizes->vertex_bytes = (u32)vertex_bytes;
    sizes->index_bytes = (u32)index_bytes;
    sizes->list_bytes = list_bytes;
    sizes->block_bytes = payload_bytes + list_bytes + 1024;
    return true;
}

// The rest of both creations: one memory block for the constants, the command list and the
// payload, and vertex and index buffers of the sizes worked out before.
static gl_batch_t* gl_batch_fill_slot(gl_t* gl, const gl_batch_slot_t* slot, u32 command_type,
                                      const gl_batch_sizes_t* sizes, u64 payload_bytes,
                                      u64 payload_align, i32* error)
{
    data_t block = data_arena_create(sizes->block_bytes);
    if (!block.bytes) {
        error_report(error, error_batch_out_of_memory);
        return gl_batch_fail(gl, slot->index);
    }

    gl_batch_t* batch = &gl->batches[slot->index];
    *batch = gl_batch_t{};
    batch->command_type = command_type;
    batch->format = slot->format;
    batch->pipeline = slot->pipeline;
    batch->vertex_buffer_size = sizes->vertex_bytes;
    batch->index_buffer_size = sizes->index_bytes;
    gl_batch_create_buffers(gl, batch, error);
    if (*error) return gl_batch_fail_with_buffers(gl, batch, slot->index);

    // Constants first, at the block's page-aligned start: carved last (after a list and a
    // payload of any size) their 16-byte alignment could push them past the block's end and
    // leave the batch without a projection. In this order the three areas fill the block
    // exactly.
    batch->constants = data_carve(&block, 1024, 16);
    batch->commands = data_carve(&block, sizes->list_bytes, 8);
    batch->payload = data_carve(&block, payload_bytes, payload_align);
    return batch;
}

// The vertices the fill code and the input layout know: 2 to 4 position floats, no colour,
// four bytes or four floats, and no uv or two floats. Anything else has a stride that the
// 8-bit format arithmetic can wrap (to 0, or to less than the fill writes).
static bool gl_batch_format_known(gl_vertex_format_t format, i32* error)
{
    bool known = format.position_count >= 2 && format.position_count <= 4 &&
                 (format.color_count == 0 || format.color_count == 1 || format.color_count == 4) &&
                 (format.uv_count == 0 || format.uv_count == 2);
    if (!known) error_report(error, error_batch_format);
    return known;
}

// 16-bit indices number vertices 0 to 65,534: 65,535 is the strip cut, and past it they wrap.
// A batch whose vertex buffer holds more is refused before anything is made.
static const u64 gl_batch_short_index_vertices = 65535;

static bool gl_batch_indices_reach(gl_vertex_format_t format, bool too_many_vertices, i32* error)
{
    if (gl_index_size(format) == 2 && too_many_vertices) {
        error_report(error, error_batch_short_indices);
        return false;
    }
    return true;
}

gl_batch_t* gl_batch_create(gl_t* gl, u64 vertex_capacity, u64 command_capacity,
                            const gl_vertex_format_t* format, gl_pipeline_t* pipeline,
                            i32* error)
{
    if (*error) return nullptr;
    gl_vertex_format_t chosen = format ? *format : gl_vertex_format_from_u32(gl_vertex_format_color);
    if (!gl_batch_format_known(chosen, error)) return nullptr;
    // 2a + 2b vertices, compared without overflow.
    const u64 half = gl_batch_short_index_vertices / 2;
    bool too_many = vertex_capacity > half || command_capacity > half - vertex_capacity;
    if (!gl_batch_indices_reach(chosen, too_many, error)) return nullptr;
    // 2a + 2b vertices and 2a + 3b indices, each part checked before it is added.
    gl_batch_sizes_t sizes;
    u64 vertices = 0, indices = 0, payload = 0;
    const u64 limit = UINT64_MAX / 8;
    if (vertex_capacity > limit || command_capacity > limit) {
        error_report(error, error_batch_too_large);
        return nullptr;
    }
    vertices = 2 * vertex_capacity + 2 * command_capacity;
    indices = 2 * vertex_capacity + 3 * command_capacity;
    if (!gl_batch_multiply(gl_vertex_stride(chosen), vertices, &payload)) {
        error_report(error, error_batch_too_large);
        return nullptr;
    }
    if (!gl_batch_sizes(chosen, vertices, indices, payload, command_capacity, &sizes, error))
        return nullptr;

    gl_batch_slot_t slot;
    if (!gl_batch_take_slot(gl, format, gl_vertex_format_color, pipeline,
                            gl_shader_source_color_vertex, gl_shader_source_color_pixel, &slot,
                            error))
        return nullptr;

    return gl_batch_fill_slot(gl, &slot, gl_command_type_triangle_strip, &sizes, payload, 4, error);
}

gl_batch_t* gl_text_batch_create(gl_t* gl, u64 text_capacity, u64 command_capacity,
                                 const gl_vertex_format_t* format, gl_pipeline_t* pipeline,
                                 gl_font_atlas_t* atlas, u64 pixel_size,
                                 ID3D11SamplerState** sampler, i32* error)
{
    if (*error) return nullptr;
    // The text geometry writes one of two vertices; any other stride would step its writes
    // past the mapped buffer, and another layout would draw garbage.
    gl_vertex_format_t chosen = format ? *format : gl_vertex_format_from_u32(gl_vertex_format_text);
    if (chosen.position_count != 2 || chosen.uv_count != 2 ||
        (chosen.color_count != 1 && chosen.color_count != 4)) {
        error_report(error, error_batch_text_format);
        return nullptr;
    }
    // 16 vertices per unit of text capacity (4 bytes, 4 vertices each).
    if (!gl_batch_indices_reach(chosen, text_capacity > gl_batch_short_index_vertices / 16, error))
        return nullptr;
    gl_batch_sizes_t sizes;
    if (text_capacity > UINT64_MAX / 32) {
        error_report(error, error_batch_too_large);
        return nullptr;
    }
    u64 n = 4 * text_capacity;
    if (!gl_batch_sizes(chosen, n * 4, n * 5, n, command_capacity, &sizes, error)) return nullptr;

    gl_batch_slot_t slot;
    if (!gl_batch_take_slot(gl, format, gl_vertex_format_text, pipeline,
                            gl_shader_source_textured_vertex, gl_shader_source_textured_pixel,
                            &slot, error))
        return nullptr;

    bool default_atlas = atlas == nullptr;
    if (default_atlas) {
        u32 size = pixel_size > 0xFFFFFFFFu ? 0xFFFFFFFFu : (u32)pixel_size;
        // Built on first use; every later call gets the same atlas whatever size it asks for.
        atlas = gl_default_font_atlas ? gl_default_font_atlas
                                      : gl_default_font_atlas_create(size, error);
        // Once per program: every batch on the default atlas shares this texture.
        if (atlas && !gl_default_font_texture.view) {
            gl_default_font_texture = gl_texture_create(gl, atlas->bitmap.bytes, atlas->width,
                                                        atlas->height, 1, 0, error);
        }
        if (*error) return gl_batch_fail(gl, slot.index);
    }

    gl_batch_t* batch = gl_batch_fill_slot(gl, &slot, gl_command_type_text, &sizes, n, 1, error);
    if (!batch) return nullptr;
    batch->atlas = atlas;
    batch->texture = default_atlas ? &gl_default_font_texture : nullptr;
    batch->sampler = sampler ? sampler : &gl->window->gl.sampler_linear;
    return batch;
}
