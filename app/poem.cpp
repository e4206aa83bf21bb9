// The poem: the clicked words as one growing UTF-8 text, drawn from the top left.
#include "app/game.h"
#include "app/dictionary.h"
#include "gl/command.h"
#include "gl/gl.h"
#include "text/text.h"
#include "window/window.h"

void poem_append(u32 i)
{
    // Word and separator are independent: when the word no longer fits but one more byte
    // does, only the separator is stored.
    data_append(&game.poem, dic_words[i], dic_lengths[i]);
    bool punctuation = i >= dic_full_stop && i <= dic_punctuation_last;
    u8 separator = punctuation ? 0x0A : 0x20;  // punctuation ends the line
    data_append_byte(&game.poem, separator);
}

void poem_record(f32 baseline_lift)
{
    static const f32 white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    data_t poem = {game.poem.used, game.poem.used, game.poem.bytes};
    const gl_font_t* font = game.text_batch->atlas->fonts;
    f32 width = (f32)game.window->width;
    f32 height = (f32)game.window->height;
    game_lengths_t lengths = game_lengths(game.scale);
    game.poem_layout.margin = lengths.poem_left;
    game.poem_layout.top = lengths.poem_top;
    game.poem_layout.bottom = game.poem_bottom;  // the notice's room, when one is shown
    data_t text = poem_layout_visible(&game.poem_layout, font, poem, width, height);
    f32 y = height - lengths.poem_top + baseline_lift;
    gl_command_push_text(game.text_batch, text, lengths.poem_left, y, 0, white);
}
