// Playing with the keyboard: a highlight that moves between the floating words.
//
// The arrow keys move the highlight to the nearest word in that direction, Tab and Shift+Tab
// through the words in reading order (top to bottom, then left to right), and Enter or Space
// add the highlighted word to the poem, as a click on it does. F2 asks for the whole poem to be
// read out (the accessibility layer, window/window_access.h, hears the request).
//
// The highlight appears at the first such key and hides when the mouse moves or a mouse button
// goes down: the pointer has taken over. It remembers the slot it rested on, and the next key
// shows it there again when that slot is still drawn (its word may have changed meanwhile; with
// no slot yet, on the first word in reading order, or with Shift+Tab the last). The key that shows the highlight does nothing else, so Enter never adds
// a word the player could not see highlighted.
//
// Held keys: an arrow or Tab moves once per key-down message, auto-repeats included; Enter,
// Space and F2 act on the press only, so a held Enter adds one word. Keys with Ctrl, Alt or the
// Windows key held do nothing here (Ctrl+C, Alt+F4 keep their meaning; Escape and F12 are not
// among these keys).
//
// The game holds the highlighted word where it is: its life clock does not run, and it is kept
// at full brightness (game_update), so it neither fades away nor respawns under the highlight.
//
// Everything here works on the words as the last frame drew them (word_drawn_t, app/game.h):
// the boxes the player saw. Plain arithmetic, no system calls.
#pragma once
#include "base/types.h"

struct window_t;
struct window_event_t;
struct word_drawn_t;
struct window_access_t;

struct word_keys_t {
    u32 visible;        // 1 while the highlight is shown
    u32 slot;           // the slot it rests on, kept while hidden to come back to
    u32 moves;          // times it appeared or moved to a word (the accessible focus follows)
    u32 poem_requests;  // presses of the key that reads out the whole poem
};

enum word_keys_action_t : u32 {
    word_keys_none,
    word_keys_left,
    word_keys_right,
    word_keys_up,
    word_keys_down,
    word_keys_next,      // Tab
    word_keys_previous,  // Shift+Tab
    word_keys_activate,  // Enter, Space
    word_keys_poem,      // F2
    word_keys_pointer,   // a mouse move or a button press: the highlight hides
};

// What one input event of the frame means here.
word_keys_action_t word_keys_action(const window_event_t* event);

// The box nearest to box `from` in direction `action` (left, right, up or down; y is up):
// among the boxes whose centre lies strictly on that side of the centre of `from`, the one
// with the least distance along the direction plus twice the distance across it (so a word
// almost in line wins over a nearer one far off the line); the lower index on a tie. `from`
// itself when no box lies that way.
u32 word_keys_nearest(const word_drawn_t* drawn, u32 from, word_keys_action_t action);

// The slot `step` places (1 or -1) after `from` in reading order (boxes by their top edge,
// the highest first, then by their left edge, then by slot), wrapping around at the ends.
u32 word_keys_step(const word_drawn_t* drawn, u32 from, i32 step);

// The first (step 1) or last (step -1) slot in reading order. drawn->count must be non-zero.
u32 word_keys_first(const word_drawn_t* drawn, i32 step);

// Applies one action to the highlight against the words of the last frame drawn. Returns the
// slot to add to the poem (Enter or Space on a shown highlight), else -1.
i32 word_keys_apply(word_keys_t* keys, word_keys_action_t action, const word_drawn_t* drawn);

// The frame's input events in arrival order (window->events): the highlight moves, shows and
// hides; each Enter or Space on a shown highlight puts its slot into `activated` (up to
// `capacity`) and the count is returned.
u32 word_keys_frame(word_keys_t* keys, const window_t* window, const word_drawn_t* drawn, u32* activated,
                    u32 capacity);

// After a frame is drawn: a highlight on a slot that was not drawn hides.
void word_keys_settle(word_keys_t* keys, const word_drawn_t* drawn);

// The slot whose life is held: the highlighted one, or -1.
inline i32 word_keys_held(const word_keys_t* keys) { return keys->visible ? (i32)keys->slot : -1; }

// Fills the accessible record (window/window_access.h) from the frame just drawn: its words
// and boxes, the highlight, the counters and the poem's bytes.
void word_keys_publish(window_access_t* access, const word_keys_t* keys, const word_drawn_t* drawn,
                       const u8* poem, u64 poem_length);
