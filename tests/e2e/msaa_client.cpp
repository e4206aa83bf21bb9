// A screen reader's ears, for the end-to-end tests: a program in its own process that finds the
// game's window, holds its accessible client object (AccessibleObjectFromWindow), listens to
// its events out of context (SetWinEventHook) and reads each event's object
// (AccessibleObjectFromEvent). One line per thing heard, on standard output:
//
//   root name=<name> value=<value> children=<n>     the held object, whenever its answer changes
//   event focus|name|value|alert child=<id> name=<name> value=<value> box=<x>,<y>,<w>,<h>
//   gone hr=0x........                              the window went; the held object's answer
//
// Line breaks inside a text are written as \n. It ends when the game's window is gone (after
// asking the object it still holds once more) or after ten minutes.
//
// quen_msaa_client.exe minimise|restore shows the game's window so (as the player would from
// the taskbar) and exits: without a window manager nothing else can.
#include <windows.h>
#include <ole2.h>
#include <oleacc.h>
#include <stdio.h>
#include <string.h>
#include <string>

static HWND game_window;

static std::string utf8(const wchar_t* text)
{
    std::string out;
    if (!text) return out;
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return out;
    out.resize((size_t)n - 1);
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    std::string escaped;
    for (char c : out) {
        if (c == '\n') escaped += "\\n";
        else if (c == '\r') escaped += "\\r";
        else escaped += c;
    }
    return escaped;
}

static std::string text_of(IAccessible* object, long child, bool value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = child;
    BSTR text = nullptr;
    HRESULT hr = value ? object->get_accValue(v, &text) : object->get_accName(v, &text);
    std::string out = SUCCEEDED(hr) ? utf8(text) : "<error>";
    if (text) SysFreeString(text);
    return out;
}

static void CALLBACK heard(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD)
{
    if (window != game_window || object != OBJID_CLIENT) return;
    const char* kind = event == EVENT_OBJECT_FOCUS         ? "focus"
                       : event == EVENT_OBJECT_NAMECHANGE  ? "name"
                       : event == EVENT_OBJECT_VALUECHANGE ? "value"
                       : event == EVENT_SYSTEM_ALERT       ? "alert"
                                                           : nullptr;
    if (!kind) return;
    IAccessible* accessible = nullptr;
    VARIANT which;
    VariantInit(&which);
    HRESULT hr = AccessibleObjectFromEvent(window, (DWORD)object, (DWORD)child, &accessible, &which);
    if (FAILED(hr) || !accessible) {
        printf("event %s child=%ld failed hr=0x%08lx\n", kind, (long)child, (unsigned long)hr);
        fflush(stdout);
        return;
    }
    long id = which.vt == VT_I4 ? which.lVal : CHILDID_SELF;
    long x = 0, y = 0, width = 0, height = 0;
    accessible->accLocation(&x, &y, &width, &height, which);
    printf("event %s child=%ld name=%s value=%s box=%ld,%ld,%ld,%ld\n", kind, (long)child,
           text_of(accessible, id, false).c_str(), text_of(accessible, id, true).c_str(), x, y, width, height);
    fflush(stdout);
    accessible->Release();
}

int main(int argc, char** argv)
{
    if (argc == 2) {
        HWND game = FindWindowW(L"simple_window", L"Quenmira");
        if (!game) return 1;
        ShowWindow(game, strcmp(argv[1], "minimise") == 0 ? SW_MINIMIZE : SW_RESTORE);
        return 0;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    DWORD start = GetTickCount();
    while (!(game_window = FindWindowW(L"simple_window", L"Quenmira"))) {
        if (GetTickCount() - start > 120000) {
            printf("no window\n");
            return 2;
        }
        Sleep(100);
    }
    DWORD process = 0;
    GetWindowThreadProcessId(game_window, &process);
    IAccessible* root = nullptr;
    HRESULT hr = AccessibleObjectFromWindow(game_window, (DWORD)OBJID_CLIENT, __uuidof(IAccessible), (void**)&root);
    if (FAILED(hr) || !root) {
        printf("no object hr=0x%08lx\n", (unsigned long)hr);
        return 3;
    }
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_MIN, EVENT_MAX, nullptr, heard, process, 0, WINEVENT_OUTOFCONTEXT);
    printf("listening hook=%d\n", hook ? 1 : 0);
    fflush(stdout);

    std::string last;
    start = GetTickCount();
    while (GetTickCount() - start < 600000) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        if (!IsWindow(game_window)) {
            // The game is gone; the object held since the start is asked once more.
            VARIANT self;
            VariantInit(&self);
            self.vt = VT_I4;
            self.lVal = CHILDID_SELF;
            BSTR name = nullptr;
            hr = root->get_accName(self, &name);
            printf("gone hr=0x%08lx\n", (unsigned long)hr);
            fflush(stdout);
            if (name) SysFreeString(name);
            break;
        }
        long children = -1;
        root->get_accChildCount(&children);
        char count[32];
        snprintf(count, sizeof(count), "%ld", children);
        std::string now = "root name=" + text_of(root, CHILDID_SELF, false) + " value=" + text_of(root, CHILDID_SELF, true) +
                          " children=" + count;
        if (now != last) {
            printf("%s\n", now.c_str());
            fflush(stdout);
            last = now;
        }
    }
    if (hook) UnhookWinEvent(hook);
    root->Release();
    CoUninitialize();
    return 0;
}
