// What a screen reader hears: the game's words and poem for Microsoft Active Accessibility.
//
// The game fills a small record each frame (window_t's `access`): the words it drew with their
// boxes, the highlighted one, the poem, and counters of what changed. This header compiles
// without <windows.h>; the Win32 and COM side is window/window_access.cpp.
//
// What a client in another process sees (through WM_GETOBJECT, OBJID_CLIENT):
//   - the client object: name the highlighted word ("Quenmira" when none is), role client,
//     value the poem as it stands;
//   - children 1..word_count: the words drawn, in slot order (name the word, role list item,
//     their boxes on the screen, focused while highlighted);
//   - child window_access_poem_child (not counted among the children): the whole poem, with
//     role alert, raised when the player asks to hear it.
// Events: EVENT_OBJECT_FOCUS on the word's child when the highlight appears or moves (and the
// client object's name change), EVENT_OBJECT_VALUECHANGE on the client object when the poem
// grows, EVENT_SYSTEM_ALERT on the poem's child when the player asks for the poem. They are
// raised by the window's message pump at the start of the frame after the one that made the
// change.
//
// The objects live on the game's thread (a single-threaded COM apartment made on the first
// WM_GETOBJECT): calls from other processes arrive through the message pump, between frames,
// and answer from the record as the last frame drawn left it. Nothing waits on a client. Once
// the window is destroyed or the program is ending, the objects answer CO_E_OBJNOTCONNECTED.
#pragma once
#include "base/types.h"

struct window_t;
struct HWND__;

enum : u32 {
    window_access_word_capacity = 32,
    window_access_poem_child = 33,  // child id of the whole poem (alert)
};

struct window_access_word_t {
    f32 left;  // client pixels, y up; left <= x < right, bottom <= y < top
    f32 bottom;
    f32 right;
    f32 top;
    const u8* text;  // UTF-8, not terminated; static storage (the dictionary)
    u32 length;
};

struct window_access_t {
    window_access_word_t words[window_access_word_capacity];
    u32 word_count;     // words drawn in the last frame
    u32 highlighted;    // 1 + the highlighted word's index; 0 when no word is highlighted
    u32 focus_moves;    // grows each time the highlight appears or moves
    u32 poem_requests;  // grows each time the player asks to hear the whole poem
    const u8* poem;     // the poem's UTF-8 bytes (the game's memory, kept for the program's life)
    u64 poem_length;
    u64 frames;         // frames that filled the record; 0: nothing drawn yet
};

// Windows only (window/window_access.cpp). The answer to WM_GETOBJECT: for OBJID_CLIENT the
// accessible client object (LresultFromObject); *handled is 0 for every other object id, which
// the window procedure leaves to DefWindowProcW.
i64 window_access_get_object(window_t* window, HWND__* handle, u64 wparam, i64 lparam, u32* handled);
// Raises the events for what the record says changed since the last call (the pump's start).
void window_access_announce(window_t* window);
// The window is going: objects still held by clients answer CO_E_OBJNOTCONNECTED from now on.
void window_access_end(void);
