// The game as main starts it, on the recorder's render state (tests/gl/fixture.h): the
// untextured batch and the 24-pixel text batch over the default atlas, a seeded generator, the
// 32 words spawned, the poem arena, and a clock that advances one sixtieth of a second at
// every reading, so words live, fade and respawn at the game's pace whatever the machine.
#pragma once
#include "fixture.h"

// Starts the game in `fixture` (reset here) with its introduction on or off. False when the
// atlas or a batch could not be made.
bool game_fixture_start(gl_fixture_t* fixture, u32 intro);
