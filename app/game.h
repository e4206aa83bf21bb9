// The game: the word field and the poem.
//
// Thirty-two slots each show one dictionary word in the word area, the right-hand part of the
// window. Every word fades in, drifts from one random point near its spawn point to the next,
// fades out at the end of a random lifetime and is replaced by a new random word at a new place.
// The word under the mouse turns magenta; a left click appends it to the poem, which is drawn
// from the top left. An introduction comes first: the three title words, then the full stop,
// whose click opens the whole field.
//
// One program-wide `game` record holds everything. `main` fills in the window and the two
// batches, seeds the generator, computes the word area, spawns every slot, creates the poem
// arena and sets `intro`; after that `game_update` runs once per frame between gl_frame_start
// and the batch commands.
//
// Coordinates are client pixels, origin at the bottom-left corner, y up (the projection's and
// the mouse's system). Nothing here fails: a text command that does not fit is dropped by the
// render layer, a word that does not fit into the poem is dropped silently.
#pragma once
#include "base/data.h"
#include "app/random.h"
#include "app/poem_layout.h"
#include "app/word_keys.h"

struct window_t;
struct gl_batch_t;

const u32 word_slot_count = 32;
// Bytes of the poem arena `main` creates.
const u64 poem_arena_size = 10485760;
// A crowded word area (a tiny window) cannot hold 32 points 50 pixels apart; after this many
// candidates a spawn accepts the last one.
const u32 word_spawn_max_candidates = 1000;

struct word_point_t {
    f32 x;
    f32 y;
};
struct word_drift_t {
    f32 drift_time;    // seconds into the current segment
    f32 drift_period;  // seconds per segment, 2.5 <= period < 3
};
struct word_life_t {
    f32 life_time;  // seconds since the spawn
    f32 lifetime;   // seconds the word lives, 3 <= lifetime < 9
};

// The 32 word slots as parallel arrays, index 0..31.
struct word_slots_t {
    u32 word[word_slot_count];                 // dictionary index shown
    word_point_t position[word_slot_count];    // spawn point, whole-number coordinates
    word_point_t drift_from[word_slot_count];  // start of the current drift segment
    word_point_t drift_to[word_slot_count];    // end of the current drift segment
    word_drift_t drift[word_slot_count];
    word_life_t life[word_slot_count];
};

// Lengths the game states in pixels, for a display scale (window_scale: 1 at 96 DPI). The
// program is DPI-aware and draws at the monitor's real pixels, so each of these is multiplied
// by the scale to keep what the player sees the same physical size on every display. At
// scale 1 they are exactly the numbers written here, and everything drawn is as it always was.
struct game_lengths_t {
    f32 spawn_spacing;  // 50: least distance between two words' spawn points
    f32 hit_margin;     // 10: the hit box's margin around a word's measured text
    f32 min_hit_width;  // 40: the narrowest hit box
    f32 drift;          // 20: how far right of and above its spawn point a word drifts
    f32 poem_left;      // 10: the poem's left margin (and its wrapping margin on the right)
    f32 poem_top;       // 30: from the top edge to the poem's first descender line
    u32 text_pixels;    // 24: both fonts' pixel height, rounded to whole pixels
    f32 highlight;      // 3: the width of the keyboard highlight's frame
};
// The lengths at `scale`; a scale of 0 or less (a game record not started) counts as 1.
game_lengths_t game_lengths(f32 scale);

// Where the words were in the last frame drawn: what the player saw and pointed at. A press
// is tested against these boxes before the frame's clock moves any word.
struct word_drawn_t {
    f32 left[word_slot_count];    // hit boxes, half-open: left <= x < right, bottom <= y < top
    f32 right[word_slot_count];
    f32 bottom[word_slot_count];
    f32 top[word_slot_count];
    u32 word[word_slot_count];    // dictionary index drawn
    u32 count;                    // slots 0..count-1 were drawn; 0 before the first frame
    i32 width;                    // the client size they were drawn for
    i32 height;
};

// The most time one frame moves the field: a longer frame (the process stopped, a dragged
// window, a slow disk) moves every word as if 0.1 s had passed. Below 10 frames a second the
// field slows down rather than jumping: no fade (1 s) is skipped, and a word passes its drift
// target by at most 0.1 / 2.5 of a segment.
const f32 game_max_frame_time = 0.1f;

// Frame-time source: the performance counter and its ticks per second. Null selects the
// system's (base/os.h); tests put their own clock here.
typedef u64 game_clock_fn(void);

// Presses made in frames that drew nothing (a lost device being made again, a frame buffer that
// could not be made) wait for the next frame that runs game_update: the player pressed on the
// words still on screen.
enum : u32 { game_press_capacity = 32 };

struct game_t {
    window_t* window;         // read for width, height, mouse_x, mouse_y and keys
    gl_batch_t* text_batch;   // receives every text command of the game
    gl_batch_t* shape_batch;  // the untextured batch; nothing is recorded into it
    data_t poem;              // the poem arena: the clicked words with their separators
    poem_layout_t poem_layout;  // the poem's displayed lines, kept between frames
    word_slots_t word_slots;
    word_drawn_t word_drawn;  // the word boxes of the last frame drawn
    f32 word_area[4];         // min x, min y, max x, max y; recomputed every frame
    u32 intro;                // 1 while the introduction runs
    u32 intro_clicked[3];     // element k: title word k + 1 was clicked during the introduction
    random_t random;
    word_point_t held_presses[game_press_capacity];  // presses of frames that drew nothing
    u32 held_press_count;
    u64 updates;              // game_update calls so far
    f32 poem_bottom;          // pixels at the bottom the poem leaves free (the notice's)
    // The window size and text size the words were last fitted into (0 before the first frame).
    i32 fitted_width;
    i32 fitted_height;
    f32 fitted_pixels;
    word_keys_t word_keys;    // the keyboard's highlight (app/word_keys.h)
    // The display scale the game's lengths and its text are made for (window_scale of the
    // window when they were last made); 0 before start-up, which counts as 1. The frame loop
    // bakes the text again and updates this when the window's scale changes.
    f32 scale;
    u64 counter_frequency;    // read again every frame
    u64 previous_counter;     // 0 before the first frame
    game_clock_fn* counter;   // null: os_performance_counter
    game_clock_fn* frequency; // null: os_performance_frequency
};

extern game_t game;

// The word area from the window's current client size: half the width wide centred at 0.66 of
// the width, three quarters of the height tall centred at half the height.
void word_area_update(void);

// (Re)initialises slot s (0..31): a random word 8..159, a spawn point in the word area at least
// 50 pixels (times the scale) from every other slot's spawn point, two drift targets, a drift period and a
// lifetime, with the timers at 0. Draws from game.random in a fixed order. An empty word area
// (a minimised window) leaves the slot as it is; a crowded one accepts the last of
// word_spawn_max_candidates candidates.
void word_spawn(u32 s);

// One frame of the game: frame time, word area, fixed words of the introduction or the field,
// a press tested against the words as the last frame drew them, then for every active slot
// its timers, alpha, drift, hover and text command, and last the poem's text command. The
// first frame takes 1/60 s, and no frame more than game_max_frame_time.
//
// A press goes to the words under the pointer in the last frame drawn, the one on screen when
// the player pressed, so a late frame cannot respawn or move a word out from under it. When
// there is no such frame (the first one, or the window's size changed since), the press is
// tested against the words as this frame draws them. Each press of the left button among the
// frame's mouse events counts where it happened (several taps during a stall are several
// clicks); without such events, the key byte's one press counts at the pointer's position.
// Presses held by game_hold_presses come first. The keyboard's highlight (app/word_keys.h)
// moves with the frame's key events on the same words; the words Enter and Space add follow the
// frame's clicks, and the highlighted word's life clock stands still. Last, the frame's words,
// highlight and poem go into the window's accessible record (window/window_access.h).
void game_update(void);

// A frame that will not run game_update keeps its presses of the left button for the next one
// that does (up to game_press_capacity; more are dropped).
void game_hold_presses(void);

// The game's clock: the counter's ticks now, and its ticks per second in *frequency (the
// test's clock when one is set, else the system's).
u64 game_clock_now(u64* frequency);

// Appends dictionary entry i and its separator (a newline after ".", ",", ";" and ":", else a
// space) to the poem. Word and separator are each stored only if they fit whole.
void poem_append(u32 i);

// Records the poem as one white text command at the top left: x 10, baseline
// height - 30 + b, b being the font's descender depth in pixels (10 and 30 times the scale). What is drawn is the poem
// wrapped to the window's width, and its last lines when it is taller than the window
// (app/poem_layout.h); the poem itself keeps its own line breaks.
void poem_record(f32 baseline_lift);
