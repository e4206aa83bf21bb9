/*
 * Expands one word list three times: into text pointers, into byte lengths and into a compile-time
 * count. Text and length at one index therefore come from the same entry. An entry's position is
 * its dictionary index, so inserting or moving a word shifts the ranges the header's constants
 * name.
 */
#include "app/dictionary.h"

// Entry 108 is spelled "pertrichor"; the words are shown exactly as stored.
#define DIC_ENTRIES(X) \
    X("do_not_use") X("quen") X("mi") X("ra") X(".") X(",") X(";") X(":") X("i") X("you") \
    X("he") X("she") X("we") X("they") X("it") X("would") X("like") X("love") X("to") X("create") \
    X("write") X("sing") X("compose") X("think") X("ponder") X("a") X("about") X("poem") X("song") X("story") \
    X("has") X("have") X("had") X("is") X("are") X("were") X("been") X("sky") X("grave") X("ground") \
    X("deep") X("cloud") X("rain") X("sun") X("alive") X("dead") X("born") X("tree") X("old") X("young") \
    X("happy") X("sad") X("angry") X("hungry") X("hunger") X("need") X("poor") X("rich") X("well") X("not") \
    X("walk") X("run") X("am") X("morning") X("evening") X("day") X("night") X("smoke") X("mist") X("fog") \
    X("winter") X("summer") X("fall") X("spring") X("sleep") X("awake") X("at") X("people") X("out") X("in") \
    X("mind") X("my") X("your") X("truth") X("filth") X("stay") X("go") X("gone") X("forest") X("stone") \
    X("branch") X("orange") X("strange") X("dog") X("cat") X("bird") X("plane") X("hill") X("mountain") X("more") \
    X("less") X("hurt") X("heal") X("feel") X("weird") X("storm") X("wind") X("breeze") X("pertrichor") X("road") \
    X("lonely") X("fine") X("with") X("down") X("up") X("hot") X("cold") X("beautiful") X("horrible") X("strength") \
    X("weakness") X("weak") X("move") X("work") X("wait") X("procrastinate") X("live") X("don't") X("do") X("flame") \
    X("candle") X("light") X("darkness") X("bell") X("fruit") X("apple") X("into") X("the") X("for") X("on") \
    X("under") X("near") X("close") X("within") X("off") X("from") X("toward") X("by") X("0") X("1") \
    X("2") X("3") X("4") X("5") X("6") X("7") X("8") X("9") X("hand") X("leg") \
    X("dic_count")

#define DIC_WORD(s) s,
// sizeof counts a literal's terminating zero, hence the minus 1: "quen" takes 5 bytes and gives 4.
// It needs a literal or array; a pointer would give the pointer's size.
#define DIC_LENGTH(s) (u16)(sizeof(s) - 1),

// The header's extern declaration gives these const tables external linkage.
const char* const dic_words[dic_entry_count] = {DIC_ENTRIES(DIC_WORD)};
const u16 dic_lengths[dic_entry_count] = {DIC_ENTRIES(DIC_LENGTH)};

#define DIC_ONE(s) +1
// Too few entries would otherwise compile, leaving null pointers and zero lengths at the end.
// Order is not checked.
static_assert(0 DIC_ENTRIES(DIC_ONE) == dic_entry_count, "every entry listed once");
