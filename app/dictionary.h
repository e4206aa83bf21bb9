// The dictionary: the program's whole vocabulary, 161 fixed entries.
//
// A dictionary index (u32) is all a word slot stores; the text is looked up when the word is
// drawn or appended to the poem: the dic_lengths[i] bytes at dic_words[i], lower-case ASCII
// (each stored with a terminating zero that nothing relies on). Lookups are plain array
// accesses without a bounds check; the program only looks up indices 1 to 159.
//
//   0          "do_not_use"  placeholder, never shown
//   1..3       "quen" "mi" "ra"  the title words of the introduction
//   4..7       "." "," ";" ":"   punctuation: ends a poem line; clicking 4 ends the introduction
//   8..14      "i" .. "it"       the pronouns; with 4..7 always offered after the introduction
//   8..159     "i" .. "leg"      the 152 entries random words are drawn from
//   148..157   "0" .. "9"        the digits, drawn like any other word
//   160        "dic_count"       closes the table; never shown
#pragma once
#include "base/types.h"

const u32 dic_count = 160;        // entries before the closing one
const u32 dic_entry_count = 161;  // rows of the tables
const u32 dic_title_first = 1;
const u32 dic_title_last = 3;
const u32 dic_full_stop = 4;         // also the first punctuation mark
const u32 dic_punctuation_last = 7;
const u32 dic_pronoun_last = 14;
const u32 dic_random_first = 8;
const u32 dic_random_count = 152;

extern const char* const dic_words[dic_entry_count];
extern const u16 dic_lengths[dic_entry_count];
