// Key tables, scan codes, the key state byte and the text of WM_CHAR: plain arithmetic, tested in
// both builds.
#include <gtest/gtest.h>
#include "window/window.h"

// Walks the two tables from both ends: the first loop goes from a virtual key to its code and
// back, the second from a code to its virtual key and back. A swap made identically in both tables
// would still pass here; the fixed numbers in the next test catch that for the codes they list.
TEST(WindowKeyTables, VirtualKeyTableIsInvertedExceptTheSharedKeys)
{
    u32 listed = 0;
    for (u32 vk = 0; vk < 256; vk++) {
        u8 code = window_vk_to_key[vk];
        // Zero means that no code belongs to this virtual key, so the entry has no way back to
        // check.
        if (code == 0) continue;
        listed++;
        EXPECT_LT(code, window_key_count) << "vk " << vk;
        EXPECT_EQ(window_key_to_vk[code], vk) << "vk " << vk;
    }
    // 172 codes, two of which share a virtual key with their neighbour.
    EXPECT_EQ(listed, 170u);
    for (u32 code = 1; code < window_key_count; code++) {
        // Codes 16 and 17 both map to 0x15, and 20 and 21 both map to 0x19. The reverse table has
        // room for one code per virtual key and holds the lower one, so 17 comes back as 16 and 21
        // as 20.
        u32 expected = code == 17 ? 16 : code == 21 ? 20 : code;
        EXPECT_EQ(window_vk_to_key[window_key_to_vk[code]], expected) << "code " << code;
    }
    // Code 0 and virtual key 0 stand for no key in both directions, which is why the loop above
    // starts at 1.
    EXPECT_EQ(window_key_to_vk[0], 0);
    EXPECT_EQ(window_vk_to_key[0], 0);
}

TEST(WindowKeyTables, CodesTheProgramAndTheModifierRulesUse)
{
    // Many rows sit at the edges of runs, where an inserted or dropped entry would shift
    // everything after it. Codes do not strictly follow virtual key order: 94 is 0x6f while 97 is
    // 0x6c, and 149 is 0xbb while 151 is 0xbc.
    struct {
        u32 code, vk;
    } cases[] = {
        {window_key_mouse_left, 0x01}, {window_key_mouse_right, 0x02}, {window_key_mouse_middle, 0x04},
        {window_key_mouse_x1, 0x05},   {window_key_mouse_x2, 0x06},    {window_key_escape, 0x1b},
        {window_key_control, 0x11},    {window_key_left_control, 0xa2}, {window_key_right_control, 0xa3},
        {window_key_c, 0x43},          {window_key_f12, 0x7b},
        {6, 0x03},   {11, 0x10},  {16, 0x15},  {17, 0x15},  {20, 0x19},  {21, 0x19},  {27, 0x20},
        {42, 0x2f},  {43, 0x30},  {53, 0x41},  {78, 0x5a},  {82, 0x5f},  {94, 0x6f},  {97, 0x6c},
        {99, 0x70},  {122, 0x87}, {123, 0x90}, {125, 0xa0}, {126, 0xa1}, {127, 0xa2}, {128, 0xa3},
        {129, 0xa4}, {130, 0xa5}, {148, 0xb7}, {149, 0xbb}, {151, 0xbc}, {161, 0xe2}, {162, 0xfe},
        {163, 0xe5}, {164, 0xe7}, {165, 0xf6}, {172, 0xfd},
    };
    for (auto& c : cases) EXPECT_EQ(window_key_to_vk[c.code], c.vk) << "code " << c.code;
    EXPECT_EQ(window_vk_to_key[0x15], 16);
    EXPECT_EQ(window_vk_to_key[0x19], 20);
    EXPECT_EQ(window_vk_to_key[0x07], 0);  // unassigned
    EXPECT_EQ(window_vk_to_key[0xff], 0);
}

TEST(WindowScancodes, IndexTable)
{
    // Plain codes up to 0x7b are their own index. From 0xe010 the index is 124 plus the distance
    // from 0xe010, so 0xe037 gives 124 + 0x27 = 163 and 0xe06d gives 217. The two three-byte codes
    // follow at 218 and 219. Codes such as 0xe00f or 0xe11d give an index above 255, outside a
    // 256-entry key array.
    struct {
        u32 scancode, index;
    } cases[] = {
        {0x01, 0x01},        {0x45, 0x45},   {0x7b, 123},      {0xe00f, 0xe00f}, {0xe010, 124},
        {0xe037, 163},       {0xe06d, 217},  {0xe100, 0x16c},  {0xe11d, 0x189},  {0xe11d45, 218},
        {0xe11d46, 219},
    };
    for (auto& c : cases) EXPECT_EQ(window_scancode_index(c.scancode), c.index) << std::hex << c.scancode;
}

TEST(WindowScancodes, RefreshListHasItsKeysInDistinctSlots)
{
    bool used[256] = {};
    u32 plain = 0, extended = 0;
    for (u32 i = 0; i < window_scancode_count; i++) {
        u32 s = window_scancodes[i];
        if (i > 0) {
            // Strictly rising order also rules out a scan code listed twice.
            EXPECT_GT(s, window_scancodes[i - 1]);
        }
        u32 index = window_scancode_index(s);
        // This has to stop the test on failure, because index is used on the 256-entry array right
        // below.
        ASSERT_LT(index, 256u) << std::hex << s;
        // Two scan codes sharing a slot would overwrite each other's key state.
        EXPECT_FALSE(used[index]) << std::hex << s;
        used[index] = true;
        if (s < 0x80) plain++;
        else if ((s & 0xff00) == 0xe000) extended++;
    }
    EXPECT_EQ(plain, 113u);
    EXPECT_EQ(extended, 40u);
    EXPECT_EQ(window_scancodes[window_scancode_count - 1], 0xe11d45u);
    EXPECT_TRUE(used[0x54]);    // the plain 0x54 is listed although it arrives as 0xE037
    EXPECT_FALSE(used[0x55]);
    EXPECT_TRUE(used[163]);     // Print Screen
}

TEST(WindowScancodes, RawRecordsPauseAndFakeShifts)
{
    // Each row: the record codes of one pump, and the scan codes they give (0 = ignored).
    struct {
        const char* name;
        u32 codes[3];
        u32 results[3];
    } cases[] = {
        {"Pause is E1 1D then 45", {0xe11d, 0x45, 0}, {0, 0xe11d45, 0}},
        {"a second E1 1D while pending is dropped", {0xe11d, 0xe11d, 0x45}, {0, 0, 0x45}},
        {"pending ends after one record", {0xe11d, 0x1e, 0x45}, {0, 0x1e, 0x45}},
        {"Alt+Print Screen", {0x54, 0xe037, 0}, {0xe037, 0xe037, 0}},
        {"fake Shift codes", {0xe02a, 0xe0aa, 0xe0b6}, {0, 0, 0}},
        {"fake right Shift, then a real one", {0xe036, 0x36, 0x2a}, {0, 0x36, 0x2a}},
        {"plain and extended keys pass", {0x1e, 0xe048, 0x45}, {0x1e, 0xe048, 0x45}},
    };
    for (auto& c : cases) {
        // The pending flag carries an E1 1D from one record to the next, so each row starts with
        // it cleared. The record after E1 1D uses it up whatever it is, which is why a later 0x45
        // in the second and third rows comes out as plain 0x45 and not as Pause.
        u32 pending = 0;
        // A zero code ends the row, so the results after it are padding and are not compared.
        for (u32 i = 0; i < 3 && c.codes[i]; i++)
            EXPECT_EQ(window_raw_scancode(c.codes[i], &pending), c.results[i]) << c.name << " record " << i;
    }
}

TEST(WindowKeyByte, Arithmetic)
{
    // Bit 0 of the byte is set while the key is down, bit 1 marks an auto-repeat, and the upper
    // six bits count transitions, so one transition adds 4. A press from 0 gives 4 + 1 = 5, and
    // the release after it gives two transitions and up, 8. Force counts a transition even when
    // the down state does not change: 1 becomes 4 + 2 + 1 = 7. At 63 transitions (0xfc) one more
    // wraps the count to 0 and leaves only the down bit.
    struct {
        const char* name;
        u8 old;
        u32 down, force;
        u8 expected;
    } keys[] = {
        {"press", 0x00, 1, 0, 5},
        {"release after a press in the same frame", 0x05, 0, 0, 8},
        {"auto-repeat in a later frame", 0x01, 1, 0, 3},
        {"auto-repeat after the press in one frame", 0x05, 1, 0, 7},
        {"release of a key that is up", 0x00, 0, 0, 0},
        {"Print Screen down while down still counts", 0x01, 1, 1, 7},
        {"Print Screen up while up still counts", 0x00, 0, 1, 4},
        {"transition count wraps after 63", 0xfc, 1, 0, 1},
    };
    for (auto& c : keys) EXPECT_EQ(window_key_byte_key(c.old, c.down, c.force), c.expected) << c.name;

    // Buttons have no auto-repeat, so a press always counts as a transition, even if the byte
    // already says down: 1 becomes 5, where a key would become 3. A release of a button that is
    // already up leaves the byte unchanged.
    struct {
        const char* name;
        u8 old;
        u32 down;
        u8 expected;
    } buttons[] = {
        {"press", 0x00, 1, 5},
        {"release after a press in the same frame", 0x05, 0, 8},
        {"press of a button the byte holds down (stale: focus gain, a release lost)", 0x01, 1, 5},
        {"release of a button already up (a double click's second release)", 0x00, 0, 0},
        {"release of a button already up after a tap in the same frame", 0x08, 0, 8},
        {"press again after a tap in the same frame", 0x08, 1, 13},
    };
    for (auto& c : buttons) EXPECT_EQ(window_key_byte_button(c.old, c.down), c.expected) << c.name;

    // A new frame keeps only the down bit; the repeat mark and the transition count belong to the
    // frame that ended.
    EXPECT_EQ(window_key_byte_frame_start(0x07), 1);
    EXPECT_EQ(window_key_byte_frame_start(0x08), 0);
    // Losing focus turns a held key into up with exactly one transition, 4, which reads as
    // released. The old count is discarded, so a key already up becomes 0 even after a tap.
    EXPECT_EQ(window_key_byte_focus_lost(0x05), 4);
    EXPECT_EQ(window_key_byte_focus_lost(0x03), 4);
    EXPECT_EQ(window_key_byte_focus_lost(0x08), 0);

    struct {
        u8 state;
        bool pressed, released;
    } tests[] = {{0, false, false}, {1, false, false}, {3, false, false}, {5, true, false},
                 {7, true, false},  {4, false, true},  {8, false, true},  {9, true, false}};
    // Both tests need at least one transition in the frame and then look at the final state. A
    // tap, 8, is therefore released and not pressed, and 3 is neither, since a repeat is no
    // transition.
    for (auto& c : tests) {
        EXPECT_EQ(window_key_pressed(c.state), c.pressed) << int(c.state);
        EXPECT_EQ(window_key_released(c.state), c.released) << int(c.state);
    }
}

TEST(WindowKeys, WentDownCountsAPressEvenWhenReleasedInTheSameFrame)
{
    struct {
        u8 state;
        bool went_down;
    } tests[] = {
        {0, false},   // idle
        {1, false},   // held from an earlier frame
        {3, false},   // held, auto-repeat, no transition
        {4, false},   // released only
        {5, true},    // pressed
        {8, true},    // pressed and released (a tap)
        {9, true},    // released and pressed again
        {12, true},   // released, pressed, released
        {13, true},   // pressed, released, pressed
    };
    // A single transition is a press only if the key ends down, as in 5 against 4. Two or more
    // transitions always include a press, whatever the final state.
    for (auto& c : tests) EXPECT_EQ(window_key_went_down(c.state), c.went_down) << int(c.state);
}

TEST(WindowText, Utf16UnitsAndThePendingHighSurrogate)
{
    // Each row: units in order; the code points produced (0xffffffff: none) and what stays pending.
    struct {
        const char* name;
        u16 units[3];
        u32 codepoints[3];
        u16 pending_after;
    } cases[] = {
        {"a pair", {0xd83d, 0xde00, 0}, {0xffffffff, 0x1f600, 0}, 0},
        {"highest pair", {0xdbff, 0xdfff, 0}, {0xffffffff, 0x10ffff, 0}, 0},
        {"a later high half replaces the first", {0xd800, 0xd83d, 0xde00}, {0xffffffff, 0xffffffff, 0x1f600}, 0},
        {"a low half alone lies far above U+10FFFF", {0xde00, 0, 0}, {0xfca10200, 0, 0}, 0},
        {"a plain unit keeps the high half pending", {0xd83d, 0x61, 0}, {0xffffffff, 0x61, 0}, 0xd83d},
        {"a high half at the end stays pending", {0x41, 0xd83d, 0}, {0x41, 0xffffffff, 0}, 0xd83d},
    };
    // A pair joins as 0x10000 + ((high - 0xd800) << 10) + (low - 0xdc00): for d83d de00 that is
    // 0x10000 + 0xf400 + 0x200 = 0x1f600. With nothing pending, high counts as 0 and the unsigned
    // result wraps, which gives 0xfca10200 for a lone de00. Completing a pair clears the pending
    // half, while a plain unit leaves it in place.
    for (auto& c : cases) {
        u16 pending = 0;
        for (u32 i = 0; i < 3 && c.units[i]; i++) {
            // Preset to the marker for none; the value is compared only when the call reports that
            // it produced a code point.
            u32 codepoint = 0xffffffff;
            bool produced = window_utf16_unit(c.units[i], &pending, &codepoint);
            EXPECT_EQ(produced, c.codepoints[i] != 0xffffffff) << c.name << " unit " << i;
            if (produced) {
                EXPECT_EQ(codepoint, c.codepoints[i]) << c.name << " unit " << i;
            }
        }
        EXPECT_EQ(pending, c.pending_after) << c.name;
    }
}
