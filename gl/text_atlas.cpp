// The default atlas baked again at another size, for a window whose display scale changed.
#include "gl/batch.h"
#include "gl/backend.h"
#include "text/font.h"

void gl_default_font_atlas_rebake(gl_t* gl, u32 pixel_size, i32* error)
{
    gl_font_atlas_t* old = gl_default_font_atlas;
    if (*error || !old) return;
    // A fresh atlas rather than the old one rebuilt in place: a failure then leaves the text
    // as it was, and no table of the old size survives into the new one.
    gl_font_atlas_t* fresh = gl_font_atlas_create_resized(old, (f32)(pixel_size ? pixel_size : 14), error);
    if (!fresh) return;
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
