// Shared by the text tests: the DejaVu stand-ins for the two Windows fonts, one atlas built from
// them per test program, and a log echo that keeps the messages.
#pragma once
#include "text/text.h"
#include <string>
#include <vector>

#include "common/test_fonts.h"

#define TEXT_MONO_PATH TEST_MONO_PATH
#define TEXT_SANS_PATH TEST_SANS_PATH

// The atlas at the size the program asks for, built on first use.
inline gl_font_atlas_t* text_test_atlas()
{
    static gl_font_atlas_t* atlas;
    if (!atlas) {
        i32 error = 0;
        atlas = gl_font_atlas_create_from_files(DATA_LITERAL(TEXT_MONO_PATH),
                                                DATA_LITERAL(TEXT_SANS_PATH), 24, &error);
    }
    return atlas;
}

inline std::vector<std::string>& text_test_messages()
{
    static std::vector<std::string> messages;
    return messages;
}

inline void text_test_echo(const u8* message, u64 length)
{
    text_test_messages().push_back(std::string((const char*)message, length));
}

inline data_t text_view(const std::string& s)
{
    return data_t{s.size(), s.size(), (u8*)s.data()};
}
