// The four shader programs, their compilation, input layouts, pipelines and textures.
#include <string.h>

#include "gl/backend.h"
#include "gl/d3d11/d3d11_private.h"
#include "base/errors.h"
#include "base/log.h"

// The clip position is the row vector [x y z w] times `projection` (row_major, a translation
// in the last row). A two-float POSITION arrives as (x, y, 0, 1).
const data_t gl_shader_source_color_vertex = DATA_LITERAL(
    "cbuffer constants : register(b0) { row_major float4x4 projection; };\n"
    "struct input_t { float4 position : POSITION; float4 color : COLOR; };\n"
    "struct output_t { float4 position : SV_POSITION; float4 color : COLOR; };\n"
    "output_t main(input_t input)\n"
    "{\n"
    "    output_t output;\n"
    "    output.position = mul(input.position, projection);\n"
    "    output.color = input.color;\n"
    "    return output;\n"
    "}\n");

const data_t gl_shader_source_color_pixel = DATA_LITERAL(
    "struct input_t { float4 position : SV_POSITION; float4 color : COLOR; };\n"
    "float4 main(input_t input) : SV_TARGET\n"
    "{\n"
    "    return input.color;\n"
    "}\n");

const data_t gl_shader_source_textured_vertex = DATA_LITERAL(
    "cbuffer constants : register(b0) { row_major float4x4 projection; };\n"
    "struct input_t { float4 position : POSITION; float4 color : COLOR; float2 uv : UV; };\n"
    "struct output_t { float4 position : SV_POSITION; float4 color : COLOR; float2 uv : UV; };\n"
    "output_t main(input_t input)\n"
    "{\n"
    "    output_t output;\n"
    "    output.position = mul(input.position, projection);\n"
    "    output.color = input.color;\n"
    "    output.uv = input.uv;\n"
    "    return output;\n"
    "}\n");

// The atlas is A8: its samples read (0, 0, 0, coverage). Raising the coverage to 1.5 thins
// the anti-aliased edges so that text blended in linear space looks like text blended in sRGB.
const data_t gl_shader_source_textured_pixel = DATA_LITERAL(
    "Texture2D albedo : register(t0);\n"
    "SamplerState albedo_sampler : register(s0);\n"
    "struct input_t { float4 position : SV_POSITION; float4 color : COLOR; float2 uv : UV; };\n"
    "float4 main(input_t input) : SV_TARGET\n"
    "{\n"
    "    float alpha = albedo.Sample(albedo_sampler, input.uv).a;\n"
    "    return float4(input.color.rgb, input.color.a * pow(alpha, 1.5));\n"
    "}\n");

u64 gl_shader_compile_message(char* message, error_id failure, const char* text, u64 length)
{
    const error_message_t& m = error_messages[failure];
    u64 used = m.length;
    memcpy(message, m.text, used);
    if (!text) return used;
    // The compiler's text carries its own terminating zero; it stays out of the log.
    while (length && text[length - 1] == 0) length--;
    if (used + length <= gl_shader_message_capacity) {
        memcpy(message + used, text, length);
        used += length;
    }
    if (used + 1 <= gl_shader_message_capacity) message[used++] = '\n';
    return used;
}

// D3DCompile with the compiler's defaults; a failure logs the composed message.
static ID3DBlob* gl_shader_compile(data_t source, const char* target, error_id failure,
                                   i32* error)
{
    ID3DBlob* code = nullptr;
    ID3DBlob* text = nullptr;
    HRESULT hr = D3DCompile(source.bytes, source.used, nullptr, nullptr, nullptr, "main", target,
                            0, 0, &code, &text);
    if (FAILED(hr)) {
        gl_release(&code);
        char message[gl_shader_message_capacity];
        u64 length = gl_shader_compile_message(
            message, failure, text ? (const char*)text->GetBufferPointer() : nullptr,
            text ? text->GetBufferSize() : 0);
        if (*error == 0) *error = error_messages[failure].code;
        log_error(message, length);
    }
    gl_release(&text);
    return code;
}

gl_shader_t gl_shader_compile_vertex(gl_t* gl, data_t source, i32* error)
{
    gl_shader_t result = {};
    if (*error) return result;
    ID3DBlob* code = gl_shader_compile(source, "vs_5_0", error_gl_shader_compile_vertex_compile,
                                       error);
    if (!code) return result;
    ID3D11VertexShader* shader = nullptr;
    if (FAILED(gl_platform(gl)->device->CreateVertexShader(code->GetBufferPointer(),
                                                           code->GetBufferSize(), nullptr,
                                                           &shader))) {
        error_report(error, error_gl_shader_compile_vertex_create);
        gl_release(&shader);
        gl_release(&code);
        return result;
    }
    result.shader = shader;
    result.bytecode = code;
    return result;
}

ID3D11PixelShader* gl_shader_compile_pixel(gl_t* gl, data_t source, i32* error)
{
    if (*error) return nullptr;
    ID3DBlob* code = gl_shader_compile(source, "ps_5_0", error_gl_shader_compile_pixel_compile,
                                       error);
    if (!code) return nullptr;
    ID3D11PixelShader* shader = nullptr;
    if (FAILED(gl_platform(gl)->device->CreatePixelShader(code->GetBufferPointer(),
                                                          code->GetBufferSize(), nullptr,
                                                          &shader))) {
        error_report(error, error_gl_shader_compile_pixel_create);
        shader = nullptr;
    }
    gl_release(&code);
    return shader;
}

ID3D11InputLayout* gl_shader_default_input_layout(gl_t* gl, gl_shader_t shader,
                                                  gl_vertex_format_t format, i32* error)
{
    if (*error) return nullptr;
    // Only what this table describes reaches the device. Implementations differ in what they
    // refuse (one takes DXGI_FORMAT_UNKNOWN for a position and makes a layout of it), and a
    // colour or uv count the table leaves out would make the layout disagree with the stride
    // (position + colour + uv floats) that the batch's vertices are written with.
    bool described = format.position_count >= 2 && format.position_count <= 4 &&
                     (format.color_count == 0 || format.color_count == 1 || format.color_count == 4) &&
                     (format.uv_count == 0 || format.uv_count == 2);
    if (!described) {
        error_report(error, error_gl_shader_default_input_layout_create);
        return nullptr;
    }
    D3D11_INPUT_ELEMENT_DESC elements[3] = {};
    u32 count = 0;

    DXGI_FORMAT position = format.position_count == 2   ? DXGI_FORMAT_R32G32_FLOAT
                           : format.position_count == 3 ? DXGI_FORMAT_R32G32B32_FLOAT
                                                        : DXGI_FORMAT_R32G32B32A32_FLOAT;
    elements[count++] = {"POSITION", 0, position, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0};
    if (format.color_count == 1 || format.color_count == 4) {
        DXGI_FORMAT color = format.color_count == 1 ? DXGI_FORMAT_R8G8B8A8_UNORM
                                                    : DXGI_FORMAT_R32G32B32A32_FLOAT;
        elements[count++] = {"COLOR", 0, color, 0, D3D11_APPEND_ALIGNED_ELEMENT,
                             D3D11_INPUT_PER_VERTEX_DATA, 0};
    }
    if (format.uv_count == 2) {
        elements[count++] = {"UV", 0, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT,
                             D3D11_INPUT_PER_VERTEX_DATA, 0};
    }

    ID3D11InputLayout* layout = nullptr;
    if (!shader.bytecode ||
        FAILED(gl_platform(gl)->device->CreateInputLayout(
            elements, count, shader.bytecode->GetBufferPointer(), shader.bytecode->GetBufferSize(),
            &layout))) {
        error_report(error, error_gl_shader_default_input_layout_create);
        return nullptr;
    }
    return layout;
}

void gl_shader_release_bytecode(gl_shader_t* shader)
{
    gl_release(&shader->bytecode);
}

void gl_pipeline_release(gl_pipeline_t* pipeline)
{
    gl_release(&pipeline->vertex_shader);
    gl_release(&pipeline->input_layout);
    gl_release(&pipeline->pixel_shader);
    pipeline->valid = 0;
}

gl_texture_t gl_texture_create(gl_t* gl, const void* pixels, u32 width, u32 height,
                               u8 bytes_per_pixel, u32 flags, i32* error)
{
    gl_texture_t result = {};
    if (*error) return result;
    // Only 1- and 4-byte pixels have a format; any other size would make the device read
    // whole RGBA rows out of a shorter caller's buffer.
    if (bytes_per_pixel != 1 && bytes_per_pixel != 4) {
        error_report(error, error_gl_texture_create_texture);
        return result;
    }

    // Flag bit 1 (a mip chain) is not offered: an immutable texture cannot have its mips
    // generated, and nothing asks for them.
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = bytes_per_pixel == 1 ? DXGI_FORMAT_A8_UNORM
                  : (flags & 1)        ? DXGI_FORMAT_B8G8R8A8_UNORM_SRGB
                                       : DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
    desc.SampleDesc.Count = 1;
    desc.SampleDesc.Quality = 0;
    desc.Usage = D3D11_USAGE_IMMUTABLE;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;

    // The data's first row is the texture's first row (v = 0).
    D3D11_SUBRESOURCE_DATA data = {};
    data.pSysMem = pixels;
    data.SysMemPitch = width * bytes_per_pixel;
    data.SysMemSlicePitch = 0;

    gl_platform_t* p = gl_platform(gl);
    if (FAILED(p->device->CreateTexture2D(&desc, pixels ? &data : nullptr, &result.texture))) {
        result.texture = nullptr;
        error_report(error, error_gl_texture_create_texture);
        return result;
    }
    if (FAILED(p->device->CreateShaderResourceView(result.texture, nullptr, &result.view))) {
        result.view = nullptr;
        error_report(error, error_gl_texture_create_view);
        gl_release(&result.texture);
        return result;
    }
    result.width = width;
    result.height = height;
    result.bytes_per_pixel = bytes_per_pixel;
    return result;
}

void gl_texture_release(gl_texture_t* texture)
{
    gl_release(&texture->view);
    gl_release(&texture->texture);
    *texture = gl_texture_t{};
}
