// The render layer's records: the render state, command records, batches, GPU buffers,
// pipelines, shaders, textures and the packed vertex format. Portable: the Direct3D objects
// are only forward declared; gl/d3d11/ is the one place that includes <d3d11.h>.
//
// Coordinates are frame-buffer pixels, origin at the bottom-left corner, y up.
#pragma once
#include "base/data.h"
#include "base/platform.h"

struct ID3D11Buffer;
struct ID3D11VertexShader;
struct ID3D11PixelShader;
struct ID3D11InputLayout;
struct ID3D11Texture2D;
struct ID3D11ShaderResourceView;
struct ID3D10Blob;
typedef ID3D10Blob ID3DBlob;

struct window_t;
struct gl_font_atlas_t;
struct gl_t;

enum : u32 {
    gl_command_type_clear = 1,
    gl_command_type_viewport = 2,
    gl_command_type_point = 3,
    gl_command_type_line = 4,
    gl_command_type_triangle_strip = 5,
    gl_command_type_triangle_strip_textured = 6,
    gl_command_type_text = 7,
    gl_command_type_batch = 8,
    gl_command_type_scissor = 9,
    gl_command_type_callback = 10,
};

enum : u32 {
    gl_buffer_type_vertex = 1,
    gl_buffer_type_index = 2,
    gl_buffer_type_constant = 3,
};

// gl_initialize options.
enum : u32 {
    gl_flag_depth_test = 1,
    gl_flag_cull_back = 2,
    gl_flag_alpha_blend = 4,
};

// Packed vertex and index format, lowest byte first: position floats (2..4), colour
// (0 none, 1 four unorm bytes, 4 four floats), uv (0 none, else two floats), index size.
struct gl_vertex_format_t {
    u8 position_count;
    u8 color_count;
    u8 uv_count;
    u8 index_size;
};
static_assert(sizeof(gl_vertex_format_t) == 4, "the vertex format packs into 32 bits");

inline gl_vertex_format_t gl_vertex_format_from_u32(u32 packed)
{
    gl_vertex_format_t f = {(u8)(packed & 0xff), (u8)((packed >> 8) & 0xff),
                            (u8)((packed >> 16) & 0xff), (u8)(packed >> 24)};
    return f;
}
inline u32 gl_vertex_format_to_u32(gl_vertex_format_t f)
{
    return (u32)f.position_count | ((u32)f.color_count << 8) | ((u32)f.uv_count << 16) |
           ((u32)f.index_size << 24);
}
// Bytes per vertex, kept to 8 bits as the format's own arithmetic does.
inline u32 gl_vertex_stride(gl_vertex_format_t f)
{
    return (u8)((u8)(f.position_count + f.color_count + f.uv_count) << 2);
}

const u32 gl_vertex_format_color = 0x02000402;  // 2 position, 4 colour floats, 16-bit indices
const u32 gl_vertex_format_text = 0x04020402;   // + two uv floats, 32-bit indices

struct gl_buffer_t {
    ID3D11Buffer* buffer;
    u32 mapped;
};

struct gl_pipeline_t {
    ID3D11VertexShader* vertex_shader;
    ID3D11InputLayout* input_layout;
    ID3D11PixelShader* pixel_shader;
    u32 valid;
};

struct gl_shader_t {
    ID3D11VertexShader* shader;
    ID3DBlob* bytecode;
};

struct gl_texture_t {
    ID3D11Texture2D* texture;
    ID3D11ShaderResourceView* view;
    u32 width;
    u32 height;
    u8 bytes_per_pixel;
};

struct gl_batch_t;
typedef void gl_callback_fn(gl_t* gl, void* user, i32* error);

// One fixed-size render command. Lists are arrays of these laid end to end in an arena. The
// payload types are declared outside the union: an anonymous union may hold only data members.
struct gl_command_t {
    struct clear_t { u8 color[4]; };  // sRGB bytes
    struct viewport_t { i32 x; u32 y; u32 width; u32 height; };
    struct point_t { void* points; u32 count; f32 size; };
    struct count_t { u32 count; };
    struct triangle_strip_textured_t { u32 count; gl_texture_t* texture; ID3D11SamplerState** sampler; };
    struct text_t {
        f32 x, y, z;
        u32 font_index;
        data_t text;
        f32 color[4];  // linear
        u32 glyph_count;
        u32 previous_codepoint;
    };
    struct batch_t { gl_batch_t* batch; };
    struct scissor_t { u32 enabled; i32 x; i32 y; i32 width; i32 height; };
    struct callback_t { gl_callback_fn* function; void* user; };

    u32 type;
    union {
        clear_t clear;
        viewport_t viewport;
        point_t point;
        count_t line;
        count_t triangle_strip;
        triangle_strip_textured_t triangle_strip_textured;
        text_t text;
        batch_t batch;
        scissor_t scissor;
        callback_t callback;
    };
};
static_assert(sizeof(gl_command_t) == 72, "command record size R");

struct gl_batch_t {
    u32 command_type;
    u32 command_count;
    data_t commands;
    data_t payload;
    gl_buffer_t constant_buffer;
    gl_buffer_t vertex_buffer;
    u32 vertex_buffer_size;
    u32 vertex_bytes_used;
    u32 vertex_count;
    gl_buffer_t index_buffer;
    u32 index_buffer_size;
    u32 index_bytes_used;
    gl_pipeline_t* pipeline;
    gl_vertex_format_t format;
    gl_font_atlas_t* atlas;
    ID3D11SamplerState** sampler;
    gl_texture_t* texture;
    data_t constants;
};

const u32 gl_max_batches = 16;

struct gl_t {
    window_t* window;
    data_t commands;
    u32 command_count;
    gl_batch_t batches[gl_max_batches];
    gl_pipeline_t pipelines[gl_max_batches];
    f32 projection[16];
    u8 batch_count;
    u32 in_frame;
    // The device is gone (removed, reset or hung; the system's reason, non-zero): the backend
    // sets it where a Map or Present finds out. Nothing can draw until gl_device_recreate.
    u32 device_lost;
    // A Map or Present failed for another reason since the frame loop last cleared it.
    u32 frame_failed;
};
