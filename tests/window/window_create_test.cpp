// The real window under Wine: creation, placement, the fullscreen toggle, closing and the
// creation failures. Geometry is checked against what the system reports for the client area
// (Wine draws no frame without a window manager, so only client rectangles are meaningful).
#include <string.h>
#include "base/file.h"
#include "window_test.h"

namespace {

struct WindowCreate : testing::Test {
    window_t window = {};
    window_t other = {};

    void SetUp() override
    {
        window_test_log().clear();
        log_set_echo(window_test_echo);
        text_conversion_error = 0;
    }
    void TearDown() override
    {
        window_destroy(&other);
        window_destroy(&window);
        log_set_echo(nullptr);
        text_conversion_error = 0;
    }
    i32 create(window_t* w, const char* title, i32 width, i32 height, i32 x, i32 y, u32 options)
    {
        i32 error = 0;
        window_create(w, data_from_cstr(title), width, height, x, y, options, &error);
        return error;
    }
    // Moves the window on the screen (y down), keeping its size.
    void move_by(i32 dx, i32 dy)
    {
        RECT outer;
        GetWindowRect(window.handle, &outer);
        SetWindowPos(window.handle, nullptr, outer.left + dx, outer.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    std::wstring title() const
    {
        wchar_t text[2048] = {};
        GetWindowTextW(window.handle, text, 2048);
        return text;
    }
};

// The whole window, caption and borders included, on the 1920 x 1080 screen.
void expect_outer_on_screen(HWND handle)
{
    RECT outer;
    ASSERT_TRUE(GetWindowRect(handle, &outer));
    EXPECT_GE(outer.left, 0);
    EXPECT_GE(outer.top, 0);
    EXPECT_LE(outer.right, 1920);
    EXPECT_LE(outer.bottom, 1080);
}

void expect_screen_client(window_t* w, LONG left, LONG top, LONG right, LONG bottom)
{
    RECT r = window_test_client_on_screen(w);
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.top, top);
    EXPECT_EQ(r.right, right);
    EXPECT_EQ(r.bottom, bottom);
}

TEST_F(WindowCreate, TheProgramsCallCoversTheMonitor)
{
    WINDOW_TEST_NEEDS_1920_BY_1080();
    ASSERT_EQ(create(&window, "Quenmira", 1280, 720, window_centered, window_centered, window_fullscreen), 0);
    ASSERT_NE(window.handle, nullptr);
    EXPECT_EQ(window.running, 1u);
    EXPECT_EQ(window.close_requested, 0u);
    EXPECT_EQ(window.fullscreen, 1u);
    EXPECT_EQ(window.maximized, 0u);
    EXPECT_EQ(window.width, 1920);
    EXPECT_EQ(window.height, 1080);
    EXPECT_EQ(window.client_x, 0);
    EXPECT_EQ(window.client_y, 0);
    EXPECT_EQ(window.windowed_x, 320);
    EXPECT_EQ(window.windowed_y, 180);
    EXPECT_EQ(window.windowed_width, 1280);
    EXPECT_EQ(window.windowed_height, 720);
    EXPECT_EQ(window.resized, 2u);  // makes the first frame create the frame buffer
    EXPECT_EQ(window.focused, 1u);
    EXPECT_TRUE(IsWindowVisible(window.handle));
    expect_screen_client(&window, 0, 0, 1920, 1080);
    RECT outer;
    GetWindowRect(window.handle, &outer);
    EXPECT_TRUE(outer.left == 0 && outer.top == 0 && outer.right == 1920 && outer.bottom == 1080);

    EXPECT_EQ(title(), L"Quenmira");
    wchar_t class_name[64] = {};
    GetClassNameW(window.handle, class_name, 64);
    EXPECT_STREQ(class_name, L"simple_window");
    EXPECT_EQ(GetClassLongPtrW(window.handle, GCL_STYLE), (ULONG_PTR)(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS));
    EXPECT_EQ(GetClassLongPtrW(window.handle, GCL_CBWNDEXTRA), (ULONG_PTR)8);
    EXPECT_EQ(GetWindowLongPtrW(window.handle, 0), (LONG_PTR)&window);
    EXPECT_EQ(GetWindowLongW(window.handle, GWL_STYLE) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(GetWindowLongW(window.handle, GWL_EXSTYLE) & ~WS_EX_WINDOWEDGE, 0);

    EXPECT_EQ(window.instance, GetModuleHandleW(nullptr));
    EXPECT_EQ(window.cursor_arrow, LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));
    EXPECT_EQ(window.cursor_hand, LoadCursorW(nullptr, MAKEINTRESOURCEW(32649)));
    EXPECT_EQ(window.cursor_ibeam, LoadCursorW(nullptr, MAKEINTRESOURCEW(32513)));
    EXPECT_EQ(window.cursor_size_ns, LoadCursorW(nullptr, MAKEINTRESOURCEW(32645)));
    EXPECT_EQ(window.cursor_size_we, LoadCursorW(nullptr, MAKEINTRESOURCEW(32644)));
    EXPECT_EQ(window.double_click_time, GetDoubleClickTime());
    EXPECT_EQ(window.caret_blink_time, GetCaretBlinkTime());
    EXPECT_EQ(window.double_click_width, GetSystemMetrics(SM_CXDOUBLECLK));
    EXPECT_EQ(window.double_click_height, GetSystemMetrics(SM_CYDOUBLECLK));
    UINT lines = 0;
    SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    EXPECT_EQ(window.wheel_scroll_lines, lines);

    RAWINPUTDEVICE devices[4];
    UINT count = 4;
    ASSERT_EQ(GetRegisteredRawInputDevices(devices, &count, sizeof(RAWINPUTDEVICE)), 1u);
    EXPECT_EQ(devices[0].usUsagePage, 1);
    EXPECT_EQ(devices[0].usUsage, 6);
    EXPECT_EQ(window_test_log(), "");

    // The frames that follow keep the shape; the resize flag ages out.
    window_test_frames(&window, 3);
    EXPECT_EQ(window.width, 1920);
    EXPECT_EQ(window.height, 1080);
    EXPECT_EQ(window.resized, 0u);
}

TEST_F(WindowCreate, ToggleLeavesFullscreenForTheWindowedRectangleAndComesBack)
{
    WINDOW_TEST_NEEDS_1920_BY_1080();
    ASSERT_EQ(create(&window, "Quenmira", 1280, 720, window_centered, window_centered, window_fullscreen), 0);
    window_test_frames(&window, 3);

    window_toggle_fullscreen(&window);
    EXPECT_EQ(window.fullscreen, 0u);
    EXPECT_EQ(window.resized, 2u);
    window_test_frames(&window, 3);  // nothing the system does afterwards moves it
    EXPECT_EQ(window.width, 1280);
    EXPECT_EQ(window.height, 720);
    EXPECT_EQ(window.client_x, 320);
    EXPECT_EQ(window.client_y, 180);
    expect_screen_client(&window, 320, 180, 1600, 900);
    EXPECT_EQ(window.maximized, 0u);

    window_toggle_fullscreen(&window);
    EXPECT_EQ(window.fullscreen, 1u);
    EXPECT_EQ(window.resized, 2u);
    window_test_frames(&window, 3);
    EXPECT_EQ(window.width, 1920);
    EXPECT_EQ(window.height, 1080);
    EXPECT_EQ(window.client_x, 0);
    EXPECT_EQ(window.client_y, 0);
    expect_screen_client(&window, 0, 0, 1920, 1080);
    EXPECT_EQ(window.windowed_x, 320);
    EXPECT_EQ(window.windowed_y, 180);
    EXPECT_EQ(window.windowed_width, 1280);
    EXPECT_EQ(window.windowed_height, 720);
}

TEST_F(WindowCreate, AMovedWindowIsWhereTheToggleSavesIt)
{
    WINDOW_TEST_NEEDS_1920_BY_1080();
    ASSERT_EQ(create(&window, "Quenmira", 1280, 720, window_centered, window_centered, 0), 0);
    window_test_frames(&window, 3);
    EXPECT_EQ(window.resized, 0u);

    // 50 right and 50 down: y is up, so client_y drops. A pure move counts as a resize.
    move_by(50, 50);
    EXPECT_EQ(window.client_x, 370);
    EXPECT_EQ(window.client_y, 130);
    EXPECT_EQ(window.resized, 2u);
    window_handle_messages(&window, 0);
    EXPECT_EQ(window.resized, 1u);
    window_handle_messages(&window, 0);
    EXPECT_EQ(window.resized, 0u);

    window_toggle_fullscreen(&window);
    EXPECT_EQ(window.windowed_x, 370);
    EXPECT_EQ(window.windowed_y, 130);
    window_toggle_fullscreen(&window);
    window_test_frames(&window, 3);
    expect_screen_client(&window, 370, 230, 1650, 950);
}

// Escape cannot reach a minimised window, but a toggle can come while it is minimised: the
// windowed rectangle is then the last normal one (the placement's), never the empty client
// area parked off screen, and leaving fullscreen brings the framed window back there.
TEST_F(WindowCreate, ToggleWhileMinimisedKeepsTheLastNormalRectangle)
{
    WINDOW_TEST_NEEDS_1920_BY_1080();
    ASSERT_EQ(create(&window, "Quenmira", 1280, 720, window_centered, window_centered, 0), 0);
    window_test_frames(&window, 3);
    move_by(50, 50);
    ShowWindow(window.handle, SW_MINIMIZE);
    window_test_frames(&window, 3);
    ASSERT_TRUE(IsIconic(window.handle));
    EXPECT_TRUE(window.width <= 0 || window.height <= 0) << window.width << " x " << window.height;

    window_toggle_fullscreen(&window);
    window_test_frames(&window, 3);
    EXPECT_EQ(window.fullscreen, 1u);
    EXPECT_EQ(window.windowed_x, 370);
    EXPECT_EQ(window.windowed_y, 130);
    EXPECT_EQ(window.windowed_width, 1280);
    EXPECT_EQ(window.windowed_height, 720);
    EXPECT_EQ(window.maximized, 0u);
    expect_screen_client(&window, 0, 0, 1920, 1080);

    window_toggle_fullscreen(&window);
    window_test_frames(&window, 3);
    expect_screen_client(&window, 370, 230, 1650, 950);
}

// Without a window manager Wine's X11 driver later restores a maximised window by itself (it
// finds no maximised state on the X window), so the maximised shapes are checked right after
// the calls that make them, with no pump in between.
TEST_F(WindowCreate, MaximisedRoundTripRestoresToTheSavedRectangle)
{
    WINDOW_TEST_NEEDS_1920_BY_1080();
    ASSERT_EQ(create(&window, "Quenmira", 1280, 720, window_centered, window_centered, 0), 0);
    EXPECT_EQ(window.fullscreen, 0u);
    expect_screen_client(&window, 320, 180, 1600, 900);

    // The user moves the window, then maximises it: the move is not what restoring gives back.
    RECT outer;
    GetWindowRect(window.handle, &outer);
    SetWindowPos(window.handle, nullptr, outer.left - 100, outer.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(window.client_x, 220);
    ShowWindow(window.handle, SW_MAXIMIZE);
    ASSERT_TRUE(IsZoomed(window.handle));
    RECT client;
    GetClientRect(window.handle, &client);
    i32 maximised_width = client.right, maximised_height = client.bottom;
    EXPECT_EQ(window.width, maximised_width);
    EXPECT_EQ(window.height, maximised_height);

    window_toggle_fullscreen(&window);
    EXPECT_EQ(window.fullscreen, 1u);
    EXPECT_EQ(window.maximized, 1u);
    EXPECT_FALSE(IsZoomed(window.handle));
    EXPECT_EQ(window.width, 1920);
    EXPECT_EQ(window.height, 1080);
    expect_screen_client(&window, 0, 0, 1920, 1080);
    EXPECT_EQ(window.windowed_x, 320);  // the maximised size is not saved
    EXPECT_EQ(window.windowed_y, 180);
    EXPECT_EQ(window.windowed_width, 1280);
    EXPECT_EQ(window.windowed_height, 720);

    window_toggle_fullscreen(&window);
    EXPECT_EQ(window.fullscreen, 0u);
    EXPECT_TRUE(IsZoomed(window.handle));
    EXPECT_EQ(window.width, maximised_width);
    EXPECT_EQ(window.height, maximised_height);

    ShowWindow(window.handle, SW_RESTORE);
    EXPECT_FALSE(IsZoomed(window.handle));
    EXPECT_EQ(window.width, 1280);
    EXPECT_EQ(window.height, 720);
    EXPECT_EQ(window.client_x, 320);
    EXPECT_EQ(window.client_y, 180);
    expect_screen_client(&window, 320, 180, 1600, 900);

    // From the normal window the toggle saves the current rectangle and forgets the maximising.
    window_toggle_fullscreen(&window);
    EXPECT_EQ(window.maximized, 0u);
    window_toggle_fullscreen(&window);
    EXPECT_FALSE(IsZoomed(window.handle));
    expect_screen_client(&window, 320, 180, 1600, 900);
}

TEST_F(WindowCreate, Placements)
{
    WINDOW_TEST_NEEDS_1920_BY_1080();
    // At (0, 0) the client's bottom-left corner would be the monitor's, the frame outside it:
    // the window moves in until its frame is on the screen too.
    ASSERT_EQ(create(&window, "corner", 640, 480, 0, 0, 0), 0);
    const window_rect_t f = window_frame_for_dpi(window.dpi);
    ASSERT_LT(f.top, 0) << "no caption to keep on screen";
    EXPECT_EQ(window.client_x, -f.left);
    EXPECT_EQ(window.client_y, f.bottom);
    expect_screen_client(&window, -f.left, 1080 - f.bottom - 480, 640 - f.left, 1080 - f.bottom);
    window_destroy(&window);

    // Maximised and fullscreen together: fullscreen, and leaving it gives a normal window.
    ASSERT_EQ(create(&window, "both", 1280, 720, window_centered, window_centered,
                     window_fullscreen | window_maximized), 0);
    EXPECT_EQ(window.fullscreen, 1u);
    expect_screen_client(&window, 0, 0, 1920, 1080);
    window_toggle_fullscreen(&window);
    EXPECT_FALSE(IsZoomed(window.handle));
    expect_screen_client(&window, 320, 180, 1600, 900);
    window_destroy(&window);

    // Maximised alone: shown maximised; `maximized` only describes fullscreen's memory.
    ASSERT_EQ(create(&window, "maximised", 1280, 720, window_centered, window_centered, window_maximized), 0);
    EXPECT_TRUE(IsZoomed(window.handle));
    EXPECT_EQ(window.fullscreen, 0u);
    EXPECT_EQ(window.maximized, 0u);
    EXPECT_EQ(window.windowed_x, 320);
    window_destroy(&window);

    // Larger than the monitor: the framed window, frame included, is made as large as the
    // screen and no larger; kept so while fullscreen, and so it comes back.
    ASSERT_EQ(create(&window, "large", 2000, 1200, window_centered, window_centered, window_fullscreen), 0);
    EXPECT_EQ(window.windowed_x, -f.left);
    EXPECT_EQ(window.windowed_y, f.bottom);
    EXPECT_EQ(window.windowed_width, 1920 - (f.right - f.left));
    EXPECT_EQ(window.windowed_height, 1080 - (f.bottom - f.top));
    window_toggle_fullscreen(&window);
    window_test_frames(&window, 3);
    expect_screen_client(&window, -f.left, -f.top, 1920 - f.right, 1080 - f.bottom);
    expect_outer_on_screen(window.handle);
    // Only one axis too large: the other is still centred.
    window_destroy(&window);
    ASSERT_EQ(create(&window, "wide", 2000, 600, window_centered, window_centered, window_fullscreen), 0);
    EXPECT_EQ(window.windowed_x, -f.left);
    EXPECT_EQ(window.windowed_y, 240);
}

TEST_F(WindowCreate, Titles)
{
    ASSERT_EQ(create(&window, "Gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x98\x80", 320, 200, 10, 10, 0), 0);
    EXPECT_EQ(title(), L"Gr\u00fc\u00dfe \U0001F600");
    window_destroy(&window);

    // A title longer than 1023 UTF-16 units is cut; the conversion reports into its own code.
    std::string long_title(1500, 'a');
    ASSERT_EQ(create(&window, long_title.c_str(), 320, 200, 10, 10, 0), 0);
    EXPECT_EQ(GetWindowTextLengthW(window.handle), 1023);
    EXPECT_EQ(text_conversion_error, utf_error_destination_full);
    window_destroy(&window);

    // With the conversion code already set the window still comes, with an empty title.
    ASSERT_EQ(create(&window, "Quenmira", 320, 200, 10, 10, 0), 0);
    ASSERT_NE(window.handle, nullptr);
    EXPECT_EQ(title(), L"");
}

TEST_F(WindowCreate, ASecondWindowFailsWithCode2WhileTheFirstLives)
{
    ASSERT_EQ(create(&window, "Quenmira", 640, 480, 10, 10, 0), 0);
    memset(&other, 0x5a, sizeof(other));
    EXPECT_EQ(create(&other, "second", 640, 480, 10, 10, 0), window_error_register_class);
    EXPECT_EQ(window_test_log(), window_test_message(error_window_register_class));
    // Zeroed, with the module, cursors and settings, and no window.
    EXPECT_EQ(other.handle, nullptr);
    EXPECT_EQ(other.running, 0u);
    EXPECT_EQ(other.width, 0);
    EXPECT_EQ(other.gl.device, nullptr);
    EXPECT_EQ(other.instance, GetModuleHandleW(nullptr));
    EXPECT_NE(other.cursor_arrow, nullptr);
    EXPECT_EQ(other.double_click_time, GetDoubleClickTime());
    EXPECT_TRUE(IsWindow(window.handle));

    // Destroying the first window makes room for a new one.
    HWND first = window.handle;
    window_destroy(&window);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(window.handle, nullptr);
    window_destroy(&window);  // twice is harmless
    EXPECT_EQ(create(&other, "again", 640, 480, 10, 10, 0), 0);
}

TEST_F(WindowCreate, ErrorsBeforeAnythingIsCreated)
{
    i32 error = 0;
    window_create(nullptr, DATA_LITERAL("Quenmira"), 1280, 720, 0, 0, 0, &error);
    EXPECT_EQ(error, window_error_pointer_null);
    EXPECT_EQ(window_test_log(), window_test_message(error_window_pointer_null));

    // An error code already set: nothing is touched, nothing is created.
    window_test_log().clear();
    memset(&window, 0x5a, sizeof(window));
    window_t copy = window;
    error = 7;
    window_create(&window, DATA_LITERAL("Quenmira"), 1280, 720, 0, 0, 0, &error);
    EXPECT_EQ(error, 7);
    EXPECT_EQ(memcmp(&window, &copy, sizeof(window)), 0);
    EXPECT_EQ(FindWindowW(L"simple_window", nullptr), nullptr);
    EXPECT_EQ(window_test_log(), "");
    window = window_t{};
}

LRESULT CALLBACK window_test_refuse_creation(int code, WPARAM wparam, LPARAM lparam)
{
    if (code == HCBT_CREATEWND) return 1;  // the system then fails CreateWindowExW
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

TEST_F(WindowCreate, AFailingCreateWindowHasItsOwnCode)
{
    HHOOK hook = SetWindowsHookExW(WH_CBT, window_test_refuse_creation, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    i32 error = create(&window, "Quenmira", 1280, 720, window_centered, window_centered, window_fullscreen);
    UnhookWindowsHookEx(hook);
    EXPECT_EQ(error, window_error_create_window);
    // The error, then the system's reason on a line of its own.
    std::string log = window_test_log();
    std::string error_line = window_test_message(error_window_create_window);
    EXPECT_EQ(log.substr(0, error_line.size()), error_line);
    EXPECT_NE(log.find("[WARNING] CreateWindowExW's system error: ", error_line.size()), std::string::npos) << log;
    EXPECT_EQ(window.handle, nullptr);
    EXPECT_EQ(window.running, 0u);
    window_toggle_fullscreen(&window);  // no window: nothing to do
    EXPECT_EQ(window.fullscreen, 0u);

    // The class went with the failure, so the next attempt can succeed.
    EXPECT_EQ(create(&window, "Quenmira", 640, 480, 10, 10, 0), 0);
    EXPECT_NE(window.handle, nullptr);
}

TEST_F(WindowCreate, FullscreenHasNoFrameAndAltOpensNoMenu)
{
    ASSERT_EQ(create(&window, "Quenmira", 640, 480, 100, 100, 0), 0);
    RECT outer;
    GetWindowRect(window.handle, &outer);
    LPARAM caption = MAKELPARAM(outer.left + 60, outer.top + 5);
    EXPECT_EQ(SendMessageW(window.handle, WM_NCHITTEST, 0, caption), HTCAPTION);
    // Inside the client area the frame loop owns the cursor; elsewhere the system does.
    EXPECT_EQ(SendMessageW(window.handle, WM_SETCURSOR, (WPARAM)window.handle, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), 1);
    // A menu loop would not return until the menu closed.
    EXPECT_EQ(SendMessageW(window.handle, WM_SYSCOMMAND, SC_KEYMENU, 0), 0);
    EXPECT_EQ(SendMessageW(window.handle, WM_SYSCOMMAND, SC_KEYMENU, VK_SPACE), 0);

    window_toggle_fullscreen(&window);
    GetWindowRect(window.handle, &outer);
    RECT client = window_test_client_on_screen(&window);
    EXPECT_TRUE(EqualRect(&outer, &client));
    EXPECT_EQ(SendMessageW(window.handle, WM_NCHITTEST, 0, MAKELPARAM(outer.left + 60, outer.top + 5)), HTCLIENT);
    EXPECT_EQ(SendMessageW(window.handle, WM_NCHITTEST, 0, MAKELPARAM(outer.right - 1, outer.bottom - 1)), HTCLIENT);
}

TEST_F(WindowCreate, CloseRequestsLeaveTheWindowOnScreen)
{
    ASSERT_EQ(create(&window, "Quenmira", 640, 480, 10, 10, 0), 0);
    window_test_frames(&window, 2);
    EXPECT_EQ(window.close_requested, 0u);

    PostMessageW(window.handle, WM_CLOSE, 0, 0);
    window_handle_messages(&window, 0);
    EXPECT_EQ(window.close_requested, 1u);
    EXPECT_TRUE(IsWindow(window.handle));
    EXPECT_TRUE(IsWindowVisible(window.handle));
    EXPECT_EQ(window.running, 1u);  // the frame loop clears it
    EXPECT_EQ(SendMessageW(window.handle, WM_CLOSE, 0, 0), 0);

    // The system menu's Close ends the same way.
    window.close_requested = 0;
    SendMessageW(window.handle, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(window.close_requested, 1u);
    EXPECT_TRUE(IsWindow(window.handle));

    // A window destroyed from outside the program asks to close as well.
    window.close_requested = 0;
    EXPECT_EQ(SendMessageW(window.handle, WM_DESTROY, 0, 0), 0);
    EXPECT_EQ(window.close_requested, 1u);
}

}  // namespace

// WM_DPICHANGED, as the system sends it when the window moves to a monitor of another scale:
// the record takes the new DPI; the framed window takes the suggested rectangle; fullscreen
// stays over its monitor and scales the framed rectangle it keeps for the way back.
TEST_F(WindowCreate, DpiChangeTakesTheSuggestedRectangleOrScalesTheKeptOne)
{
    WINDOW_TEST_NEEDS_1920_BY_1080();
    ASSERT_EQ(create(&window, "Quenmira", 1280, 720, window_centered, window_centered, window_dpi_scaled), 0);
    window_test_frames(&window, 3);
    u32 dpi = window.dpi;
    ASSERT_GE(dpi, 96u);  // the test prefix's LogPixels; 96 unless set
    EXPECT_EQ(window.width, window_scale_length(1280, dpi));
    EXPECT_EQ(window.height, window_scale_length(720, dpi));

    // The outer rectangle for a 1500 x 800 client area at (100, 50) on the screen.
    RECT suggested = {100, 50, 1600, 850};
    AdjustWindowRect(&suggested, WS_OVERLAPPEDWINDOW, FALSE);
    SendMessageW(window.handle, WM_DPICHANGED, MAKEWPARAM(144, 144), (LPARAM)&suggested);
    EXPECT_EQ(window.dpi, 144u);
    EXPECT_EQ(window_scale(&window), 1.5f);
    EXPECT_EQ(window.resized, 2u);
    window_test_frames(&window, 3);
    EXPECT_EQ(window.width, 1500);
    EXPECT_EQ(window.height, 800);
    expect_screen_client(&window, 100, 50, 1600, 850);

    window_toggle_fullscreen(&window);
    window_test_frames(&window, 3);
    ASSERT_EQ(window.fullscreen, 1u);
    EXPECT_EQ(window.windowed_width, 1500);
    RECT ignored = {0, 0, 10, 10};
    SendMessageW(window.handle, WM_DPICHANGED, MAKEWPARAM(96, 96), (LPARAM)&ignored);
    window_test_frames(&window, 3);
    EXPECT_EQ(window.dpi, 96u);
    expect_screen_client(&window, 0, 0, 1920, 1080);
    EXPECT_EQ(window.windowed_x, 67);  // 100 * 96 / 144, rounded
    EXPECT_EQ(window.windowed_width, 1000);
    EXPECT_EQ(window.windowed_height, 533);
}

// A scale change while fullscreen scales the kept rectangle past the screen: the 1280 x 720
// centred at 96 DPI is 1920 x 1080 at (480, 270) at 144 and 2560 x 1440 at 192. On the way back
// the whole window, caption included, lies on the screen; and a framed window told to take a
// suggested rectangle larger than the screen takes it made to fit.
TEST_F(WindowCreate, AfterAScaleChangeTheFramedWindowIsWholeOnTheScreen)
{
    WINDOW_TEST_NEEDS_1920_BY_1080();
    for (u32 dpi : {120u, 144u, 168u, 192u}) {
        SCOPED_TRACE(dpi);
        ASSERT_EQ(create(&window, "Quenmira", 1280, 720, window_centered, window_centered, window_fullscreen), 0);
        window_test_frames(&window, 3);
        RECT ignored = {0, 0, 10, 10};
        SendMessageW(window.handle, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), (LPARAM)&ignored);
        EXPECT_EQ(window.windowed_width, MulDiv(1280, (int)dpi, 96));
        window_toggle_fullscreen(&window);
        window_test_frames(&window, 3);
        ASSERT_EQ(window.fullscreen, 0u);
        expect_outer_on_screen(window.handle);
        window_rect_t f = window_frame_for_dpi(GetDpiForWindow(window.handle));
        i32 width = MulDiv(1280, (int)dpi, 96), height = MulDiv(720, (int)dpi, 96);
        EXPECT_EQ(window.width, width < 1920 - (f.right - f.left) ? width : 1920 - (f.right - f.left));
        EXPECT_EQ(window.height, height < 1080 - (f.bottom - f.top) ? height : 1080 - (f.bottom - f.top));
        EXPECT_EQ(window.windowed_width, window.width);

        // Framed: a suggested rectangle reaching past the bottom right, larger than the screen.
        RECT suggested = {300, 200, 300 + 2400, 200 + 1300};
        SendMessageW(window.handle, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), (LPARAM)&suggested);
        window_test_frames(&window, 3);
        expect_outer_on_screen(window.handle);
        EXPECT_EQ(window.width, 1920 - (f.right - f.left));
        EXPECT_EQ(window.height, 1080 - (f.bottom - f.top));
        window_destroy(&window);
    }
}
