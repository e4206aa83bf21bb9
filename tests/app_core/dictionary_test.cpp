// The dictionary's 161 entries, exactly as the game shows them.
#include "app/dictionary.h"
#include <gtest/gtest.h>
#include <string.h>
#include <string>

namespace {

// The whole table, index order, separated by single spaces.
const char* const expected_entries =
    "do_not_use quen mi ra . , ; : i you he she we they it would like love to create write "
    "sing compose think ponder a about poem song story has have had is are were been sky grave "
    "ground deep cloud rain sun alive dead born tree old young happy sad angry hungry hunger "
    "need poor rich well not walk run am morning evening day night smoke mist fog winter summer "
    "fall spring sleep awake at people out in mind my your truth filth stay go gone forest "
    "stone branch orange strange dog cat bird plane hill mountain more less hurt heal feel "
    "weird storm wind breeze pertrichor road lonely fine with down up hot cold beautiful "
    "horrible strength weakness weak move work wait procrastinate live don't do flame candle "
    "light darkness bell fruit apple into the for on under near close within off from toward "
    "by 0 1 2 3 4 5 6 7 8 9 hand leg dic_count";

// Built from the stored length, not the terminating zero, so a wrong length would show up in the
// text.
std::string entry(u32 i) { return std::string(dic_words[i], dic_lengths[i]); }

TEST(Dictionary, EveryEntryInOrder)
{
    std::string joined;
    for (u32 i = 0; i < dic_entry_count; ++i) {
        // Each length matches its text, which carries a terminating zero.
        ASSERT_EQ(strlen(dic_words[i]), dic_lengths[i]) << i;
        // No space before entry 0, to match the expected table's single separators.
        if (i) joined += ' ';
        joined += entry(i);
    }
    EXPECT_EQ(joined, expected_entries);
    // The closing entry sits at index 160, so dic_count is one less than the 161 entries the loop
    // walks.
    EXPECT_EQ(dic_count, 160u);
}

TEST(Dictionary, Groups)
{
    // Literal indexes pin positions and named constants pin the group borders: a word inserted
    // before 108 would move "pertrichor" and fail here even if the constants were moved along with
    // it.
    struct {
        u32 index;
        const char* text;
    } cases[] = {
        {0, "do_not_use"}, {dic_title_first, "quen"}, {3, "ra"}, {dic_full_stop, "."}, {7, ":"},
        {dic_random_first, "i"}, {dic_pronoun_last, "it"}, {108, "pertrichor"}, {127, "don't"},
        {148, "0"}, {157, "9"}, {dic_random_first + dic_random_count - 1, "leg"},
        {dic_count, "dic_count"},
    };
    for (auto c : cases) EXPECT_EQ(entry(c.index), c.text) << c.index;
}

TEST(Dictionary, RandomRangeHoldsOnlyShowableWords)
{
    // The random draw covers 8..159: no placeholder, title word, punctuation or closing entry.
    for (u32 i = dic_random_first; i < dic_random_first + dic_random_count; ++i) {
        std::string w = entry(i);
        // The title words are plain lowercase, so the character check below would let them
        // through; they have to be compared by name.
        EXPECT_FALSE(w == "do_not_use" || w == "quen" || w == "mi" || w == "ra" || w == "dic_count") << i;
        // Digits are allowed for the entries "0" to "9" and the apostrophe for "don't";
        // punctuation and underscores fail.
        for (char ch : w) EXPECT_TRUE((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '\'') << w;
    }
    // The range ends right before the closing entry: 8 + 152 = 160, so the last index drawn is
    // 159, "leg".
    EXPECT_EQ(dic_random_first + dic_random_count, dic_count);
}

}  // namespace
