// Helpers of the renderer's real-device tests: a log sink that keeps every message, and pixel
// read-back through a staging copy.
#pragma once
#include <d3d11_1.h>
#include <string>
#include <vector>

#include "gl/gl.h"

// Starts capturing every log message (log_set_echo) into test_log, emptied here.
void test_log_capture();
extern std::string test_log;

// An R8G8B8A8_TYPELESS render target of the given size with an sRGB render-target view, so
// that read-back gives the encoded bytes the screen would show.
struct test_target_t {
    ID3D11Texture2D* texture;
    ID3D11RenderTargetView* view;
};
test_target_t test_target_create(ID3D11Device1* device, u32 width, u32 height);
void test_target_release(test_target_t* target);

// RGBA bytes of a 4-byte-per-pixel texture (any RGBA8 format), copied through a staging
// texture; rows top to bottom as Direct3D stores them. Empty on failure.
struct test_pixels_t {
    u32 width;
    u32 height;
    std::vector<u8> rgba;
    const u8* at(u32 x, u32 y_down) const { return &rgba[(y_down * width + x) * 4]; }
};
test_pixels_t test_read_pixels(ID3D11Device1* device, ID3D11DeviceContext1* context,
                               ID3D11Texture2D* texture);
