// The game for screen readers: Microsoft Active Accessibility's IAccessible over the record the
// game fills each frame (window/window_access.h), and the events that tell readers it changed.
//
// One accessible object stands for the client area; the words are its simple children (child
// ids, no objects of their own). It is a static object: it is never freed, so a client that
// still holds it after the window is gone finds memory that is still there and answers
// CO_E_OBJNOTCONNECTED. Every method runs on the game's thread, called by COM from the
// message pump of its single-threaded apartment, and reads the record as the last frame left it.
#include "window/window_win32.h"
#include "window/window_access.h"
#include <ole2.h>
#include <oleacc.h>
#include <stdlib.h>

namespace {

// Where the record is, while there is one to answer from.
struct window_access_server_t {
    window_t* window;   // null: the objects answer CO_E_OBJNOTCONNECTED
    HWND handle;
    u32 com_ready;      // 1: this thread is in a single-threaded apartment of ours
    u32 exit_hooked;
    // What the last announcement told.
    u32 focus_moves;
    u32 highlighted;
    u32 poem_requests;
    u64 poem_length;
    u64 frames;
};
window_access_server_t server;

const window_access_t* access_record(void)
{
    if (!server.window || !server.handle || !IsWindow(server.handle)) return nullptr;
    return &server.window->access;
}

// A BSTR of UTF-8 text (null for none; E_OUTOFMEMORY is the caller's to return then).
BSTR access_string(const u8* text, u64 length)
{
    if (length > 0x7fffffff) length = 0x7fffffff;
    int units = length ? MultiByteToWideChar(CP_UTF8, 0, (const char*)text, (int)length, nullptr, 0) : 0;
    BSTR result = SysAllocStringLen(nullptr, (UINT)units);
    if (result && units) MultiByteToWideChar(CP_UTF8, 0, (const char*)text, (int)length, result, units);
    return result;
}

HRESULT access_answer(BSTR* out, const u8* text, u64 length)
{
    *out = access_string(text, length);
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT access_literal(BSTR* out, const wchar_t* text)
{
    *out = SysAllocString(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// The child a VARIANT names: 0 the object itself, 1..word_count a word, the poem's id; -1 none.
long access_child(const window_access_t* a, VARIANT v)
{
    if (v.vt != VT_I4) return -1;
    long id = v.lVal;
    if (id == CHILDID_SELF || id == (long)window_access_poem_child) return id;
    if (id >= 1 && (u32)id <= a->word_count) return id;
    return -1;
}

// A word's box in screen pixels (y down), from its client box (y up).
RECT access_word_rect(const window_access_word_t* w)
{
    RECT client = {};
    GetClientRect(server.handle, &client);
    POINT origin = {0, 0};
    ClientToScreen(server.handle, &origin);
    RECT r;
    r.left = origin.x + (LONG)w->left;
    r.right = origin.x + (LONG)w->right;
    r.top = origin.y + (LONG)((f32)client.bottom - w->top);
    r.bottom = origin.y + (LONG)((f32)client.bottom - w->bottom);
    return r;
}

struct access_object_t final : IAccessible {
    LONG references = 1;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (IsEqualIID(id, __uuidof(IUnknown)) || IsEqualIID(id, __uuidof(IDispatch)) ||
            IsEqualIID(id, __uuidof(IAccessible))) {
            *out = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // Static storage: the count is kept for COM's sake, nothing is freed at zero.
    ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)InterlockedIncrement(&references); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        LONG left = InterlockedDecrement(&references);
        return left > 0 ? (ULONG)left : 0;
    }

    // IDispatch: no type information; clients call IAccessible directly.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

    // IAccessible
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override
    {
        if (!parent) return E_POINTER;
        *parent = nullptr;
        if (!access_record()) return CO_E_OBJNOTCONNECTED;
        return AccessibleObjectFromWindow(server.handle, (DWORD)OBJID_WINDOW, __uuidof(IDispatch), (void**)parent);
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override
    {
        if (!count) return E_POINTER;
        const window_access_t* a = access_record();
        if (!a) return CO_E_OBJNOTCONNECTED;
        *count = (long)a->word_count;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        const window_access_t* a = access_record();
        if (!a) return CO_E_OBJNOTCONNECTED;
        long id = access_child(a, child);
        if (id < 0) return E_INVALIDARG;
        if (id == CHILDID_SELF) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        return S_FALSE;  // the words are simple elements of this object
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override
    {
        if (!name) return E_POINTER;
        *name = nullptr;
        const window_access_t* a = access_record();
        if (!a) return CO_E_OBJNOTCONNECTED;
        long id = access_child(a, child);
        if (id < 0) return E_INVALIDARG;
        if (id == CHILDID_SELF) {
            if (a->highlighted && a->highlighted <= a->word_count) {
                const window_access_word_t* w = &a->words[a->highlighted - 1];
                return access_answer(name, w->text, w->length);
            }
            return access_literal(name, L"Quenmira");
        }
        if (id == (long)window_access_poem_child) {
            if (a->poem_length == 0) return access_literal(name, L"The poem is empty.");
            return access_answer(name, a->poem, a->poem_length);
        }
        const window_access_word_t* w = &a->words[id - 1];
        return access_answer(name, w->text, w->length);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override
    {
        if (!value) return E_POINTER;
        *value = nullptr;
        const window_access_t* a = access_record();
        if (!a) return CO_E_OBJNOTCONNECTED;
        long id = access_child(a, child);
        if (id < 0) return E_INVALIDARG;
        if (id == CHILDID_SELF || id == (long)window_access_poem_child) return access_answer(value, a->poem, a->poem_length);
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        const window_access_t* a = access_record();
        if (!a) return CO_E_OBJNOTCONNECTED;
        long id = access_child(a, child);
        if (id < 0) return E_INVALIDARG;
        if (id == CHILDID_SELF)
            return access_literal(out, L"A poem-writing game. Arrow keys and Tab choose a word, Enter adds it to "
                                       L"the poem, F2 reads the whole poem.");
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override
    {
        if (!role) return E_POINTER;
        VariantInit(role);
        const window_access_t* a = access_record();
        if (!a) return CO_E_OBJNOTCONNECTED;
        long id = access_child(a, child);
        if (id < 0) return E_INVALIDARG;
        role->vt = VT_I4;
        role->lVal = id == CHILDID_SELF ? ROLE_SYSTEM_CLIENT
                     : id == (long)window_access_poem_child ? ROLE_SYSTEM_ALERT
                                                             : ROLE_SYSTEM_LISTITEM;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override
    {
        if (!state) return E_POINTER;
        VariantInit(state);
        const window_access_t* a = access_record();
        if (!a) return CO_E_OBJNOTCONNECTED;
        long id = access_child(a, child);
        if (id < 0) return E_INVALIDARG;
        bool focused = GetFocus() == server.handle;
        long flags = STATE_SYSTEM_FOCUSABLE;
        if (id == CHILDID_SELF) {
            if (focused && !a->highlighted) flags |= STATE_SYSTEM_FOCUSED;
        } else if (id == (long)window_access_poem_child) {
            flags = STATE_SYSTEM_READONLY;
        } else {
            flags |= STATE_SYSTEM_SELECTABLE;
            if ((u32)id == a->highlighted) flags |= STATE_SYSTEM_SELECTED | (focused ? STATE_SYSTEM_FOCUSED : 0);
        }
        state->vt = VT_I4;
        state->lVal = flags;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR* help) override
    {
        if (!help) return E_POINTER;
        *help = nullptr;
        return access_record() ? S_FALSE : CO_E_OBJNOTCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, long* topic) override
    {
        if (file) *file = nullptr;
        if (topic) *topic = 0;
        return access_record() ? S_FALSE : CO_E_OBJNOTCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT, BSTR* shortcut) override
    {
        if (!shortcut) return E_POINTER;
        *shortcut = nullptr;
        return access_record() ? S_FALSE : CO_E_OBJNOTCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override
    {
        if (!focus) return E_POINTER;
        VariantInit(focus);
        const window_access_t* a = access_record();
        if (!a) return CO_E_OBJNOTCONNECTED;
        if (GetFocus() != server.handle) return S_FALSE;
        focus->vt = VT_I4;
        focus->lVal = a->highlighted ? (long)a->highlighted : CHILDID_SELF;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override
    {
        if (!selection) return E_POINTER;
        VariantInit(selection);
        const window_access_t* a = access_record();
        if (!a) return CO_E_OBJNOTCONNECTED;
        if (!a->highlighted) return S_FALSE;
        selection->vt = VT_I4;
        selection->lVal = (long)a->highlighted;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override
    {
        if (!action) return E_POINTER;
        *action = nullptr;
        const window_access_t* a = access_record();
        if (!a) return CO_E_OBJNOTCONNECTED;
        long id = access_child(a, child);
        if (id < 0) return E_INVALIDARG;
        if (id == CHILDID_SELF || id == (long)window_access_poem_child) return S_FALSE;
        return access_literal(action, L"Add to the poem");
    }
    // Choosing a word goes through the keys, as for every player.
    HRESULT STDMETHODCALLTYPE accSelect(long, VARIANT) override
    {
        return access_record() ? DISP_E_MEMBERNOTFOUND : CO_E_OBJNOTCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE accLocation(long* x, long* y, long* width, long* height, VARIANT child) override
    {
        if (!x || !y || !width || !height) return E_POINTER;
        *x = *y = *width = *height = 0;
        const window_access_t* a = access_record();
        if (!a) return CO_E_OBJNOTCONNECTED;
        long id = access_child(a, child);
        if (id < 0) return E_INVALIDARG;
        RECT r = {};
        if (id >= 1 && (u32)id <= a->word_count) {
            r = access_word_rect(&a->words[id - 1]);
        } else {
            GetClientRect(server.handle, &r);
            MapWindowPoints(server.handle, nullptr, (POINT*)&r, 2);
        }
        *x = r.left;
        *y = r.top;
        *width = r.right - r.left;
        *height = r.bottom - r.top;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override
    {
        if (!end) return E_POINTER;
        VariantInit(end);
        const window_access_t* a = access_record();
        if (!a) return CO_E_OBJNOTCONNECTED;
        long id = access_child(a, start);
        if (id < 0) return E_INVALIDARG;
        long to = 0;
        if (id == CHILDID_SELF) {
            if (direction == NAVDIR_FIRSTCHILD) to = a->word_count ? 1 : 0;
            else if (direction == NAVDIR_LASTCHILD) to = (long)a->word_count;
        } else if (id != (long)window_access_poem_child) {
            if (direction == NAVDIR_NEXT) to = (u32)id < a->word_count ? id + 1 : 0;
            else if (direction == NAVDIR_PREVIOUS) to = id - 1;
        }
        if (to <= 0) return S_FALSE;
        end->vt = VT_I4;
        end->lVal = to;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* child) override
    {
        if (!child) return E_POINTER;
        VariantInit(child);
        const window_access_t* a = access_record();
        if (!a) return CO_E_OBJNOTCONNECTED;
        POINT p = {x, y};
        for (u32 i = a->word_count; i-- > 0;) {
            RECT r = access_word_rect(&a->words[i]);
            if (PtInRect(&r, p)) {
                child->vt = VT_I4;
                child->lVal = (long)i + 1;
                return S_OK;
            }
        }
        RECT r = {};
        GetClientRect(server.handle, &r);
        MapWindowPoints(server.handle, nullptr, (POINT*)&r, 2);
        if (!PtInRect(&r, p)) return S_FALSE;
        child->vt = VT_I4;
        child->lVal = CHILDID_SELF;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT) override
    {
        return access_record() ? DISP_E_MEMBERNOTFOUND : CO_E_OBJNOTCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }
};

access_object_t access_object;

// The program is ending: whatever a client still holds answers "not connected".
void access_exit(void)
{
    window_access_end();
}

}  // namespace

i64 window_access_get_object(window_t* window, HWND__* handle, u64 wparam, i64 lparam, u32* handled)
{
    *handled = 0;
    // The object id is a DWORD: sign extension must not spoil the comparison.
    if ((DWORD)lparam != (DWORD)OBJID_CLIENT || !window) return 0;
    if (!server.com_ready) {
        // The objects live in this thread's single-threaded apartment, so that every call of a
        // client comes in through the message pump. A thread already in the multithreaded
        // apartment would take calls on other threads: then the system's default object answers.
        HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (hr != S_OK && hr != S_FALSE) return 0;
        server.com_ready = 1;
    }
    if (!server.exit_hooked) {
        atexit(access_exit);
        server.exit_hooked = 1;
    }
    server.window = window;
    server.handle = (HWND)handle;
    LRESULT result = LresultFromObject(__uuidof(IAccessible), (WPARAM)wparam, static_cast<IAccessible*>(&access_object));
    *handled = 1;
    return (i64)result;
}

void window_access_announce(window_t* window)
{
    if (!window || !window->handle) return;
    const window_access_t* a = &window->access;
    if (a->frames == server.frames) return;
    server.frames = a->frames;
    HWND handle = (HWND)window->handle;
    // A frame may hand the record to another window record (tests make several in turn).
    if (a->highlighted && a->highlighted <= a->word_count &&
        (a->focus_moves != server.focus_moves || a->highlighted != server.highlighted)) {
        NotifyWinEvent(EVENT_OBJECT_FOCUS, handle, OBJID_CLIENT, (LONG)a->highlighted);
        NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, handle, OBJID_CLIENT, CHILDID_SELF);
    }
    if (a->poem_length != server.poem_length) NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, handle, OBJID_CLIENT, CHILDID_SELF);
    if (a->poem_requests != server.poem_requests)
        NotifyWinEvent(EVENT_SYSTEM_ALERT, handle, OBJID_CLIENT, (LONG)window_access_poem_child);
    server.focus_moves = a->focus_moves;
    server.highlighted = a->highlighted;
    server.poem_requests = a->poem_requests;
    server.poem_length = a->poem_length;
}

void window_access_end(void)
{
    server.window = nullptr;
    server.handle = nullptr;
}
