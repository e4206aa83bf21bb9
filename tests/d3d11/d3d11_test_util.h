// Helpers of the renderer's real-device tests: a log sink that keeps every message, and pixel
// read-back through a staging copy.
#pragma once
#include <d3d11_1.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "base/errors.h"
#include "gl/gl.h"
#include "window/window.h"

// Starts capturing every log message (log_set_echo) into test_log, emptied here.
void test_log_capture();
extern std::string test_log;

// The logged text of an error code, as the tests expect to read it.
std::string test_error_message(error_id id);

// The renderer on a window of its own: the log captured, a hidden window of the given client
// size and a zeroed render layer pointing at it. The device is left to each test or fixture;
// teardown shuts the layer down (safe when it never started) and closes the window.
struct RendererTest : ::testing::Test {
    window_t window;
    gl_t gl;
    i32 error = 0;

    RendererTest(i32 width, i32 height) : width(width), height(height) {}
    void SetUp() override;
    void TearDown() override;

private:
    i32 width, height;
};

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
