// The word field: spawning, fading, drifting, hovering and clicking the floating words.
#include "app/game.h"
#include "app/dictionary.h"
#include "base/os.h"
#include "gl/gl.h"
#include "gl/command.h"
#include "text/text.h"
#include "window/window.h"

game_t game;

static const f32 word_first_frame_time = 1.0f / 60.0f;

game_lengths_t game_lengths(f32 scale)
{
    if (!(scale > 0.0f)) scale = 1.0f;
    game_lengths_t lengths;
    lengths.spawn_spacing = 50.0f * scale;
    lengths.hit_margin = 10.0f * scale;
    lengths.min_hit_width = 40.0f * scale;
    lengths.drift = 20.0f * scale;
    lengths.poem_left = 10.0f * scale;
    lengths.poem_top = 30.0f * scale;
    // Whole pixels keep the glyphs on the rasteriser's grid as at 24.
    lengths.text_pixels = (u32)(24.0f * scale + 0.5f);
    lengths.highlight = 3.0f * scale;
    return lengths;
}

static data_t word_text(u32 index)
{
    u64 length = dic_lengths[index];
    return data_t{length, length, (u8*)dic_words[index]};
}

// 0 <= offset < drift (20 at scale 1), in the rounding of ((u * 0.5 + 0.5) - 0.5) * 2 * 20,
// which is not always 20 * u.
static f32 word_drift_offset(u32 raw, f32 drift)
{
    f32 u = random_unit_of(raw);
    f32 v = u * 0.5f + 0.5f;
    v = v - 0.5f;
    v = v * 2.0f;
    return v * drift;
}

void word_area_update(void)
{
    f32 w = (f32)(u32)game.window->width;
    f32 h = (f32)(u32)game.window->height;
    game.word_area[0] = w * 0.66f - (w * 0.5f) * 0.5f;
    game.word_area[1] = h * 0.5f - (h * 0.75f) * 0.5f;
    game.word_area[2] = (w * 0.5f) * 0.5f + w * 0.66f;
    game.word_area[3] = (h * 0.75f) * 0.5f + h * 0.5f;
}

// The highest spawn point (x, y) at which slot s's word, and the fixed word the slot may show,
// still fits inside the window after drifting right and up.
static void word_room(u32 s, u32 word, f32 drift, f32* x_max, f32* y_max)
{
    f32 w = (f32)game.window->width, h = (f32)game.window->height;
    *x_max = w;
    *y_max = h;
    if (!game.text_batch || !game.text_batch->atlas) return;
    const gl_font_t* font = game.text_batch->atlas->fonts;
    u32 words[2] = {word, s + 1 <= dic_pronoun_last ? s + 1 : word};
    for (u32 k = 0; k < 2; ++k) {
        gl_text_bounds_t b = gl_text_measure(font, word_text(words[k]), codepoint_invalid, 0.0f, 0.0f);
        // The text is drawn with its descenders lifted onto the point (game_update).
        f32 lift = (f32)(-font->descent) * font->scale;
        f32 x = w - b.max_x - drift, y = h - b.max_y - lift - drift;
        if (x < *x_max) *x_max = x;
        if (y < *y_max) *y_max = y;
    }
}

void word_spawn(u32 s)
{
    word_slots_t* slots = &game.word_slots;
    i64 x0 = (i64)game.word_area[0];
    i64 y0 = (i64)game.word_area[1];
    i64 x1 = (i64)game.word_area[2];
    i64 y1 = (i64)game.word_area[3];
    u32 dx = (u32)(x1 - x0);
    u32 dy = (u32)(y1 - y0);
    // A minimised window has no area to draw from; the slot waits for one.
    if (dx == 0 || dy == 0) return;

    slots->word[s] = random_bounded(&game.random, dic_random_count) + dic_random_first;
    game_lengths_t lengths = game_lengths(game.scale);
    f32 min_distance_squared = lengths.spawn_spacing * lengths.spawn_spacing;

    // The word stays whole inside the window, drift included: the word area is a share of the
    // window, but the words grow with the display scale. A slot that also shows a fixed word
    // (the introduction's, the punctuation and the pronouns) keeps room for the wider of the two.
    f32 x_max = 0, y_max = 0;
    word_room(s, slots->word[s], lengths.drift, &x_max, &y_max);

    f32 x = 0, y = 0;
    for (u32 candidate = 1;; ++candidate) {
        y = (f32)(y0 + random_bounded(&game.random, dy));
        x = (f32)(x0 + random_bounded(&game.random, dx));
        if (x > x_max) x = x_max > 0 ? (f32)(i64)x_max : 0;
        if (y > y_max) y = y_max > 0 ? (f32)(i64)y_max : 0;
        if (candidate == word_spawn_max_candidates) break;
        bool near = false;
        for (u32 i = 0; i < word_slot_count && !near; ++i) {
            if (i == s) continue;
            f32 ey = y - slots->position[i].y;
            f32 ex = x - slots->position[i].x;
            near = ey * ey + ex * ex < min_distance_squared;
        }
        if (!near) break;
    }
    slots->position[s] = word_point_t{x, y};

    u32 o[6];
    for (u32 k = 0; k < 6; ++k) o[k] = random_u32(&game.random);
    f32 drift = lengths.drift;
    slots->drift_from[s] = word_point_t{x + word_drift_offset(o[1], drift), y + word_drift_offset(o[0], drift)};
    slots->drift_to[s] = word_point_t{x + word_drift_offset(o[3], drift), y + word_drift_offset(o[2], drift)};
    slots->drift[s].drift_time = 0;
    slots->life[s].life_time = 0;
    slots->drift[s].drift_period = 2.5f + 0.5f * random_unit_of(o[4]);
    slots->life[s].lifetime = 3.0f + 6.0f * random_unit_of(o[5]);
}

u64 game_clock_now(u64* frequency)
{
    *frequency = (game.frequency ? game.frequency : os_performance_frequency)();
    return (game.counter ? game.counter : os_performance_counter)();
}

static f32 game_frame_time(void)
{
    u64 now = game_clock_now(&game.counter_frequency);
    f32 dt = word_first_frame_time;
    if (game.previous_counter != 0) {
        dt = (f32)((f64)(now - game.previous_counter) / (f64)game.counter_frequency);
    }
    game.previous_counter = now;
    return dt > game_max_frame_time ? game_max_frame_time : dt;
}

static bool word_box_holds(f32 left, f32 right, f32 bottom, f32 top, f32 x, f32 y)
{
    return left <= x && x < right && bottom <= y && y < top;
}

// Where the left button went down in this frame: each press at the place it happened, from the
// frame's mouse events. After a stall the pointer may have moved on (a tap, then the hand moving
// away) before the frame sees any of it; the frame's last pointer position would miss the word.
// Every press message is a press (the key byte can be stale, window/window.h). With no press
// among the events (the frame's event array was full) the byte's press is at the pointer.
static u32 word_presses(const window_t* window, word_point_t* at, u32 capacity)
{
    u32 count = 0;
    for (u32 i = 0; i < window->event_count && count < capacity; ++i) {
        const window_event_t* e = &window->events[i];
        if (e->kind != window_event_mouse || e->key != window_key_mouse_left || !(e->key_state & 1u)) continue;
        at[count++] = word_point_t{(f32)e->mouse_x, (f32)e->mouse_y};
    }
    if (count == 0 && capacity > 0 && window_key_went_down(window->keys[window_key_mouse_left]))
        at[count++] = word_point_t{(f32)window->mouse_x, (f32)window->mouse_y};
    return count;
}

void game_hold_presses(void)
{
    if (!game.window) return;
    u32 room = game_press_capacity - game.held_press_count;
    game.held_press_count += word_presses(game.window, game.held_presses + game.held_press_count, room);
}

// A click on dictionary word `word`: the introduction's flags, then the poem.
static void word_click(u32 word)
{
    if (game.intro) {
        if (word >= dic_title_first && word <= dic_title_last) game.intro_clicked[word - dic_title_first] = 1;
        if (word == dic_full_stop) game.intro = 0;
    }
    poem_append(word);
}

// The keyboard's highlight: a bright yellow frame `thickness` pixels wide just inside the
// word's hit box, in the untextured batch (drawn before the text, never over it).
static void word_highlight_record(f32 left, f32 bottom, f32 right, f32 top, f32 thickness)
{
    if (!game.shape_batch) return;
    f32 outer[4][2] = {{left, bottom}, {right, bottom}, {right, top}, {left, top}};
    f32 inner[4][2] = {{left + thickness, bottom + thickness}, {right - thickness, bottom + thickness},
                       {right - thickness, top - thickness}, {left + thickness, top - thickness}};
    f32 vertices[10][6];
    for (u32 k = 0; k < 10; ++k) {
        const f32* at = (k & 1) ? inner[(k / 2) % 4] : outer[(k / 2) % 4];
        f32 v[6] = {at[0], at[1], 1.0f, 1.0f, 0.0f, 1.0f};
        for (u32 c = 0; c < 6; ++c) vertices[k][c] = v[c];
    }
    gl_command_push_triangle_strip(game.shape_batch, vertices, 8);
}

// The window changed size or scale (or the text its size): every word that would now run
// past the right or top edge moves in, with its drift, as far as it must.
static void word_fit_window(f32 drift)
{
    const gl_font_t* font = game.text_batch && game.text_batch->atlas ? game.text_batch->atlas->fonts : nullptr;
    f32 pixels = font ? font->pixel_height : 0.0f;
    i32 w = game.window->width, h = game.window->height;
    bool same = game.fitted_width == w && game.fitted_height == h && game.fitted_pixels == pixels;
    game.fitted_width = w;
    game.fitted_height = h;
    game.fitted_pixels = pixels;
    if (same || w <= 0 || h <= 0) return;
    // The spawn point keeps room for a whole drift; the drift's two ends (which may come from
    // a larger scale's drift) only for the word itself.
    word_slots_t* slots = &game.word_slots;
    for (u32 s = 0; s < word_slot_count; ++s) {
        f32 x_max = 0, y_max = 0;
        word_room(s, slots->word[s], drift, &x_max, &y_max);
        word_point_t* points[3] = {&slots->position[s], &slots->drift_from[s], &slots->drift_to[s]};
        for (u32 k = 0; k < 3; ++k) {
            f32 room_x = k == 0 ? x_max : x_max + drift, room_y = k == 0 ? y_max : y_max + drift;
            if (points[k]->x > room_x) points[k]->x = room_x > 0 ? room_x : 0;
            if (points[k]->y > room_y) points[k]->y = room_y > 0 ? room_y : 0;
        }
    }
}

void game_update(void)
{
    word_slots_t* slots = &game.word_slots;
    ++game.updates;
    f32 dt = game_frame_time();
    word_area_update();
    game_lengths_t lengths = game_lengths(game.scale);
    word_fit_window(lengths.drift);

    const gl_font_t* font = game.text_batch->atlas->fonts;
    f32 lift = (f32)(-font->descent) * font->scale;
    f32 mx = (f32)game.window->mouse_x;
    f32 my = (f32)game.window->mouse_y;
    word_point_t presses[game_press_capacity * 2];
    u32 press_count = game.held_press_count;
    for (u32 k = 0; k < press_count; ++k) presses[k] = game.held_presses[k];
    game.held_press_count = 0;
    press_count += word_presses(game.window, presses + press_count, game_press_capacity);

    u32 active;
    // Slot k shows dictionary entry k + 1: the three title words, then the full stop; after
    // the introduction the punctuation and the pronouns in slots 3 to 13.
    if (game.intro) {
        for (u32 i = dic_title_first; i <= dic_full_stop; ++i) slots->word[i - 1] = i;
        bool titles = game.intro_clicked[0] && game.intro_clicked[1] && game.intro_clicked[2];
        active = titles ? dic_full_stop : dic_title_last;
    } else {
        for (u32 i = dic_full_stop; i <= dic_pronoun_last; ++i) slots->word[i - 1] = i;
        active = word_slot_count;
    }

    // The press goes to what the player saw: the words where the last frame drew them, before
    // this frame's time moves, fades or respawns any of them.
    word_drawn_t* drawn = &game.word_drawn;
    bool seen = drawn->count > 0 && drawn->width == game.window->width && drawn->height == game.window->height;
    for (u32 k = 0; seen && k < press_count; ++k) {
        for (u32 i = 0; i < drawn->count; ++i) {
            if (word_box_holds(drawn->left[i], drawn->right[i], drawn->bottom[i], drawn->top[i],
                               presses[k].x, presses[k].y))
                word_click(drawn->word[i]);
        }
    }
    // The keys act on the words as the last frame drew them too; the words they add follow
    // the frame's clicks.
    u32 keyed[game_press_capacity];
    u32 keyed_count = word_keys_frame(&game.word_keys, game.window, drawn, keyed, game_press_capacity);
    for (u32 k = 0; k < keyed_count; ++k) keyed[k] = drawn->word[keyed[k]];
    i32 held = word_keys_held(&game.word_keys);

    for (u32 i = 0; i < active; ++i) {
        word_life_t* life = &slots->life[i];
        if ((i32)i == held) {
            // Under the highlight the life clock stands still at full brightness.
            if (life->life_time < 1.0f) life->life_time = 1.0f;
            if (life->life_time > life->lifetime - 1.0f) life->life_time = life->lifetime - 1.0f;
        } else {
            life->life_time += dt;
            if (life->life_time >= life->lifetime) word_spawn(i);
        }

        f32 alpha = 1.0f;
        if (life->life_time < 1.0f) alpha = life->life_time;
        else if (life->life_time > life->lifetime - 1.0f)
            alpha = 1.0f - (life->life_time - (life->lifetime - 1.0f));

        word_drift_t* drift = &slots->drift[i];
        f32 f = drift->drift_time / drift->drift_period;
        word_point_t p = {slots->drift_from[i].x * (1.0f - f) + slots->drift_to[i].x * f,
                          slots->drift_from[i].y * (1.0f - f) + slots->drift_to[i].y * f};

        u32 word = slots->word[i];
        data_t text = word_text(word);
        gl_text_bounds_t bounds = gl_text_measure(font, text, codepoint_invalid, 0.0f, 0.0f);
        f32 left = p.x + bounds.min_x - lengths.hit_margin;
        f32 right = p.x + bounds.max_x + lengths.hit_margin;
        f32 bottom = p.y + bounds.min_y - lengths.hit_margin;
        f32 top = p.y + bounds.max_y + lengths.hit_margin;
        if (right - left < lengths.min_hit_width) {
            f32 grow = (lengths.min_hit_width - (right - left)) / 2.0f;
            left -= grow;
            right += grow;
        }

        f32 color[4] = {1.0f, 1.0f, 1.0f, alpha};
        if (word_box_holds(left, right, bottom, top, mx, my)) color[1] = 0.0f;

        gl_command_push_text(game.text_batch, text, p.x, p.y + lift, 0, color);
        if ((i32)i == held) word_highlight_record(left, bottom, right, top, lengths.highlight);
        drawn->left[i] = left;
        drawn->right[i] = right;
        drawn->bottom[i] = bottom;
        drawn->top[i] = top;
        drawn->word[i] = word;

        drift->drift_time += dt;
        if (drift->drift_time >= drift->drift_period) {
            drift->drift_time -= drift->drift_period;
            slots->drift_from[i] = slots->drift_to[i];
            u32 o0 = random_u32(&game.random);
            u32 o1 = random_u32(&game.random);
            slots->drift_to[i] = word_point_t{slots->position[i].x + word_drift_offset(o1, lengths.drift),
                                              slots->position[i].y + word_drift_offset(o0, lengths.drift)};
        }
    }

    drawn->count = active;
    drawn->width = game.window->width;
    drawn->height = game.window->height;
    // Without a frame of this size on screen, the presses go to the words as this frame drew
    // them, press by press, in the order the player made them.
    for (u32 k = 0; !seen && k < press_count; ++k) {
        for (u32 i = 0; i < drawn->count; ++i) {
            if (word_box_holds(drawn->left[i], drawn->right[i], drawn->bottom[i], drawn->top[i], presses[k].x,
                               presses[k].y))
                word_click(drawn->word[i]);
        }
    }
    for (u32 k = 0; k < keyed_count; ++k) word_click(keyed[k]);
    word_keys_settle(&game.word_keys, drawn);
    word_keys_publish(&game.window->access, &game.word_keys, drawn, game.poem.bytes, game.poem.used);
    poem_record(lift);
}
