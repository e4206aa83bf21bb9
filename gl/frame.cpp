/*
 * Turns the recorded command lists into backend draw calls. gl_frame_start empties the main list
 * and the batches and opens the list with a viewport and a scissor; gl_frame_submit later walks
 * that list and hands each batch to gl_draw_batch. There a gl_fill_t cursor carries the write
 * positions through one of the fill loops, which writes vertices and indices into mapped buffers,
 * and gl_draw then walks the same commands again to work out the index ranges to draw. The two
 * walks must agree on the index count of every command, so a change to one needs the same change
 * in the other. gl_device_recreate rebuilds the device objects behind the batches after a device
 * loss.
 */
#include "gl/frame.h"
#include "gl/backend.h"
#include "gl/batch.h"
#include "gl/command.h"
#include "gl/text_geometry.h"
#include "gl/d3d11/d3d11.h"
#include "text/text.h"
#include "base/errors.h"
#include "window/window.h"
#include <string.h>

void gl_frame_start(gl_t* gl, i32* error)
{
    if (*error) return;
    gl->in_frame = 1;
    // A frame without views is still prepared: the lists must be emptied whatever happens.
    gl_platform_frame_start(gl, error);
    // Must come before the batch resets below, which copy the projection into each batch's
    // constants; the other way round the batches would draw with the previous frame's matrix.
    gl_projection_update(gl);

    // Emptied before the two pushes below, so that the viewport and the scissor are the first
    // entries and take effect before anything recorded later.
    gl->commands.used = 0;
    gl->command_count = 0;
    for (u32 i = 0; i < gl->batch_count; i++) gl_batch_reset(gl, &gl->batches[i]);

    i32 width = gl->window->width;
    i32 height = gl->window->height;
    gl_command_t* viewport = gl_command_push(&gl->commands, &gl->command_count);
    // A push can give back null, in which case the frame goes on without this command.
    if (viewport) {
        viewport->type = gl_command_type_viewport;
        viewport->viewport.x = 0;
        viewport->viewport.y = 0;
        viewport->viewport.width = (u32)width;
        viewport->viewport.height = (u32)height;
    }
    gl_command_push_scissor(&gl->commands, &gl->command_count, 0, 0, 0, width < 0 ? 0 : width,
                            height < 0 ? 0 : height);
}

void gl_apply_scissor(gl_t* gl, const gl_command_t* command)
{
    // The command's y runs up from the bottom and the backend's runs down from the top, so the two
    // edges swap roles. With h = 720, y = 100 and height = 50 the top is 720 - 50 - 100 = 570 and
    // the bottom is 720 - 100 = 620.
    i32 w = gl->window->width;
    i32 h = gl->window->height;
    if (!command->scissor.enabled) {
        gl_backend_set_scissor(gl, 0, 0, w, h);
        return;
    }
    // Wrapping 32-bit arithmetic: a rectangle far off the frame must not be undefined.
    u32 x = (u32)command->scissor.x;
    u32 y = (u32)command->scissor.y;
    u32 uh = (u32)h;
    gl_backend_set_scissor(gl, (i32)x, (i32)(uh - (u32)command->scissor.height - y),
                           (i32)(x + (u32)command->scissor.width), (i32)(uh - y));
}

static void gl_apply_viewport(gl_t* gl, const gl_command_t* command)
{
    // Direct3D's viewport has y down: its top is the frame height minus the command's top.
    u32 top = (u32)gl->window->height - command->viewport.y - command->viewport.height;
    // For the command that gl_frame_start records, y is 0 and the height is the window's, so top
    // comes out as 0. The subtraction is done in u32 and turned into a float only here.
    gl_backend_set_viewport(gl, (f32)command->viewport.x, (f32)top,
                            (f32)command->viewport.width, (f32)command->viewport.height);
}

// ---------------------------------------------------------------------------------------------
// Drawing a batch.

// Where the fill loops write and how much room is left; committed back to the batch after.
struct gl_fill_t {
    // Not owned; gl_fill_cut shortens this batch's command list through it.
    gl_batch_t* batch;
    u8* vertices;        // mapped vertex buffer
    u8* indices;         // mapped index buffer
    u64 vertex_used;     // bytes
    u64 index_used;      // bytes
    // Capacity of the vertex buffer in bytes, the limit for vertex_used.
    u64 vertex_size;
    // Capacity of the index buffer in bytes, not to be confused with index_size, the bytes of a
    // single index.
    u64 index_size_bytes;
    u32 stride;
    u32 index_size;      // 2 or 4
    u32 vertex_count;    // next vertex index for points, lines and strips
};

static bool gl_fill_fits(const gl_fill_t* f, u64 vertices, u64 indices)
{
    // The counts are u64, so the products are computed in 64 bits and a huge 32-bit command count
    // cannot wrap round and seem to fit. Filling a buffer to its exact last byte is allowed.
    return f->vertex_used + vertices * f->stride <= f->vertex_size &&
           f->index_used + indices * f->index_size <= f->index_size_bytes;
}

static void gl_fill_cut(gl_fill_t* f, u32 command_index, error_id warning)
{
    // The warning goes into a throwaway code, so running out of room never stops the batch or the
    // frame.
    i32 ignored = 0;
    error_report(&ignored, warning);
    // gl_draw reads this count afresh and so stops at the same command. The fill loops hold the
    // old count in a local, which is why they must break right after calling this.
    f->batch->command_count = command_index;
}

// n consecutive vertex indices from vertex_count, then the strip cut.
template <typename T>
static void gl_fill_run(gl_fill_t* f, u64 n)
{
    // With vertex_count 10 and n = 3, 16-bit indices come out as 10, 11, 12, 0xFFFF; vertex_count
    // becomes 13 and index_used grows by 8 bytes.
    T* out = (T*)(f->indices + f->index_used);
    u32 v = f->vertex_count;
    for (u64 i = 0; i < n; i++) out[i] = (T)v++;
    // The inner cast matters for u16: ~ works on a promoted int, and casting back leaves 0xFFFF,
    // the value at which Direct3D 11 ends a strip.
    out[n] = (T)~(T)0;
    f->vertex_count = v;
    f->index_used += (n + 1) * sizeof(T);
}

// Lines and strips: the vertices are already in the payload, in list order.
template <typename T>
static void gl_fill_copied(gl_fill_t* f, u32 type, u32 extra_vertices, error_id warning)
{
    // The loop writes indices only and adds up the vertex bytes; one memcpy at the end then moves
    // the vertices of all accepted commands. This works because the payload has the same layout as
    // the vertex buffer, from offset 0.
    gl_batch_t* b = f->batch;
    gl_command_t* commands = (gl_command_t*)b->commands.bytes;
    u32 count = b->command_count;
    for (u32 i = 0; i < count; i++) {
        gl_command_t* c = &commands[i];
        if (c->type != type) continue;
        // line.count, triangle_strip.count and triangle_strip_textured.count share a place.
        u64 vertices = (u64)c->line.count + extra_vertices;
        // A command needs one index per vertex plus the strip cut. A strip of one triangle has
        // count 1 and extra_vertices 2, so 3 vertices and 4 indices.
        if (!gl_fill_fits(f, vertices, vertices + 1)) {
            gl_fill_cut(f, i, warning);
            break;
        }
        gl_fill_run<T>(f, vertices);
        f->vertex_used += vertices * f->stride;
    }
    // The payload was sized with the vertex buffer; never read past it either way.
    u64 bytes = f->vertex_used < b->payload.reserved ? f->vertex_used : b->payload.reserved;
    // After a cut, vertex_used covers just the commands before it, so the payload of the dropped
    // ones is not copied.
    if (bytes) memcpy(f->vertices, b->payload.bytes, bytes);
}

// Expands each point into a shape of its own: a square of 4 vertices and 5 indices for two-float
// positions, otherwise a cube of 8 vertices and 15 indices. The fifth and the fifteenth index are
// strip cuts, which keep neighbouring points from being joined by stray triangles.
template <typename T>
static void gl_fill_points(gl_fill_t* f)
{
    gl_batch_t* b = f->batch;
    gl_command_t* commands = (gl_command_t*)b->commands.bytes;
    u32 count = b->command_count;
    u32 k = b->format.position_count;
    u32 color_count = b->format.color_count;
    u32 corners = k == 2 ? 4 : 8;
    u32 indices_per_point = k == 2 ? 5 : 15;
    // The 14-index strip that covers all six faces of a cube of corners 0..7.
    static const u8 cube[14] = {0, 1, 2, 3, 7, 1, 5, 0, 4, 2, 6, 7, 4, 5};
    for (u32 i = 0; i < count; i++) {
        gl_command_t* c = &commands[i];
        if (c->type != gl_command_type_point) continue;
        u64 n = c->point.count;
        if (!gl_fill_fits(f, n * corners, n * indices_per_point)) {
            gl_fill_cut(f, i, error_warning_room_point);
            break;
        }
        f32 h = c->point.size * 0.5f;
        // The source points are read here, during submission, so the memory must still be valid
        // then. They are spaced by the batch's stride, as the output vertices are.
        const u8* point = (const u8*)c->point.points;
        u8* vertex = f->vertices + f->vertex_used;
        T* index = (T*)(f->indices + f->index_used);
        for (u64 p = 0; p < n; p++, point += f->stride) {
            const f32* position = (const f32*)point;
            for (u32 corner = 0; corner < corners; corner++, vertex += f->stride) {
                // The bits of the corner number pick the signs: bit 1 for x, bit 0 for y, bit 2
                // for z. For a square with h = 2 the corners 0 to 3 are (-2, -2), (-2, 2), (2,
                // -2), (2, 2), an order that already forms a strip. A fourth position float gets 1
                // added.
                f32 offset[4] = {(corner & 2) ? h : -h, (corner & 1) ? h : -h,
                                 (corner & 4) ? h : -h, 1.0f};
                f32* out = (f32*)vertex;
                for (u32 j = 0; j < k; j++) out[j] = position[j] + (j < 4 ? offset[j] : 0.0f);
                // The colour starts right after the k position floats and is the same at every
                // corner. It takes 4 bytes when packed into one float's room, 16 as four floats.
                if (color_count == 1) memcpy(out + k, position + k, 4);
                else if (color_count == 4) memcpy(out + k, position + k, 16);
            }
            u32 base = f->vertex_count;
            if (k == 2) {
                for (u32 corner = 0; corner < 4; corner++) *index++ = (T)(base + corner);
            } else {
                // Fourteen strip indices make 12 triangles, two for each face.
                for (u32 j = 0; j < 14; j++) *index++ = (T)(base + cube[j]);
            }
            *index++ = (T)~(T)0;
            // The third square of an empty buffer has base 8: its indices are 8, 9, 10, 11 and the
            // cut, and the next point starts at 12.
            f->vertex_count = base + corners;
        }
        f->vertex_used += n * corners * f->stride;
        f->index_used += n * indices_per_point * sizeof(T);
    }
}

static void gl_fill_text(gl_fill_t* f)
{
    // Room is checked for the worst case, but the positions advance by the glyphs really written.
    // Ten bytes of text need room for 40 vertices and 50 indices; if 7 glyphs come back, the next
    // command starts 28 vertices and 35 indices further on.
    gl_batch_t* b = f->batch;
    gl_command_t* commands = (gl_command_t*)b->commands.bytes;
    u32 count = b->command_count;
    u64 vertex_bytes_per_byte = 4 * (u64)f->stride;
    u64 index_bytes_per_byte = 5 * (u64)f->index_size;
    u64 vertex_used = f->vertex_used;
    u64 index_used = f->index_used;
    // Without an atlas the count is 0, so every text command takes the bad-font path below and the
    // null atlas never reaches gl_text_geometry.
    u32 font_count = b->atlas ? b->atlas->font_count : 0;
    for (u32 i = 0; i < count; i++) {
        gl_command_t* c = &commands[i];
        if (c->type != gl_command_type_text) continue;
        // A font the atlas does not have draws nothing; the rest of the list still draws.
        if (c->text.font_index >= font_count) {
            i32 ignored = 0;
            error_report(&ignored, error_warning_text_font_index);
            // gl_draw derives the index count from this field, so an old value would shift the
            // start of every later draw in the batch.
            c->text.glyph_count = 0;
            continue;
        }
        // One glyph per byte at most: room for 4 vertices and 5 indices per byte.
        u64 length = c->text.text.used;
        if (vertex_used + length * vertex_bytes_per_byte > f->vertex_size ||
            index_used + length * index_bytes_per_byte > f->index_size_bytes) {
            gl_fill_cut(f, i, error_warning_room_text);
            break;
        }
        // Text does not use the cursor's vertex_count; the first vertex follows from the byte
        // position. The test avoids a division by zero.
        u32 first_vertex = f->stride ? (u32)(vertex_used / f->stride) : 0;
        u32 glyphs = gl_text_geometry(c->text.text.bytes, length, c->text.x, c->text.y,
                                      c->text.previous_codepoint, b->atlas, c->text.font_index,
                                      f->vertices + vertex_used, f->indices + index_used,
                                      first_vertex, c->text.color, b->format);
        c->text.glyph_count = glyphs;
        vertex_used += glyphs * vertex_bytes_per_byte;
        index_used += glyphs * index_bytes_per_byte;
    }
    f->vertex_used = vertex_used;
    f->index_used = index_used;
}

// Binds the batch's own texture before its commands are filled (text, and strips with uv).
static void gl_bind_batch_texture(gl_t* gl, gl_batch_t* b)
{
    if (b->texture && b->sampler) gl_backend_bind_texture(gl, b->texture->view, *b->sampler);
}

// Returns false for a command type that the batch cannot draw.
static bool gl_fill(gl_t* gl, gl_fill_t* f)
{
    gl_batch_t* b = f->batch;
    // The template type must match index_size, since that size was already given to the backend
    // when the batch was bound.
    bool wide = f->index_size == 4;
    switch (b->command_type) {
    case gl_command_type_point:
        if (wide) gl_fill_points<u32>(f);
        else gl_fill_points<u16>(f);
        return true;
    case gl_command_type_line:
        if (wide) gl_fill_copied<u32>(f, gl_command_type_line, 0, error_warning_room_line);
        else gl_fill_copied<u16>(f, gl_command_type_line, 0, error_warning_room_line);
        return true;
    case gl_command_type_triangle_strip:
        if (b->format.uv_count) gl_bind_batch_texture(gl, b);
        if (wide) gl_fill_copied<u32>(f, gl_command_type_triangle_strip, 2, error_warning_room_triangle_strip);
        else gl_fill_copied<u16>(f, gl_command_type_triangle_strip, 2, error_warning_room_triangle_strip);
        return true;
    case gl_command_type_triangle_strip_textured:
        // No texture is bound here, because each of these commands carries its own view and
        // sampler, which gl_draw binds just before drawing it.
        if (wide) gl_fill_copied<u32>(f, gl_command_type_triangle_strip_textured, 2, error_warning_room_triangle_strip_textured);
        else gl_fill_copied<u16>(f, gl_command_type_triangle_strip_textured, 2, error_warning_room_triangle_strip_textured);
        return true;
    case gl_command_type_text:
        gl_bind_batch_texture(gl, b);
        gl_fill_text(f);
        return true;
    default:
        return false;
    }
}

// Indices that one command of the batch's type added to the draw.
static u32 gl_command_indices(const gl_batch_t* b, const gl_command_t* c)
{
    // Must mirror what the fill loops wrote. A line of 4 vertices gives 5 indices; a strip's count
    // is short of its vertices by 2, and the cut adds one more, hence + 3.
    switch (b->command_type) {
    case gl_command_type_text: return 5 * c->text.glyph_count;
    case gl_command_type_point: return c->point.count * (b->format.position_count == 2 ? 5u : 15u);
    case gl_command_type_line: return c->line.count + 1;
    default: return c->triangle_strip.count + 3;
    }
}

static void gl_draw(gl_t* gl, gl_batch_t* b)
{
    gl_command_t* commands = (gl_command_t*)b->commands.bytes;
    u32 count = b->command_count;
    u32 type = b->command_type;
    gl_backend_set_topology(gl, type == gl_command_type_line ? gl_topology_line_strip
                                                             : gl_topology_triangle_strip);
    // Draws start at index 0, which relies on gl_draw_batch setting the batch's used byte counts
    // back to 0 after each draw.
    u32 start = 0;
    if (type == gl_command_type_triangle_strip_textured) {
        for (u32 i = 0; i < count; i++) {
            gl_command_t* c = &commands[i];
            if (c->type == type) {
                u32 indices = c->triangle_strip_textured.count + 3;
                gl_backend_bind_sampler(gl, *c->triangle_strip_textured.sampler);
                gl_backend_bind_view(gl, c->triangle_strip_textured.texture->view);
                gl_backend_draw_indexed(gl, indices, start);
                start += indices;
            } else if (c->type == gl_command_type_scissor) {
                gl_apply_scissor(gl, c);
            }
        }
        return;
    }
    // One draw per run of commands between scissor commands.
    u32 pending = 0;
    // Text commands of 10 and 15 indices, a scissor, then one of 5 become a draw of 25 from index
    // 0, the scissor change, and a draw of 5 from index 25.
    for (u32 i = 0; i < count; i++) {
        gl_command_t* c = &commands[i];
        if (c->type == type) {
            pending += gl_command_indices(b, c);
        } else if (c->type == gl_command_type_scissor) {
            // The collected commands were recorded under the earlier rectangle, so they must be
            // drawn before the new one is applied.
            if (pending) gl_backend_draw_indexed(gl, pending, start);
            start += pending;
            pending = 0;
            gl_apply_scissor(gl, c);
        }
    }
    if (pending) gl_backend_draw_indexed(gl, pending, start);
}

// Failures here stay in the batch: a local code stops its drawing for this frame, and every
// buffer is given back unmapped on the way out.
static void gl_draw_batch(gl_t* gl, gl_batch_t* b)
{
    i32 error = 0;
    if (b->command_count == 0) goto unmap;
    if (!b->vertex_buffer.buffer) {
        error_report(&error, error_warning_batch_no_vertex_buffer);
        goto unmap;
    }
    if (!b->index_buffer.buffer) {
        error_report(&error, error_warning_batch_no_index_buffer);
        goto unmap;
    }

    if (b->constants.used) {
        u32 used = (u32)b->constants.used;
        // Grow, never shrink: a larger buffer serves smaller constants too.
        if (b->constant_buffer.buffer && gl_backend_buffer_size(b->constant_buffer.buffer) < used)
            gl_buffer_destroy(gl, &b->constant_buffer);
        if (!b->constant_buffer.buffer) {
            b->constant_buffer = gl_buffer_create(gl, gl_buffer_type_constant, used, &error);
            if (error) goto unmap;
        }
        void* constants = gl_buffer_map(gl, &b->constant_buffer, &error);
        if (!constants) goto unmap;  // nothing mapped, nothing to give back
        memcpy(constants, b->constants.bytes, used);
        gl_buffer_unmap(gl, &b->constant_buffer, &error);
        if (error) goto unmap;
    }

    {
        // The braces are needed: C++ does not let a goto jump forward past an initialised variable
        // into its scope, and the jumps above go to unmap.
        gl_fill_t f;
        f.batch = b;
        f.stride = gl_vertex_stride(b->format);
        f.index_size = gl_index_size(b->format);
        f.vertex_used = b->vertex_bytes_used;
        f.index_used = b->index_bytes_used;
        f.vertex_size = b->vertex_buffer_size;
        f.index_size_bytes = b->index_buffer_size;
        f.vertex_count = b->vertex_count;

        ID3D11Buffer* constant_buffer = b->constants.used ? b->constant_buffer.buffer : nullptr;
        gl_backend_bind_batch(gl, b->vertex_buffer.buffer, f.stride, b->index_buffer.buffer,
                              f.index_size, b->pipeline, constant_buffer);

        f.vertices = (u8*)gl_buffer_map(gl, &b->vertex_buffer, &error);
        f.indices = (u8*)gl_buffer_map(gl, &b->index_buffer, &error);
        // One check serves both maps. If just one succeeded, its mapped flag gets it unmapped at
        // the label, and the batch's counters are still untouched.
        if (error) goto unmap;

        bool drawable = gl_fill(gl, &f);
        b->vertex_bytes_used = (u32)f.vertex_used;
        b->index_bytes_used = (u32)f.index_used;
        b->vertex_count = f.vertex_count;

        // Direct3D 11 requires a buffer to be unmapped before a draw reads it, so both unmaps come
        // before gl_draw.
        gl_buffer_unmap(gl, &b->vertex_buffer, &error);
        gl_buffer_unmap(gl, &b->index_buffer, &error);
        if (!error && drawable) gl_draw(gl, b);
        // The next fill must start at the front of the buffers again.
        b->vertex_bytes_used = 0;
        b->vertex_count = 0;
        b->index_bytes_used = 0;
    }

unmap:
    if (b->constant_buffer.mapped) gl_buffer_unmap(gl, &b->constant_buffer, &error);
    if (b->vertex_buffer.mapped) gl_buffer_unmap(gl, &b->vertex_buffer, &error);
    if (b->index_buffer.mapped) gl_buffer_unmap(gl, &b->index_buffer, &error);
}

void gl_frame_submit(gl_t* gl, i32* error)
{
    if (gl->command_count == 0) return;
    for (u32 i = 0; i < gl->command_count && *error == 0; i++) {
        // The count and the base address are read again on each pass, so a command that a callback
        // appends to the main list is still executed in this submission.
        gl_command_t* c = (gl_command_t*)(gl->commands.bytes + sizeof(gl_command_t) * (u64)i);
        switch (c->type) {
        case gl_command_type_clear: {
            f32 color[4];
            gl_color_bytes_to_linear(c->clear.color, color);
            gl_backend_clear(gl, color);
            break;
        }
        case gl_command_type_viewport: gl_apply_viewport(gl, c); break;
        case gl_command_type_batch: gl_draw_batch(gl, c->batch.batch); break;
        case gl_command_type_scissor: gl_apply_scissor(gl, c); break;
        case gl_command_type_callback: c->callback.function(gl, c->callback.user, error); break;
        default: break;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// A lost device.

const char* gl_device_lost_reason_name(u32 reason)
{
    // The cases are DXGI's HRESULT values as unsigned numbers; their top bit is set, so a signed
    // code has to be converted to u32 first. The 1 that gl_device_recreate uses when no reason was
    // recorded has no name here.
    switch (reason) {
    case 0x887A0005u: return "DXGI_ERROR_DEVICE_REMOVED";
    case 0x887A0006u: return "DXGI_ERROR_DEVICE_HUNG";
    case 0x887A0007u: return "DXGI_ERROR_DEVICE_RESET";
    case 0x887A0020u: return "DXGI_ERROR_DRIVER_INTERNAL_ERROR";
    default: return nullptr;
    }
}

void gl_device_recreate(gl_t* gl, u32 options, i32* error)
{
    if (*error || !gl || !gl->window) return;
    // Kept so that a failed attempt can put the reason back. The fallback of 1 keeps device_lost
    // non-zero even if no reason was recorded.
    u32 lost = gl->device_lost ? gl->device_lost : 1;
    // The slots whose batches drew with the slot's own pipeline get it compiled again.
    bool own_pipeline[gl_max_batches] = {};
    for (u32 i = 0; i < gl->batch_count && i < gl_max_batches; i++)
        own_pipeline[i] = gl->batches[i].pipeline == &gl->pipelines[i];

    i32 ignored = 0;
    // Errors while tearing down go to a throwaway code; in the caller's they would keep the
    // rebuild from going ahead.
    gl_shutdown(gl, &ignored);
    gl_initialize(gl->window, options, error);

    for (u32 i = 0; i < gl->batch_count && i < gl_max_batches && *error == 0; i++) {
        gl_batch_t* b = &gl->batches[i];
        if (own_pipeline[i] && !gl->pipelines[i].valid) {
            bool text = b->command_type == gl_command_type_text;
            // Built in a local, so that a failure halfway can be released without the slot ever
            // holding a partial pipeline. The shader calls do nothing once the code is set, which
            // lets a single check after them cover every step.
            gl_pipeline_t made = {};
            gl_shader_t shader = gl_shader_compile_vertex(
                gl, text ? gl_shader_source_textured_vertex : gl_shader_source_color_vertex, error);
            made.vertex_shader = shader.shader;
            made.input_layout = gl_shader_default_input_layout(gl, shader, b->format, error);
            made.pixel_shader = gl_shader_compile_pixel(
                gl, text ? gl_shader_source_textured_pixel : gl_shader_source_color_pixel, error);
            // The input layout is made from the vertex shader's bytecode, so this can be released
            // only after that step.
            gl_shader_release_bytecode(&shader);
            if (*error) {
                gl_pipeline_release(&made);
                break;
            }
            made.valid = 1;
            gl->pipelines[i] = made;
        }
        b->vertex_buffer = gl_buffer_create(gl, gl_buffer_type_vertex, b->vertex_buffer_size, error);
        b->index_buffer = gl_buffer_create(gl, gl_buffer_type_index, b->index_buffer_size, error);
        // The constant buffer is made again by the first frame that draws the batch.
        if (b->texture == &gl_default_font_texture && !gl_default_font_texture.view &&
            gl_default_font_atlas && *error == 0) {
            // Batches can share this texture. The first one to get here makes it, and the view
            // test above then skips it for the rest. One byte per pixel selects the alpha-only
            // format.
            gl_font_atlas_t* atlas = gl_default_font_atlas;
            gl_default_font_texture = gl_texture_create(gl, atlas->bitmap.bytes, atlas->width,
                                                        atlas->height, 1, 0, error);
        }
    }

    if (*error) {
        // Nothing half-made stays behind: the next attempt starts from nothing again.
        gl_shutdown(gl, &ignored);
        // Set after the shutdown, so that nothing done there can leave it cleared.
        gl->device_lost = lost;
        return;
    }
    gl->device_lost = 0;
    gl->frame_failed = 0;
}
