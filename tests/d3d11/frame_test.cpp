// Whole frames of the game loop through the real render layer on Wine's device: frame start,
// a black clear, text commands in the default text batch (the atlas from the prefix's
// stand-in fonts), submission, Present, with the frame drawn into a target of the test's own
// and read back.
#include <windows.h>
#include <d3d11_1.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <algorithm>

#include "app/frame.h"
#include "gl/batch.h"
#include "gl/command.h"
#include "gl/d3d11/d3d11.h"
#include "gl/frame.h"
#include "tests/d3d11/d3d11_test_util.h"
#include "tests/d3d11/test_window.h"
#include "text/text.h"

struct Frame : RendererTest {
    gl_batch_t* shapes = nullptr;
    gl_batch_t* text = nullptr;
    test_target_t target = {};
    ID3D11RenderTargetView* back_buffer_view = nullptr;

    Frame() : RendererTest(640, 360) {}
    void SetUp() override
    {
        RendererTest::SetUp();
        if (HasFatalFailure()) return;
        gl_initialize(&window, gl_flag_alpha_blend, &error);
        ASSERT_EQ(error, 0) << test_log;
        static data_t commands = data_arena_create(20971520);  // the program's main list
        gl.commands = commands;
        gl_projection_update(&gl);
        shapes = gl_batch_create(&gl, 1000, 1000, nullptr, nullptr, &error);
        text = gl_text_batch_create(&gl, 10000, 10000, nullptr, nullptr, nullptr, 24, nullptr,
                                    &error);
        ASSERT_EQ(error, 0) << test_log;
        ASSERT_NE(text, nullptr);
        gl_resize_frame_buffer(&gl, &error);
        ASSERT_EQ(error, 0) << test_log;

        // Our own TYPELESS target behind an sRGB view stands in for the swap chain's buffer,
        // which Wine reads back unencoded; the bytes read are then those the screen shows.
        target = test_target_create(window.gl.device, (u32)window.width, (u32)window.height);
        ASSERT_NE(target.view, nullptr);
        back_buffer_view = window.gl.render_target_view;
        window.gl.render_target_view = target.view;
    }
    void TearDown() override
    {
        if (back_buffer_view) window.gl.render_target_view = back_buffer_view;
        test_target_release(&target);
        RendererTest::TearDown();
    }

    // One frame of the game loop whose drawing is the given texts; the frame is read back
    // from our own target, which Present leaves alone.
    struct text_t {
        const char* bytes;
        f32 x, y;
        f32 color[4];
    };
    static const text_t* frame_texts;
    static u32 frame_text_count;
    static gl_batch_t* frame_text_batch;
    static void record_texts(void)
    {
        for (u32 i = 0; i < frame_text_count; i++)
            gl_command_push_text(frame_text_batch, data_from_cstr(frame_texts[i].bytes), frame_texts[i].x,
                                 frame_texts[i].y, 0, frame_texts[i].color);
    }
    test_pixels_t frame(const text_t* texts, u32 count)
    {
        frame_texts = texts;
        frame_text_count = count;
        frame_text_batch = text;
        game_loop_t loop = {&window, &gl, &error, record_texts, nullptr, 0, 0};
        EXPECT_TRUE(game_frame(&loop));
        return test_read_pixels(window.gl.device, window.gl.context, target.texture);
    }
};
const Frame::text_t* Frame::frame_texts;
u32 Frame::frame_text_count;
gl_batch_t* Frame::frame_text_batch;

// A glyph's quad on the frame buffer, y up, as the text geometry places the first glyph of a
// text in font 0 (which keeps its left bearing).
struct box_t {
    i32 left, bottom, right, top;  // right and top exclusive
};
static box_t glyph_box(u32 codepoint, f32 x, f32 y)
{
    const gl_font_t* font = &gl_default_font_atlas->fonts[0];
    const gl_glyph_t& g = font->glyphs[gl_font_find_glyph(font, codepoint)];
    return {(i32)(x + g.left), (i32)(y + g.bottom), (i32)(x + g.right + 0.999f),
            (i32)(y + g.top + 0.999f)};
}

TEST_F(Frame, TextDrawsUprightInItsColourOnTheBlackClear)
{
    const text_t texts[] = {
        {"L", 100, 200, {1, 1, 1, 1}},
        {"L", 300, 120, {1, 0, 1, 1}},
    };
    test_pixels_t pixels = frame(texts, 2);
    ASSERT_EQ(error, 0) << test_log;
    ASSERT_EQ(pixels.width, 640u);
    ASSERT_EQ(test_log.find("[ERROR]"), std::string::npos) << test_log;
    ASSERT_EQ(text->command_count, 2u);
    const gl_command_t* commands = (const gl_command_t*)text->commands.bytes;
    EXPECT_EQ(commands[0].text.glyph_count, 1u);
    EXPECT_EQ(commands[1].text.glyph_count, 1u);

    auto pixel = [&](i32 x, i32 y) { return pixels.at((u32)x, pixels.height - 1 - (u32)y); };
    const box_t white = glyph_box('L', 100, 200);
    const box_t magenta = glyph_box('L', 300, 120);
    auto inside = [](const box_t& b, i32 x, i32 y) {
        return x >= b.left - 1 && x <= b.right && y >= b.bottom - 1 && y <= b.top;
    };

    // Black wherever no glyph lies.
    u32 stray = 0;
    for (i32 y = 0; y < (i32)pixels.height; y++)
        for (i32 x = 0; x < (i32)pixels.width; x++) {
            if (inside(white, x, y) || inside(magenta, x, y)) continue;
            const u8* p = pixel(x, y);
            if (p[0] || p[1] || p[2]) stray++;
        }
    EXPECT_EQ(stray, 0u);

    for (const box_t* b : {&white, &magenta}) {
        bool is_white = b == &white;
        SCOPED_TRACE(is_white ? "white" : "magenta");
        i32 width = b->right - b->left, height = b->top - b->bottom;
        ASSERT_GT(width, 3);
        ASSERT_GT(height, 6);
        u32 brightest = 0, off_colour = 0;
        i32 ink_left = 1 << 30, ink_right = -1, ink_bottom = 1 << 30, ink_top = -1;
        i32 bottom_left = 1 << 30, bottom_right = -1, top_right = -1;
        for (i32 y = b->bottom; y < b->top; y++)
            for (i32 x = b->left; x < b->right; x++) {
                const u8* p = pixel(x, y);
                if (p[0] > brightest) brightest = p[0];
                // White keeps its channels equal; magenta has no green.
                if (is_white ? (abs(p[0] - p[1]) > 1 || abs(p[0] - p[2]) > 1)
                             : (p[1] > 1 || abs(p[0] - p[2]) > 1))
                    off_colour++;
                if (p[0] <= 128) continue;
                ink_left = std::min(ink_left, x);
                ink_right = std::max(ink_right, x);
                ink_bottom = std::min(ink_bottom, y);
                ink_top = std::max(ink_top, y);
                if (y < b->bottom + height / 4) {
                    bottom_left = std::min(bottom_left, x);
                    bottom_right = std::max(bottom_right, x);
                }
                if (y >= b->top - height / 3) top_right = std::max(top_right, x);
            }
        EXPECT_GE(brightest, 250u);
        EXPECT_EQ(off_colour, 0u);
        // The ink fills the glyph's box: the quad is where the layout put it, at full size.
        EXPECT_GE(ink_top - ink_bottom + 1, height * 2 / 3);
        EXPECT_GE(ink_right - ink_left + 1, width / 2);
        // An L: the bar runs along the bottom, the top holds only the stem on the left. Upside
        // down, the wide bar would be at the top; mirrored, the stem would be on the right.
        EXPECT_GE(bottom_right - bottom_left + 1, width / 2);
        EXPECT_GE(top_right, 0);
        EXPECT_LT(top_right, b->left + width / 2);
    }
}

// Texts of several glyphs and lines land on the baselines they were given: y up, so the
// second line is lower on the screen (higher in the read-back rows).
TEST_F(Frame, PoemLinesGoDownTheFrame)
{
    const text_t texts[] = {{"first line\nsecond line", 20, 300, {1, 1, 1, 1}}};
    test_pixels_t pixels = frame(texts, 1);
    ASSERT_EQ(error, 0) << test_log;
    const gl_font_t* font = &gl_default_font_atlas->fonts[0];
    f32 line = (f32)(font->ascent - font->descent + font->line_gap) * font->scale;
    auto ink_in_band = [&](f32 baseline) {
        u32 ink = 0;
        for (i32 y = (i32)baseline; y < (i32)(baseline + line * 0.6f); y++)
            for (u32 x = 0; x < pixels.width; x++)
                if (pixels.at(x, pixels.height - 1 - (u32)y)[0] > 128) ink++;
        return ink;
    };
    EXPECT_GT(ink_in_band(300), 20u);
    EXPECT_GT(ink_in_band(300 - line), 20u);
    EXPECT_EQ(ink_in_band(300 + line), 0u);
}

// F12's read-back on the swap chain's own buffer: captured inside the frame, before Present,
// mapped in later frames without waiting, and read as the screen shows it: the same bytes
// as the frame drawn into our own sRGB target. One capture at a time; a released capture
// makes room for the next.
static u32 capture_result;
static gl_t* capture_gl;
static void capture_frame(void) { capture_result = gl_frame_capture(capture_gl); }

TEST_F(Frame, CaptureReadsTheFrameAsTheScreenShowsItWithoutWaiting)
{
    const text_t texts[] = {{"L", 100, 200, {1, 1, 1, 1}}, {"L", 300, 120, {1, 0, 1, 1}}};
    test_pixels_t expected = frame(texts, 2);
    ASSERT_EQ(expected.width, 640u);

    window.gl.render_target_view = back_buffer_view;
    back_buffer_view = nullptr;
    capture_gl = &gl;
    game_loop_t loop = {&window, &gl, &error, record_texts, capture_frame, 0, 0};
    ASSERT_TRUE(game_frame(&loop));
    ASSERT_EQ(capture_result, 1u) << test_log;
    loop.submitted = nullptr;

    gl_frame_pixels_t pixels = {};
    i32 mapped = 0;
    for (u32 frames = 0; frames < 100 && (mapped = gl_frame_capture_map(&gl, 0, &pixels)) == 0; ++frames)
        ASSERT_TRUE(game_frame(&loop));
    ASSERT_EQ(mapped, 1);
    EXPECT_EQ(gl_frame_capture(&gl), 0u) << "a second capture while one is held";
    ASSERT_EQ(pixels.width, 640u);
    ASSERT_EQ(pixels.height, 360u);
    ASSERT_GE(pixels.pitch, 640u * 4);
    u32 wrong = 0;
    for (u32 y = 0; y < 360; ++y)
        for (u32 x = 0; x < 640; ++x)
            for (u32 c = 0; c < 3; ++c)
                wrong += abs(pixels.encode[pixels.rgba[y * pixels.pitch + x * 4 + c]] - expected.at(x, y)[c]) > 1;
    EXPECT_EQ(wrong, 0u);

    gl_frame_capture_release(&gl);
    loop.submitted = capture_frame;
    ASSERT_TRUE(game_frame(&loop));
    EXPECT_EQ(capture_result, 1u);
    EXPECT_EQ(gl_frame_capture_map(&gl, 1, &pixels), 1);
    gl_frame_capture_release(&gl);
    EXPECT_EQ(gl_frame_capture_map(&gl, 1, &pixels), -1) << "a map with nothing captured";
}
