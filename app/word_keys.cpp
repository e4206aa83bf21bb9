// The keyboard's highlight: which word each key leads to.
#include "app/word_keys.h"
#include "app/dictionary.h"
#include "app/game.h"
#include "window/window.h"

// Turns a frame's input events into moves of a keyboard highlight over the drawn words, collects
// the words the player picks, and copies the result into the accessibility record. Each event is
// first reduced to one action, which is then applied to the state in word_keys_t using the boxes
// of the last frame drawn. Arrows choose by distance between box centres, Tab by a reading order
// computed afresh from the boxes. Events are handled before the new frame is drawn; settling and
// publishing work on the frame just drawn.
word_keys_action_t word_keys_action(const window_event_t* e)
{
    if (e->kind == window_event_mouse_move) return word_keys_pointer;
    if (e->kind == window_event_mouse) return e->key != 0 && (e->key_state & 1u) ? word_keys_pointer : word_keys_none;
    if (e->kind != window_event_key || !(e->key_state & 1u)) return word_keys_none;
    // Ctrl (1, 2), Alt (4, 8) and the Windows key (64, 128) belong to other commands.
    if (e->modifiers & 0xcfu) return word_keys_none;
    bool repeat = (e->key_state & 2u) != 0;
    // Shift is left out of the mask above because it reverses Tab; the other keys ignore it.
    bool shift = (e->modifiers & 0x30u) != 0;
    switch (e->key) {
    case window_key_left: return word_keys_left;
    case window_key_right: return word_keys_right;
    case window_key_up: return word_keys_up;
    case window_key_down: return word_keys_down;
    case window_key_tab: return shift ? word_keys_previous : word_keys_next;
    case window_key_return:
    case window_key_space: return repeat ? word_keys_none : word_keys_activate;
    case window_key_f2: return repeat ? word_keys_none : word_keys_poem;
    default: return word_keys_none;
    }
}

struct word_keys_centre_t {
    f32 x;
    f32 y;
};

static word_keys_centre_t word_keys_centre(const word_drawn_t* d, u32 i)
{
    return word_keys_centre_t{(d->left[i] + d->right[i]) * 0.5f, (d->bottom[i] + d->top[i]) * 0.5f};
}

u32 word_keys_nearest(const word_drawn_t* drawn, u32 from, word_keys_action_t action)
{
    // A slot beyond the drawn words has no box to measure from, so it comes back unchanged.
    if (from >= drawn->count) return from;
    word_keys_centre_t a = word_keys_centre(drawn, from);
    u32 best = from;
    f32 best_score = 0.0f;
    for (u32 i = 0; i < drawn->count; ++i) {
        if (i == from) continue;
        word_keys_centre_t b = word_keys_centre(drawn, i);
        f32 dx = b.x - a.x, dy = b.y - a.y;
        f32 along = 0.0f, across = 0.0f;
        switch (action) {
        case word_keys_left: along = -dx, across = dy; break;
        case word_keys_right: along = dx, across = dy; break;
        case word_keys_up: along = dy, across = dx; break;
        case word_keys_down: along = -dy, across = dx; break;
        default: return from;
        }
        // A centre exactly level with the start is not in that direction; this also keeps boxes
        // with the same centre from trapping the highlight between them.
        if (!(along > 0.0f)) continue;
        // Moving right, a box 100 along and 10 across scores 120 and beats one 60 along and 50
        // across, which scores 160.
        f32 score = along + 2.0f * (across < 0.0f ? -across : across);
        // Since i never equals from here, best == from means no candidate yet, and best_score is
        // not read until it has been set.
        if (best == from || score < best_score) {
            best = i;
            best_score = score;
        }
    }
    return best;
}

// Whether slot i comes before slot j in reading order.
static bool word_keys_before(const word_drawn_t* d, u32 i, u32 j)
{
    if (d->top[i] != d->top[j]) return d->top[i] > d->top[j];
    if (d->left[i] != d->left[j]) return d->left[i] < d->left[j];
    // The slot number breaks the last tie, so no two slots rank equal and stepping can reach both
    // of two boxes that coincide.
    return i < j;
}

u32 word_keys_first(const word_drawn_t* drawn, i32 step)
{
    u32 best = 0;
    for (u32 i = 1; i < drawn->count; ++i) {
        // Swapping the arguments reverses the order, so the same loop finds the last slot.
        bool better = step > 0 ? word_keys_before(drawn, i, best) : word_keys_before(drawn, best, i);
        if (better) best = i;
    }
    return best;
}

u32 word_keys_step(const word_drawn_t* drawn, u32 from, i32 step)
{
    if (from >= drawn->count) return drawn->count ? word_keys_first(drawn, step) : from;
    // The nearest slot on the step's side of `from`; none: wrap around to the first on it.
    u32 best = from;
    for (u32 i = 0; i < drawn->count; ++i) {
        if (i == from) continue;
        bool beyond = step > 0 ? word_keys_before(drawn, from, i) : word_keys_before(drawn, i, from);
        if (!beyond) continue;
        bool nearer = best == from || (step > 0 ? word_keys_before(drawn, i, best) : word_keys_before(drawn, best, i));
        if (nearer) best = i;
    }
    // If reading order is 2, 0, 1, a step of 1 from slot 1 finds nothing beyond it and wraps to 2.
    // A lone slot wraps to itself.
    return best != from ? best : word_keys_first(drawn, step);
}

i32 word_keys_apply(word_keys_t* keys, word_keys_action_t action, const word_drawn_t* drawn)
{
    if (action == word_keys_none) return -1;
    if (action == word_keys_pointer) {
        keys->visible = 0;
        return -1;
    }
    // Handled before the empty check and the hidden check, so the request counts with no words
    // drawn and does not show the highlight.
    if (action == word_keys_poem) {
        keys->poem_requests++;
        return -1;
    }
    if (drawn->count == 0) return -1;
    // Before the first showing moves is 0, which tells a slot never chosen from a remembered slot
    // 0.
    if (!keys->visible) {
        // The first key shows the highlight and does nothing else.
        if (keys->moves == 0 || keys->slot >= drawn->count)
            keys->slot = word_keys_first(drawn, action == word_keys_previous ? -1 : 1);
        keys->visible = 1;
        keys->moves++;
        return -1;
    }
    if (keys->slot >= drawn->count) keys->slot = word_keys_first(drawn, 1);
    u32 to = keys->slot;
    switch (action) {
    case word_keys_activate: return (i32)keys->slot;
    case word_keys_next: to = word_keys_step(drawn, keys->slot, 1); break;
    case word_keys_previous: to = word_keys_step(drawn, keys->slot, -1); break;
    default: to = word_keys_nearest(drawn, keys->slot, action); break;
    }
    // A key with nowhere to go leaves moves alone, so the published focus counter changes only
    // when the highlight does.
    if (to != keys->slot) {
        keys->slot = to;
        keys->moves++;
    }
    return -1;
}

u32 word_keys_frame(word_keys_t* keys, const window_t* window, const word_drawn_t* drawn, u32* activated,
                    u32 capacity)
{
    u32 count = 0;
    for (u32 i = 0; i < window->event_count; ++i) {
        i32 slot = word_keys_apply(keys, word_keys_action(&window->events[i]), drawn);
        // Later events see the state left by earlier ones: with the highlight hidden, Tab, Tab,
        // Enter in one frame shows it, moves it one word and activates that word. Once activated
        // is full, further picks are dropped but the remaining events still move the highlight.
        if (slot >= 0 && count < capacity) activated[count++] = (u32)slot;
    }
    return count;
}

void word_keys_settle(word_keys_t* keys, const word_drawn_t* drawn)
{
    // Only visible is cleared; slot stays, so the next key can return to it if enough words are
    // drawn by then.
    if (keys->visible && keys->slot >= drawn->count) keys->visible = 0;
}

void word_keys_publish(window_access_t* access, const word_keys_t* keys, const word_drawn_t* drawn,
                       const u8* poem, u64 poem_length)
{
    u32 count = drawn->count < window_access_word_capacity ? drawn->count : window_access_word_capacity;
    for (u32 i = 0; i < count; ++i) {
        window_access_word_t* w = &access->words[i];
        w->left = drawn->left[i];
        w->bottom = drawn->bottom[i];
        w->right = drawn->right[i];
        w->top = drawn->top[i];
        // An index outside the dictionary falls back to entry 0, which keeps both table reads
        // below in bounds.
        u32 word = drawn->word[i] < dic_entry_count ? drawn->word[i] : 0;
        w->text = (const u8*)dic_words[word];
        w->length = dic_lengths[word];
    }
    access->word_count = count;
    // Stored one higher than the slot so that 0 can mean no highlight: slot 4 is published as 5. A
    // slot cut off by the capacity limit also gives 0.
    access->highlighted = keys->visible && keys->slot < count ? keys->slot + 1 : 0;
    access->focus_moves = keys->moves;
    access->poem_requests = keys->poem_requests;
    // Only the pointer is stored, so the poem's bytes must stay in place while the record is in
    // use.
    access->poem = poem;
    access->poem_length = poem_length;
    access->frames++;
}
