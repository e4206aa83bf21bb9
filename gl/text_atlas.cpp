// The default atlas made again: at another size, for a window whose display scale changed, or
// with more characters, for a text in a script the game's fonts do not hold yet.
#include "gl/batch.h"
#include "gl/backend.h"
#include "base/file.h"
#include "base/log.h"
#include "base/os.h"
#include "text/measure.h"
#include <stdio.h>

// Puts `fresh` in the place of the default atlas: a texture from its bitmap, every batch on the
// old atlas moved to it, the old atlas's block given back. On failure `fresh` goes instead.
static void text_atlas_replace(gl_t* gl, gl_font_atlas_t* fresh, i32* error)
{
    gl_font_atlas_t* old = gl_default_font_atlas;
    gl_texture_t texture = gl_texture_create(gl, fresh->bitmap.bytes, fresh->width, fresh->height, 1, 0, error);
    if (*error) {
        gl_texture_release(&texture);
        gl_font_atlas_release(fresh);
        return;
    }
    // Batches point at the texture record, so its new contents reach them all.
    gl_texture_release(&gl_default_font_texture);
    gl_default_font_texture = texture;
    for (u32 i = 0; i < gl->batch_count && i < gl_max_batches; i++) {
        if (gl->batches[i].atlas == old) gl->batches[i].atlas = fresh;
    }
    gl_default_font_atlas = fresh;
    gl_font_atlas_release(old);
}

void gl_default_font_atlas_rebake(gl_t* gl, u32 pixel_size, i32* error)
{
    gl_font_atlas_t* old = gl_default_font_atlas;
    if (*error || !old) return;
    // A fresh atlas rather than the old one rebuilt in place: a failure then leaves the text
    // as it was, and no table of the old size survives into the new one.
    gl_font_atlas_t* fresh = gl_font_atlas_create_resized(old, (f32)(pixel_size ? pixel_size : 14), error);
    if (fresh) text_atlas_replace(gl, fresh, error);
}

// Characters that no font had when a text asked for them: drawn with the fallback glyph from
// then on, and not looked for again.
static u32 text_atlas_unheld[1024];
static u32 text_atlas_unheld_count;

static bool text_atlas_is_unheld(u32 codepoint)
{
    for (u32 i = 0; i < text_atlas_unheld_count; i++)
        if (text_atlas_unheld[i] == codepoint) return true;
    return false;
}

static void text_atlas_note_unheld(u32 codepoint)
{
    if (!text_atlas_is_unheld(codepoint) && text_atlas_unheld_count < 1024)
        text_atlas_unheld[text_atlas_unheld_count++] = codepoint;
}

bool gl_default_font_atlas_lacks(u32 codepoint) { return text_atlas_is_unheld(codepoint); }

u32 gl_default_font_atlas_cover(gl_t* gl, data_t text, i32* error)
{
    gl_font_atlas_t* old = gl_default_font_atlas;
    if (*error || !old || !old->font_count) return 0;
    const gl_font_t* font = &old->fonts[0];
    u32 wanted[256];
    u32 count = 0;
    for (u64 i = 0; i < text.used && count < 256;) {
        u32 c = codepoint_invalid;
        u8 length = 0;
        i32 status = 0;
        gl_utf8_decode(text.bytes + i, text.bytes + text.used, &c, &length, &status);
        i += status ? 1 : length;
        if (status || c < 0x20 || gl_font_draws(font, c) || text_atlas_is_unheld(c)) continue;
        bool seen = false;
        for (u32 k = 0; k < count && !seen; k++) seen = wanted[k] == c;
        if (!seen) wanted[count++] = c;
    }
    if (count == 0) return 0;
    if (gl_default_font_lender_count == 0) gl_default_font_lenders_for_language(os_user_language());
    gl_font_atlas_t* fresh = gl_font_atlas_create_wider(old, font->pixel_height, wanted, count,
                                                        gl_default_font_lenders,
                                                        gl_default_font_lender_count, error);
    // An atlas that cannot be made (its memory, a font refused on the way) is not tried again
    // for these characters: they keep the fallback glyph.
    if (!fresh) {
        for (u32 k = 0; k < count; k++) text_atlas_note_unheld(wanted[k]);
        return count;
    }
    // A texture that cannot be made on a lost device leaves everything to the try after the
    // device is back; one refused for another reason is not tried again, as a failed atlas.
    text_atlas_replace(gl, fresh, error);
    if (*error) {
        if (!gl->device_lost)
            for (u32 k = 0; k < count; k++) text_atlas_note_unheld(wanted[k]);
        return count;
    }
    // One line for what is drawn now and one for what no font has, with the characters.
    // The characters come last: they may end in a full stop of their own script.
    char drawn[1100], lacking[1100];
    u32 drawn_used = 0, lacking_used = 0, drawn_count = 0;
    for (u32 k = 0; k < count; k++) {
        bool has = gl_font_draws(&fresh->fonts[0], wanted[k]);
        if (!has) text_atlas_note_unheld(wanted[k]);
        drawn_count += has;
        char* out = has ? drawn : lacking;
        u32* used = has ? &drawn_used : &lacking_used;
        *used += utf8_encode_code_point(wanted[k], (u8*)out + *used);
    }
    char line[1400];
    if (drawn_used) {
        int n = snprintf(line, sizeof(line), "[INFO] The text's fonts now draw %u more characters: %.*s\n",
                         (unsigned)drawn_count, (int)drawn_used, drawn);
        if (n > 0) log_append(line, (u64)n);
    }
    if (lacking_used) {
        int n = snprintf(line, sizeof(line), "[WARNING] No font has these %u characters, drawn as \xEF\xBF\xBD: %.*s\n",
                         (unsigned)(count - drawn_count), (int)lacking_used, lacking);
        if (n > 0) log_append(line, (u64)n);
    }
    return count;
}
