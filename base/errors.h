// Every failure and warning message of the program, with its code, in one table that the
// code and the tests share. Each family numbers its failures from 1, so a code only means
// something together with the family of the operation that stored it.
//
// X(name, code, log_only, text): log_only messages go to log_append, the others to log_error.
// Warnings and notices have code 0 and store no code.
#pragma once
#include "base/types.h"

#define QUEN_ERROR_TABLE(X) \
    /* Render layer, in the render error code. */ \
    X(gl_initialize_window_null, 1, 0, "[ERROR] gl_initialize Window was null.\n") \
    X(gl_initialize_warp_failed, 2, 0, "[ERROR] gl_initialize D3D11CreateDevice failed to create a WARP device.\n") \
    X(gl_initialize_query_device1, 3, 0, "[ERROR] gl_initialize Query ID3D11Device1 failed.\n") \
    X(gl_initialize_query_context1, 4, 0, "[ERROR] gl_initialize Query ID3D11DeviceContext1 failed.\n") \
    X(gl_initialize_query_dxgi_device1, 5, 0, "[ERROR] gl_initialize QueryInterface for IDXGIDevice1 failed.\n") \
    X(gl_initialize_get_adapter, 6, 0, "[ERROR] gl_initialize GetAdapter failed.\n") \
    X(gl_initialize_get_parent, 7, 0, "[ERROR] gl_initialize IDXGIAdapter_GetParent failed.\n") \
    X(gl_initialize_create_swap_chain, 8, 0, "[ERROR] gl_initialize CreateSwapChainForHwnd failed.\n") \
    X(gl_initialize_create_blend_state, 9, 0, "[ERROR] gl_initialize ID3D11Device1_CreateBlendState failed.\n") \
    X(gl_initialize_create_rasterizer_state, 10, 0, "[ERROR] gl_initialize ID3D11Device1_CreateRasterizerState1 failed.\n") \
    X(gl_initialize_create_depth_stencil_state, 11, 0, "[ERROR] gl_initialize ID3D11Device1_CreateDepthStencilState.\n") \
    X(gl_initialize_sampler_point, 12, 0, "[ERROR] gl_initialize ID3D11Device1_CreateSamplerState failed for point sampler.\n") \
    X(gl_initialize_sampler_linear, 12, 0, "[ERROR] gl_initialize ID3D11Device1_CreateSamplerState failed for linear sampler.\n") \
    X(gl_initialize_sampler_anisotropic_4, 12, 0, "[ERROR] gl_initialize ID3D11Device1_CreateSamplerState failed for anisotropic 4.\n") \
    X(gl_initialize_sampler_anisotropic_8, 12, 0, "[ERROR] gl_initialize ID3D11Device1_CreateSamplerState failed for anisotropic 8.\n") \
    X(gl_initialize_sampler_anisotropic_16, 12, 0, "[ERROR] gl_initialize ID3D11Device1_CreateSamplerState failed for anisotropic 16.\n") \
    X(gl_platform_frame_start_no_render_target, 13, 0, "[ERROR] gl_platform_frame_start RenderTargetView is null.\n") \
    X(gl_platform_frame_start_no_depth_stencil, 14, 0, "[ERROR] gl_platform_frame_start DepthStencilView is null.\n") \
    X(gl_shader_compile_vertex_compile, 15, 0, "[ERROR] gl_shader_compile_vertex D3DCompile failed.\n") \
    X(gl_shader_compile_vertex_create, 16, 0, "[ERROR] gl_shader_compile_vertex CreateVertexShader failed.\n") \
    X(gl_shader_default_input_layout_create, 17, 0, "[ERROR] gl_shader_default_input_layout CreateInputLayout failed.\n") \
    X(gl_shader_compile_pixel_compile, 18, 0, "[ERROR] gl_shader_compile_pixel D3DCompile failed.\n") \
    X(gl_shader_compile_pixel_create, 19, 0, "[ERROR] gl_shader_compile_pixel CreatePixelShader failed.\n") \
    X(gl_texture_create_texture, 20, 0, "[ERROR] gl_texture_create ID3D11Device1_CreateTexture2D failed.\n") \
    X(gl_resize_frame_buffer_create_texture, 20, 0, "[ERROR] gl_resize_frame_buffer ID3D11Device1_CreateTexture2D failed.\n") \
    X(gl_texture_create_view, 21, 0, "[ERROR] gl_texture_create ID3D11Device1_CreateShaderResourceView failed.\n") \
    X(gl_buffer_create_invalid_type, 22, 0, "[ERROR] gl_buffer_create Invalid buffer type.\n") \
    X(gl_buffer_create_failed, 23, 0, "[ERROR] gl_buffer_create ID3D11Device1_CreateBuffer failed.\n") \
    X(gl_buffer_map_already_mapped, 24, 0, "[ERROR] gl_buffer_map Buffer is already mapped.\n") \
    X(gl_buffer_map_failed, 25, 0, "[ERROR] gl_buffer_map ID3D11DeviceContext1_Map failed.\n") \
    X(gl_buffer_unmap_not_mapped, 26, 0, "[ERROR] gl_buffer_unmap Buffer isn't mapped.\n") \
    X(gl_resize_frame_buffer_in_frame, 27, 0, "[ERROR] gl_resize_frame_buffer This function must be called before gl_frame_start.\n") \
    X(gl_resize_frame_buffer_resize_buffers, 28, 0, "[ERROR] gl_resize_frame_buffer IDXGISwapChain_ResizeBuffers failed.\n") \
    X(gl_resize_frame_buffer_get_buffer, 29, 0, "[ERROR] gl_resize_frame_buffer IDXGISwapChain1_GetBuffer failed.\n") \
    X(gl_resize_frame_buffer_create_render_target_view, 30, 0, "[ERROR] gl_resize_frame_buffer ID3D11Device1_CreateRenderTargetView failed.\n") \
    X(gl_resize_frame_buffer_create_depth_stencil_view, 31, 0, "[ERROR] gl_resize_frame_buffer ID3D11Device1_CreateDepthStencilView failed.\n") \
    /* Font atlas, in the render error code. "%s" stands for the font file's name, which */ \
    /* the font code puts in when it sends the line. */ \
    X(gl_font_file_unreadable, 32, 0, "[ERROR] gl_default_font_atlas_create Font file could not be read: %s.\n") \
    X(gl_font_file_not_truetype, 33, 0, "[ERROR] gl_font_add Font file is not a usable TrueType font: %s.\n") \
    X(gl_font_codepoint_count, 34, 0, "[ERROR] gl_font_add A font takes 1 to 1024 distinct code points, none above U+10FFFF: %s.\n") \
    X(gl_font_add_memory_full, 35, 0, "[ERROR] gl_font_add Font record does not fit in the atlas memory: %s.\n") \
    X(gl_font_atlas_build_memory_full, 35, 0, "[ERROR] gl_font_atlas_build Glyph and kerning tables do not fit in the atlas memory.\n") \
    X(gl_font_atlas_bake_bitmap_full, 36, 0, "[ERROR] gl_font_atlas_bake Glyph bitmap does not fit in the atlas memory.\n") \
    X(gl_font_atlas_bake_scratch, 37, 0, "[ERROR] gl_font_atlas_bake Out of memory for the glyph rasteriser.\n") \
    X(gl_font_atlas_memory, 38, 0, "[ERROR] gl_default_font_atlas_create Out of memory for the font atlas.\n") \
    X(gl_font_pixel_height, 39, 0, "[ERROR] gl_font_add A font's pixel height must be above 0 and at most 2048: %s.\n") \
    X(gl_font_atlas_bake_stale, 40, 0, "[ERROR] gl_font_atlas_bake The glyph tables are not built: build the atlas after adding a font.\n") \
    /* Batch creation, in the render error code. */ \
    X(batch_slots_taken, 1, 1, "[ERROR] Batch creation failed.\n") \
    X(batch_out_of_memory, 2, 1, "[ERROR] Batch creation out of memory.\n") \
    X(batch_text_format, 3, 1, "[ERROR] Batch creation: a text batch needs 2 position floats, colour 1 or 4 and 2 uv floats (a 20- or 32-byte vertex).\n") \
    X(batch_short_indices, 4, 1, "[ERROR] Batch creation: more vertices than 16-bit indices can number (at most 65,535).\n") \
    X(batch_too_large, 5, 1, "[ERROR] Batch creation: a buffer would exceed 4 GiB, or the list and payload the address space.\n") \
    X(batch_format, 6, 1, "[ERROR] Batch creation: a vertex takes 2 to 4 position floats, colour 0, 1 or 4 and uv 0 or 2.\n") \
    /* Window creation, in the window error code. */ \
    X(window_pointer_null, 1, 1, "[ERROR] Window pointer is null.\n") \
    X(window_register_class, 2, 1, "[ERROR] RegisterClass failed.\n") \
    X(window_create_window, 3, 1, "[ERROR] CreateWindow failed.\n") \
    /* Warnings and the one notice: log only, no code. */ \
    X(warning_hardware_device, 0, 1, "[WARNING] gl_initialize D3D11CreateDevice failed to create a hardware device.\n") \
    X(warning_make_window_association, 0, 1, "[WARNING] gl_initialize IDXGIFactory2_MakeWindowAssociation failed.\n") \
    X(warning_raw_input, 0, 1, "[WARNING] Failed to register raw input devices.\n") \
    X(warning_room_point, 0, 1, "[WARNING] gl_command_type_point Not enough space in the vertex/index buffer. Skipping remaining commands.\n") \
    X(warning_room_line, 0, 1, "[WARNING] gl_command_type_line Not enough space in the vertex/index buffer. Skipping remaining commands.\n") \
    X(warning_room_triangle_strip, 0, 1, "[WARNING] gl_command_type_triangle_strip Not enough space in the vertex/index buffer. Skipping remaining commands.\n") \
    X(warning_room_triangle_strip_textured, 0, 1, "[WARNING] gl_command_type_triangle_strip_textured Not enough space in the vertex/index buffer. Skipping remaining commands.\n") \
    X(warning_room_text, 0, 1, "[WARNING] gl_command_type_text Not enough space in the vertex/index buffer. Skipping remaining commands.\n") \
    X(warning_batch_no_vertex_buffer, 0, 1, "[WARNING] batch vertex buffer wasn't created. Skipping this batch.\n") \
    X(warning_text_font_index, 0, 1, "[WARNING] gl_command_type_text Font index is not below the atlas's font count. Skipping this command.\n") \
    X(warning_batch_no_index_buffer, 0, 1, "[WARNING] batch index buffer wasn't created. Skipping this batch.\n") \
    X(notice_dropped_mouse_move, 0, 1, "window_handle_messages: dropped mouse move message.\n")

enum error_id {
#define QUEN_ERROR_ENUM(name, code, log_only, text) error_##name,
    QUEN_ERROR_TABLE(QUEN_ERROR_ENUM)
#undef QUEN_ERROR_ENUM
    error_id_count
};

struct error_message_t {
    i32 code;
    u32 log_only;
    const char* text;
    u64 length;
};

inline constexpr error_message_t error_messages[] = {
#define QUEN_ERROR_ROW(name, code, log_only, text) {code, log_only, text, sizeof(text) - 1},
    QUEN_ERROR_TABLE(QUEN_ERROR_ROW)
#undef QUEN_ERROR_ROW
};

// Stores the message's code in *error while it is still 0 (warnings store nothing) and sends
// the message to the log (log_error, or log_append for log-only messages). A message that names
// a file ("%s" in the table) says "(no name given)" there: error_report_named gives the name.
void error_report(i32* error, error_id id);
// The same with the name in place of the message's "%s", cut to its first error_name_max bytes.
const u64 error_name_max = 512;
void error_report_named(i32* error, error_id id, const u8* name, u64 name_length);
