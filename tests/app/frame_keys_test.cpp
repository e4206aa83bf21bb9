// Taps and keys through the whole frame, with the game on the recorder, a fed clock and a
// scripted window: a click whose press and release arrive in one frame writes the hovered word
// once, an Escape stroke inside one frame toggles once, a held Escape with auto-repeat toggles
// once, and the frame after a click leaves the poem in its file, or, when it cannot, a notice
// at the bottom left until a save succeeds.
#include "app/frame.h"
#include "app/game.h"
#include "app/keep.h"
#include "base/file.h"
#include "game_fixture.h"
#include "text/text.h"
#include "gl/batch.h"
#include "common/test_fonts.h"
#include "scripted_window.h"
#include "recorder.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <thread>
#include <sstream>
#include <string>

#include <stb_image.h>  // the decoder: tests/common/stb_image.cpp

static u8 script_bytes[16][256];  // key bytes the script sets at pump k (0: nothing)
static i32 script_mouse[2];
static u32 script_base;  // script_bytes[k] is for pump script_base + k

struct FrameKeys : ::testing::Test {
    gl_fixture_t fixture;
    game_loop_t loop;
    window_t* window = &fixture.window;
    std::string folder = "frame_keys_test_poems";

    void SetUp() override
    {
        ASSERT_TRUE(game_fixture_start(&fixture, 1));
        scripted_window_reset();
        memset(script_bytes, 0, sizeof(script_bytes));
        script_base = 0;
        window->running = 1;
        script_mouse[0] = script_mouse[1] = -1;
        loop = game_loop_t{window, &fixture.gl, &fixture.error, nullptr, nullptr, 0, 0};
        // "quen" alone, still and long-lived, at (600, 300); the other title words far away.
        word_slots_t* w = &game.word_slots;
        for (u32 s = 0; s < 3; ++s) {
            f32 x = s == 0 ? 600.0f : -10000.0f;
            w->word[s] = s + 1;
            w->position[s] = w->drift_from[s] = w->drift_to[s] = word_point_t{x, 300.0f};
            w->drift[s] = word_drift_t{0.0f, 2.75f};
            w->life[s] = word_life_t{2.0f, 100.0f};
        }
        std::filesystem::remove_all(folder);
        keep = keep_t{};
        poem_file_start(&keep.file, data_from_cstr(folder.c_str()), os_local_time_t{2026, 5, 4, 3, 2, 1});
        scripted_window.script = [](window_t* win, u32 pump) {
            win->mouse_x = script_mouse[0];
            win->mouse_y = script_mouse[1];
            if (pump < script_base || pump - script_base >= 16) return;
            for (u32 k = 0; k < 256; ++k)
                if (script_bytes[pump - script_base][k]) win->keys[k] = script_bytes[pump - script_base][k];
        };
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    void frames(u32 n)
    {
        for (u32 i = 0; i < n; ++i) ASSERT_TRUE(game_frame(&loop));
    }
    std::string poem() { return std::string((const char*)game.poem.bytes, game.poem.used); }
    std::string file()
    {
        std::ifstream in(folder + os_path_separator + "2026-05-04 03-02-01.txt", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(FrameKeys, TapWritesTheHoveredWordOnceAndTheFrameSavesIt)
{
    script_mouse[0] = 610;
    script_mouse[1] = 305;
    frames(2);
    EXPECT_EQ(poem(), "");
    EXPECT_FALSE(std::filesystem::exists(folder)) << "no word, no file";

    script_bytes[2][window_key_mouse_left] = 8;  // pressed and released within the frame
    frames(5);
    EXPECT_EQ(poem(), "quen ");
    EXPECT_EQ(file(), "quen ");

    script_bytes[7][window_key_mouse_left] = 12;  // released, pressed, released
    script_bytes[8][window_key_mouse_left] = 4;   // a release alone is no click
    frames(3);
    EXPECT_EQ(poem(), "quen quen ");
    EXPECT_EQ(file(), "quen quen ");
}

TEST_F(FrameKeys, EscapeStrokeInsideOneFrameTogglesOnce)
{
    script_bytes[1][window_key_escape] = 8;
    frames(4);
    EXPECT_EQ(scripted_window.toggle_count, 1u);
}

TEST_F(FrameKeys, HeldEscapeWithAutoRepeatTogglesOnce)
{
    script_bytes[1][window_key_escape] = 1 | 4;              // pressed
    for (u32 p = 2; p < 8; ++p) script_bytes[p][window_key_escape] = 1 | 2;  // repeats
    script_bytes[8][window_key_escape] = 4;                  // released
    frames(10);
    EXPECT_EQ(scripted_window.toggle_count, 1u);
}

// The picture in `name` holds the recorder's frame: red x, green y, blue x ^ y.
static void expect_picture_of_the_frame(const std::string& name, const window_t* window)
{
    i32 error = 0;
    data_t png = file_read_all(data_from_cstr(name.c_str()), 0, &error);
    ASSERT_EQ(error, 0) << name;
    int w = 0, h = 0, channels = 0;
    u8* pixels = stbi_load_from_memory(png.bytes, (int)png.used, &w, &h, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(w, window->width);
    ASSERT_EQ(h, window->height);
    u32 wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const u8* p = pixels + ((size_t)y * w + x) * 3;
            wrong += p[0] != (u8)x || p[1] != (u8)y || p[2] != (u8)(x ^ y);
        }
    EXPECT_EQ(wrong, 0u);
    stbi_image_free(pixels);
}

// F12 has the device copy the frame; later frames ask for the copy without waiting, hand it to
// the picture's writer once it is done and release it once the writer has read it: no frame
// waits for the device or the writer. The picture holds the frame read back, its memory is
// given back once it is written, and a picture that cannot be made logs one warning while the
// game goes on.
TEST_F(FrameKeys, F12WritesTheFrameOffTheFrameAndGivesItsMemoryBack)
{
    recorder.capture_frames = 1;
    recorder.capture_busy_maps = 3;  // the device is still copying for three frames
    script_bytes[1][window_key_f12] = 8;  // a tapped F12
    frames(2);
    EXPECT_EQ(recorder_count(rk_frame_capture), 1u);
    frames(2);
    EXPECT_TRUE(keep.picture.captured);
    EXPECT_EQ(keep.picture.thread, nullptr) << "handed to the writer before the copy was done";
    // The writer rests between its bursts and shares the machine: wait for it with a bound
    // for a hang only.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (keep_picture_busy() && std::chrono::steady_clock::now() < give_up) {
        frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(keep_picture_busy());
    EXPECT_EQ(recorder_count(rk_frame_capture_release), 1u);
    const recorder_call_t* maps[64];
    u32 map_count = recorder_find(rk_frame_capture_map, maps, 64);
    EXPECT_GE(map_count, 4u);
    for (u32 i = 0; i < map_count && i < 64; ++i) EXPECT_EQ(maps[i]->u[0], 0u) << "a frame waited for the device";
    EXPECT_EQ(keep.pictures, 1u);
    EXPECT_EQ(keep.picture.memory.bytes, nullptr) << "the picture's memory is kept after it was written";
    expect_picture_of_the_frame(folder + "/2026-05-04 03-02-01 1.png", window);

    // The picture cannot be made (a file holds the folder's place): one warning, and the next
    // frames run on.
    std::filesystem::remove_all(folder);
    std::ofstream(folder) << "x";
    recorder_clear_calls();
    script_base = scripted_window.pump_count;
    script_bytes[1][window_key_f12] = 1 | 4;
    frames(3);
    keep_finish(&fixture.gl);
    EXPECT_EQ(keep.pictures, 1u);
    EXPECT_EQ(recorder_log_count("[WARNING] Could not save the picture to"), 1u) << recorder_log();
    std::filesystem::remove(folder);
}

// A device lost while its copy of the frame is on its way takes the copy with it: released,
// one warning, no empty picture left behind, and the next F12 works again.
TEST_F(FrameKeys, F12CopyGoesWithALostDevice)
{
    recorder.capture_frames = 1;
    recorder.capture_busy_maps = 1000;
    script_bytes[1][window_key_f12] = 8;
    frames(3);
    ASSERT_TRUE(keep.picture.captured);
    recorder.device_removed = 1;
    recorder_fail(rk_present, 1);
    EXPECT_FALSE(game_frame(&loop));
    EXPECT_FALSE(keep_picture_busy());
    EXPECT_EQ(recorder_count(rk_frame_capture_release), 1u);
    EXPECT_EQ(recorder_log_count("[WARNING] keep_picture The frame could not be read back for a picture."), 1u)
        << recorder_log();
    EXPECT_FALSE(std::filesystem::exists(folder + "/2026-05-04 03-02-01 1.png"));
}

// A device lost after the writer took the copy: the copy is released once the writer has read
// it (a released copy is scribbled over, so an early release would spoil the picture), and the
// picture is written whole.
TEST_F(FrameKeys, F12PictureOutlivesADeviceLostWhileItIsWritten)
{
    recorder.capture_frames = 1;
    script_bytes[1][window_key_f12] = 8;
    frames(3);
    ASSERT_NE(keep.picture.thread, nullptr) << "not yet with the writer";
    recorder.device_removed = 1;
    recorder_fail(rk_present, 1);
    EXPECT_FALSE(game_frame(&loop));
    EXPECT_FALSE(keep.picture.captured);
    EXPECT_EQ(recorder_count(rk_frame_capture_release), 1u);
    keep_finish(&fixture.gl);
    EXPECT_EQ(keep.pictures, 1u);
    EXPECT_EQ(recorder_log_count("keep_picture"), 0u) << recorder_log();
    expect_picture_of_the_frame(folder + "/2026-05-04 03-02-01 1.png", window);
}

TEST_F(FrameKeys, CtrlCCopiesOnlyAPoem)
{
    script_bytes[1][window_key_left_control] = 8;  // a quick Ctrl+C: both inside one frame
    script_bytes[1][window_key_c] = 8;
    frames(2);
    EXPECT_EQ(scripted_window.clipboard_count, 0u) << "an empty poem copies nothing";
    poem_append(1);
    script_bytes[3][window_key_c] = 1 | 4;  // C without Ctrl: nothing
    script_bytes[4][window_key_control] = 1;
    script_bytes[4][window_key_c] = 1 | 4;
    frames(3);
    EXPECT_EQ(scripted_window.clipboard_count, 1u);
    // Ctrl still held, C released, then pressed and released again inside one frame: a copy.
    script_bytes[6][window_key_c] = 4;
    script_bytes[8][window_key_c] = 8;
    frames(4);
    EXPECT_EQ(scripted_window.clipboard_count, 2u);
}

// The copy test on the frame's key bytes (bit 0 down, transitions in steps of 4): C must go down
// in the frame, whether it is still down or was let go within it; Ctrl must be down or have
// gone down in the frame, either one or the side-less code.
TEST(KeepKeys, CopyWhenCGoesDownWithCtrlHeldOrTapped)
{
    struct {
        u8 control_code, control, c;
        bool copies;
    } cases[] = {
        {window_key_left_control, 1, 1 | 4, true},   // held Ctrl, C pressed
        {window_key_left_control, 1, 8, true},       // held Ctrl, C pressed and released
        {window_key_right_control, 1, 12, true},     // released, pressed and released
        {window_key_control, 8, 8, true},            // both tapped inside the frame
        {window_key_right_control, 1 | 4, 8, true},  // Ctrl pressed in the frame too
        {window_key_left_control, 1, 4, false},      // C only let go
        {window_key_left_control, 1, 1 | 2, false},  // C auto-repeating, no new press
        {window_key_left_control, 1, 1, false},      // C held from an earlier frame
        {window_key_left_control, 4, 8, false},      // Ctrl only let go
        {window_key_left_control, 0, 8, false},      // no Ctrl
    };
    for (auto& c : cases) {
        window_t* window = new window_t();
        window->keys[c.control_code] = c.control;
        window->keys[window_key_c] = c.c;
        EXPECT_EQ(keep_copy_pressed(window), c.copies)
            << "Ctrl code " << (u32)c.control_code << " byte " << (u32)c.control << ", C byte " << (u32)c.c;
        delete window;
    }
}

// The poem's folder cannot be made (a file holds its name): the next frames draw one dim line
// at the bottom left naming the folder and the reason, over nothing else's place, until the
// click after the way is cleared saves the poem.
TEST_F(FrameKeys, NoticeShowsWhileThePoemCannotBeSavedAndGoesAfterAGoodSave)
{
    { std::ofstream(folder) << "in the way"; }
    script_mouse[0] = 610;
    script_mouse[1] = 305;
    script_bytes[1][window_key_mouse_left] = 8;
    frames(3);
    ASSERT_EQ(poem(), "quen ");

    // The last text command of the frame is the notice; the game's own come first, unmoved.
    auto last_text = [&]() { return ((gl_command_t*)game.text_batch->commands.bytes)[game.text_batch->command_count - 1]; };
    ASSERT_EQ(game.text_batch->command_count, 5u) << "three title words, the poem and the notice";
    gl_command_t notice = last_text();
    std::string line((const char*)notice.text.text.bytes, notice.text.text.used);
    std::string head = "Could not save the poem to " + folder + ": ";
    EXPECT_EQ(line.rfind(head, 0), 0u) << line;
    EXPECT_GT(line.size(), head.size() + 1) << "no reason given: " << line;
    EXPECT_EQ(line.back(), '.');
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const gl_font_t* font = game.text_batch->atlas->fonts;
    EXPECT_EQ(notice.text.x, 10.0f);
    EXPECT_EQ(notice.text.y, 10.0f + (f32)(-font->descent) * font->scale);
    EXPECT_LT(notice.text.color[0], 0.5f) << "dim, not the poem's white";
    EXPECT_EQ(notice.text.color[0], notice.text.color[2]);
    gl_command_t poem_command = ((gl_command_t*)game.text_batch->commands.bytes)[3];
    EXPECT_EQ(std::string((const char*)poem_command.text.text.bytes, poem_command.text.text.used), "quen ");
    EXPECT_EQ(poem_command.text.x, 10.0f) << "the poem stays where it was";

    std::filesystem::remove(folder);
    frames(2);
    EXPECT_EQ(game.text_batch->command_count, 5u) << "the notice stays until a save succeeds";
    script_bytes[6][window_key_mouse_left] = 8;
    frames(3);
    EXPECT_EQ(file(), "quen quen ");
    EXPECT_EQ(game.text_batch->command_count, 4u) << "a good save takes the notice away";
}

// The notice changes to name another folder while the window is narrow: the new text is laid
// out whole, every character of it drawn (the earlier text's line breaks do not cut it).
TEST_F(FrameKeys, ANoticeThatChangesIsWrappedAfresh)
{
    const std::string other = "frame_keys_test_the_other_place_for_poems";
    const data_t places[] = {data_from_cstr(folder.c_str()), data_from_cstr(other.c_str())};
    keep = keep_t{};
    poem_file_start_places(&keep.file, places, 2, os_local_time_t{2026, 5, 4, 3, 2, 1});
    { std::ofstream(folder) << "in the way"; }
    { std::ofstream(other) << "in the way"; }
    script_mouse[0] = 610;
    script_mouse[1] = 305;
    script_bytes[1][window_key_mouse_left] = 8;
    frames(3);
    ASSERT_GT(keep.notice_length, 0u);
    window->width = 300;
    window->resized = 1;
    auto bare = [](std::string s) {
        s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\n'; }), s.end());
        return s;
    };
    auto drawn = [&]() {
        const gl_command_t& c = ((gl_command_t*)game.text_batch->commands.bytes)[game.text_batch->command_count - 1];
        return std::string((const char*)c.text.text.bytes, c.text.text.used);
    };
    for (u32 place : {0u, 1u, 0u}) {
        keep.file.failed_place = place;
        frames(2);  // the frame draws the notice that the save after the last frame made
        std::string notice((const char*)keep.notice, keep.notice_length);
        ASSERT_NE(notice.find(place ? other : folder), std::string::npos) << notice;
        EXPECT_NE(drawn().find('\n'), std::string::npos) << "wrapped: " << drawn();
        EXPECT_EQ(bare(drawn()), bare(notice)) << "drawn: " << drawn();
    }
    std::filesystem::remove(other);
}

#ifdef QUEN_TEST_CJK_FONT
// A notice naming a folder in other scripts (a Polish and a Japanese user name): the frame
// before it is drawn adds its characters to the atlas, the Polish letter from the game's font
// and the Japanese ones lent by the East Asian font, so that every character of it is drawn;
// later frames with the same notice make no new atlas.
TEST_F(FrameKeys, NoticeInOtherScriptsIsDrawnWhole)
{
    const data_t lenders[] = {DATA_LITERAL("/nonexistent/msgothic.ttc"), DATA_LITERAL(TEST_CJK_PATH)};
    gl_default_font_lenders_use(lenders, 2);
    std::filesystem::remove_all(folder);
    folder = "frame_keys_test_\xC5\x81ukasz_\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E";  // Łukasz_山田太郎
    // The name as UTF-8 on every system (the narrow name would go through the code page).
    std::filesystem::path in_the_way((const char8_t*)folder.c_str());
    std::filesystem::remove_all(in_the_way);
    { std::ofstream(in_the_way) << "in the way"; }
    keep = keep_t{};
    poem_file_start(&keep.file, data_from_cstr(folder.c_str()), os_local_time_t{2026, 5, 4, 3, 2, 1});
    script_mouse[0] = 610;
    script_mouse[1] = 305;
    script_bytes[1][window_key_mouse_left] = 8;
    frames(3);
    ASSERT_GT(keep.notice_length, 0u);
    const gl_font_atlas_t* atlas = game.text_batch->atlas;
    ASSERT_EQ(atlas, gl_default_font_atlas);
    const u8* p = keep.notice;
    const u8* end = keep.notice + keep.notice_length;
    u32 checked = 0;
    while (p < end) {
        u32 c = 0;
        u8 length = 0;
        i32 status = 0;
        gl_utf8_decode(p, end, &c, &length, &status);
        ASSERT_EQ(status, 0);
        EXPECT_TRUE(gl_font_draws(&atlas->fonts[0], c)) << "U+" << std::hex << c;
        checked += c > 0x7F;
        p += length;
    }
    EXPECT_GE(checked, 5u);
    EXPECT_EQ(gl_default_font_texture.width, atlas->width) << "the texture is the wider atlas's";
    frames(3);
    EXPECT_EQ(game.text_batch->atlas, atlas) << "the same notice makes no new atlas";

    // A texture refused (not for a lost device): the new character keeps the replacement mark
    // and is not tried again frame after frame.
    static const char greek[] = "Could not save the poem to \xCE\xA9: no.";  // Ω
    memcpy(keep.notice, greek, sizeof(greek) - 1);
    keep.notice_length = sizeof(greek) - 1;
    u32 textures = recorder_count(rk_texture_create);
    recorder_fail(rk_texture_create, 1);
    frames(4);
    EXPECT_EQ(recorder_count(rk_texture_create), textures + 1);
    EXPECT_EQ(game.text_batch->atlas, atlas) << "the atlas in use stays";
    EXPECT_FALSE(gl_font_draws(&atlas->fonts[0], 0x03A9));
    EXPECT_TRUE(gl_default_font_atlas_lacks(0x03A9));
    keep.notice_length = 0;
    std::filesystem::remove(in_the_way);
    folder = "frame_keys_test_poems";  // for the cleaning up
}
#endif
