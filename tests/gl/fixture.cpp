/*
 * Puts the recorder, window and render state back to a known start, so a test calls the init
 * before it plans failures or creates anything.
 */
#include "common/test_fonts.h"
#include "fixture.h"
#include "gl/batch.h"
#include "text/text.h"
#include <string.h>

static data_t gl_fixture_commands;

void gl_fixture_init(gl_fixture_t* f)
{
    recorder_reset();
    // Has to follow the reset, which zeroes it.
    recorder.scribble = 1;
    gl_default_font_texture = gl_texture_t{};
    memset(f, 0, sizeof(*f));
    f->window.width = 1280;
    f->window.height = 720;
    // Views only have to exist for gl_platform_frame_start; the recorder never uses them.
    static u8 views[2];
    f->window.gl.render_target_view = (ID3D11RenderTargetView*)(void*)&views[0];
    f->window.gl.depth_stencil_view = (ID3D11DepthStencilView*)(void*)&views[1];
    if (!gl_fixture_commands.bytes) gl_fixture_commands = data_arena_create(gl_fixture_command_arena_size);
    gl_fixture_commands.used = 0;
    f->gl.window = &f->window;
    // Copies the descriptor but shares the bytes, so only the latest fixture may record commands.
    f->gl.commands = gl_fixture_commands;
    gl_projection_update(&f->gl);
}

gl_font_atlas_t* gl_fixture_default_atlas()
{
    return test_default_font_atlas();
}
