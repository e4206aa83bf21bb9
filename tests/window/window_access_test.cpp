// The accessible object of the real window (Windows build, under Wine): what a screen reader
// reads from it, child by child, from a record filled as the game fills it, and that it answers
// "not connected" once the window is gone. In-process (same thread, same apartment): the
// object's own answers, without COM's marshalling, which the end-to-end test covers.
#include "window_test.h"
#include "window/window_access.h"
#include <ole2.h>
#include <oleacc.h>
#include <string.h>
#include <string>

// Takes UTF-16 to UTF-8 so that answers compare with the plain literals of the cases. A null BSTR,
// which an object may return for no text, gives an empty string.
static std::string narrow(BSTR text)
{
    std::string out;
    if (!text) return out;
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // With length -1 the count includes the terminating zero: "sky" gives n = 4 and a string of 3,
    // and the second call writes its zero over the string's own terminator. A count of 0 (failure)
    // or 1 (empty text) leaves the result empty.
    if (n > 1) {
        out.resize((size_t)n - 1);
        WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    }
    return out;
}

// Active Accessibility names a child by a VT_I4 variant: CHILDID_SELF (0) is the object itself,
// and the words count from 1, so child 1 is words[0]. An integer variant owns nothing, so callers
// need not clear it.
static VARIANT child(long id)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = id;
    return v;
}

// Static, because the record is given only a pointer and a length.
static const char poem_text[] = "quen mi ra .\nsky ";

struct WindowAccess : testing::Test {
    window_t window = {};
    IAccessible* object = nullptr;

    void SetUp() override
    {
        i32 error = 0;
        // Puts the pointer outside the window made below, wherever it was before the test.
        SetCursorPos(1910, 10);
        window_create(&window, DATA_LITERAL("access"), 640, 480, 100, 100, 0, &error);
        ASSERT_EQ(error, 0);
        window_test_frames(&window, 2);
        // Two words drawn, the second highlighted, and a poem of two lines.
        window_access_t* a = &window.access;
        // Left, bottom, right, top in client pixels with y up, then the bytes and their length:
        // this word is 80 wide and 40 high.
        a->words[0] = window_access_word_t{100, 200, 180, 240, (const u8*)"quen", 4};
        a->words[1] = window_access_word_t{300, 50, 340, 90, (const u8*)"sky", 3};
        a->word_count = 2;
        // Counted from 1 like the child ids: 2 is words[1], and 0 means no highlight.
        a->highlighted = 2;
        a->focus_moves = 1;
        a->poem = (const u8*)poem_text;
        a->poem_length = sizeof(poem_text) - 1;
        a->frames = 1;
        // OBJID_CLIENT is negative; the DWORD cast keeps it from being sign-extended in a 64-bit
        // LPARAM. The positive result stands for the object and is good for one ObjectFromLresult
        // call, which yields the reference that TearDown releases.
        LRESULT result = SendMessageW(window.handle, WM_GETOBJECT, 0, (LPARAM)(DWORD)OBJID_CLIENT);
        ASSERT_GT(result, 0);
        ASSERT_EQ(ObjectFromLresult(result, __uuidof(IAccessible), 0, (void**)&object), S_OK);
        ASSERT_NE(object, nullptr);
    }
    void TearDown() override
    {
        // Still null when an assertion in SetUp failed, since TearDown runs then too.
        if (object) object->Release();
        window_destroy(&window);
    }
    // A failure comes back as its code in angle brackets, so a failed comparison shows it. The
    // caller owns the BSTR, and SysFreeString accepts null.
    std::string name(long id)
    {
        BSTR text = nullptr;
        HRESULT hr = object->get_accName(child(id), &text);
        std::string out = hr == S_OK ? narrow(text) : "<" + std::to_string((long)hr) + ">";
        SysFreeString(text);
        return out;
    }
    // S_FALSE means that the child has no value, which is kept apart from a value that is empty.
    std::string value(long id)
    {
        BSTR text = nullptr;
        HRESULT hr = object->get_accValue(child(id), &text);
        std::string out = hr == S_OK ? narrow(text) : hr == S_FALSE ? "<none>" : "<error>";
        SysFreeString(text);
        return out;
    }
    long role(long id)
    {
        VARIANT v;
        VariantInit(&v);
        return object->get_accRole(child(id), &v) == S_OK && v.vt == VT_I4 ? v.lVal : -1;
    }
};

TEST_F(WindowAccess, NamesValuesRolesAndChildrenAreTheRecords)
{
    long count = -1;
    EXPECT_EQ(object->get_accChildCount(&count), S_OK);
    // Only the two words are counted; the poem's child answers to its own id all the same.
    EXPECT_EQ(count, 2);
    struct {
        long id;
        const char* name;
        const char* value;
        long role;
    } cases[] = {
        {CHILDID_SELF, "sky", poem_text, ROLE_SYSTEM_CLIENT},  // named by the highlighted word
        {1, "quen", "<none>", ROLE_SYSTEM_LISTITEM},
        {2, "sky", "<none>", ROLE_SYSTEM_LISTITEM},
        {(long)window_access_poem_child, poem_text, poem_text, ROLE_SYSTEM_ALERT},
    };
    for (auto& c : cases) {
        EXPECT_EQ(name(c.id), c.name) << "child " << c.id;
        EXPECT_EQ(value(c.id), c.value) << "child " << c.id;
        EXPECT_EQ(role(c.id), c.role) << "child " << c.id;
    }
    // Children that do not exist.
    BSTR text = nullptr;
    EXPECT_EQ(object->get_accName(child(3), &text), E_INVALIDARG);
    EXPECT_EQ(object->get_accName(child(-5), &text), E_INVALIDARG);
    VARIANT wrong;
    VariantInit(&wrong);
    wrong.vt = VT_BSTR;
    EXPECT_EQ(object->get_accName(wrong, &text), E_INVALIDARG);
    // No highlight: the game's name; an empty poem on the poem's child says so.
    window.access.highlighted = 0;
    // The object already held must answer from the changed record, so it cannot have kept its
    // earlier answers.
    window.access.poem_length = 0;
    EXPECT_EQ(name(CHILDID_SELF), "Quenmira");
    EXPECT_EQ(value(CHILDID_SELF), "");
    EXPECT_EQ(name((long)window_access_poem_child), "The poem is empty.");
}

TEST_F(WindowAccess, LocationsHitTestsNavigationAndSelection)
{
    // Word 1 spans client x 100..180 and y 200..240 (y up): on the screen (y down) its top is
    // height - 240 below the client area's top.
    RECT client = window_test_client_on_screen(&window);
    long height = client.bottom - client.top;
    long x = 0, y = 0, w = 0, h = 0;
    EXPECT_EQ(object->accLocation(&x, &y, &w, &h, child(1)), S_OK);
    EXPECT_EQ(x, client.left + 100);
    EXPECT_EQ(y, client.top + height - 240);
    EXPECT_EQ(w, 80);
    EXPECT_EQ(h, 40);
    EXPECT_EQ(object->accLocation(&x, &y, &w, &h, child(CHILDID_SELF)), S_OK);
    EXPECT_EQ(x, client.left);
    EXPECT_EQ(w, client.right - client.left);

    VARIANT hit;
    // 220 above the client area's bottom and 120 from its left, inside word 1.
    EXPECT_EQ(object->accHitTest(client.left + 120, client.top + height - 220, &hit), S_OK);
    EXPECT_EQ(hit.vt, VT_I4);
    EXPECT_EQ(hit.lVal, 1);
    // Inside the client area but on no word, so the window itself is hit; past its right edge
    // nothing is.
    EXPECT_EQ(object->accHitTest(client.left + 5, client.top + 5, &hit), S_OK);
    EXPECT_EQ(hit.lVal, CHILDID_SELF);
    EXPECT_EQ(object->accHitTest(client.right + 50, client.top + 5, &hit), S_FALSE);

    VARIANT to;
    EXPECT_EQ(object->accNavigate(NAVDIR_FIRSTCHILD, child(CHILDID_SELF), &to), S_OK);
    EXPECT_EQ(to.lVal, 1);
    EXPECT_EQ(object->accNavigate(NAVDIR_NEXT, child(1), &to), S_OK);
    EXPECT_EQ(to.lVal, 2);
    // Word 2 is the last: the walk does not go on to the poem's child.
    EXPECT_EQ(object->accNavigate(NAVDIR_NEXT, child(2), &to), S_FALSE);

    VARIANT selected;
    EXPECT_EQ(object->get_accSelection(&selected), S_OK);
    EXPECT_EQ(selected.lVal, 2);
    VARIANT state;
    EXPECT_EQ(object->get_accState(child(2), &state), S_OK);
    // The state is a set of bits, so single flags are tested.
    EXPECT_TRUE(state.lVal & STATE_SYSTEM_SELECTED);
    EXPECT_EQ(object->get_accState(child(1), &state), S_OK);
    EXPECT_FALSE(state.lVal & STATE_SYSTEM_SELECTED);
    EXPECT_TRUE(state.lVal & STATE_SYSTEM_SELECTABLE);
}

TEST_F(WindowAccess, AnObjectHeldAfterTheWindowWentAnswersNotConnected)
{
    IAccessible* held = object;
    // A reference of its own, as a screen reader would hold; TearDown still releases the
    // fixture's.
    held->AddRef();
    window_destroy(&window);
    BSTR text = nullptr;
    EXPECT_EQ(held->get_accName(child(CHILDID_SELF), &text), CO_E_OBJNOTCONNECTED);
    // No string was handed out, so there is nothing to free.
    EXPECT_EQ(text, nullptr);
    long count = -1;
    EXPECT_EQ(held->get_accChildCount(&count), CO_E_OBJNOTCONNECTED);
    long x, y, w, h;
    EXPECT_EQ(held->accLocation(&x, &y, &w, &h, child(1)), CO_E_OBJNOTCONNECTED);
    held->Release();
}
