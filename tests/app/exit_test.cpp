// The program's exit path, run again and again: quenmira.exe starts, shows its window and
// runs its frame loop for a moment, then is asked to close, in turn through the close box (WM_SYSCOMMAND
// SC_CLOSE, which becomes WM_CLOSE) and through Alt+F4 as the pump receives it (WM_SYSKEYDOWN
// F4). Every run must end by itself with exit code 0. Prints the time from the request to the
// end of the process for each run, then the median and the longest: the frame in progress, the
// closing frame, gl_shutdown and the process's end (on a busy machine the frames dominate).
// Those times are the close-time benchmark (docs/timings.md), never judged here: the test's
// bounds (a window within three minutes, an end within a minute of the request) catch a hang.
//   app_exit_test QUENMIRA_EXE [runs]    (default 20 runs)
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <algorithm>
#include <string>

struct found_window_t {
    DWORD process_id;
    HWND window;
};

static BOOL CALLBACK find_game_window(HWND window, LPARAM parameter)
{
    found_window_t* found = (found_window_t*)parameter;
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    wchar_t class_name[64] = {};
    GetClassNameW(window, class_name, 64);
    if (process_id != found->process_id || wcscmp(class_name, L"simple_window") != 0) return TRUE;
    found->window = window;
    return FALSE;
}

// A Unix path as Wine's drive Z: sees it; a Windows path as it is.
static std::wstring windows_path(const char* path)
{
    std::wstring out = path[0] == '/' ? L"Z:" : L"";
    for (const char* c = path; *c; c++) out += *c == '/' ? L'\\' : (wchar_t)(unsigned char)*c;
    return out;
}

static double seconds_since(LARGE_INTEGER start)
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return (double)(now.QuadPart - start.QuadPart) / (double)frequency.QuadPart;
}

// Waits for the process to end, answering this thread's messages meanwhile as any program
// with a window would.
static bool wait_pumping(HANDLE process, double seconds)
{
    LARGE_INTEGER started;
    QueryPerformanceCounter(&started);
    while (seconds_since(started) < seconds) {
        DWORD r = MsgWaitForMultipleObjects(1, &process, FALSE, 50, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0) return true;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    return false;
}

// One run; returns the seconds from the close request to the end of the process, or a
// negative value on failure (printed).
static double exit_run(const std::wstring& exe, bool alt_f4)
{
    wchar_t work[MAX_PATH];
    GetTempPathW(MAX_PATH, work);
    std::wstring command = L"\"" + exe + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(exe.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, work,
                        &startup, &process)) {
        printf("CreateProcess failed: %lu\n", GetLastError());
        return -1;
    }
    found_window_t found = {process.dwProcessId, nullptr};
    LARGE_INTEGER started;
    QueryPerformanceCounter(&started);
    while (!found.window && seconds_since(started) < 180 &&
           WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT)
        EnumWindows(find_game_window, (LPARAM)&found);
    double result = -1;
    if (!found.window) {
        printf("no game window within 180 s\n");
    } else {
        // The window is shown early in the start-up, before the fonts and shaders; the game's
        // thread answers a sent message only in its frame loop's pump, once a frame. Ten
        // answers: the first frames, which set up the rasteriser's pipelines and take far
        // longer than the others, are over.
        for (int frame = 0; frame < 10; frame++) {
            DWORD_PTR answer = 0;
            if (!SendMessageTimeoutW(found.window, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &answer)) {
                printf("the game's thread did not answer within 60 s\n");
                break;
            }
        }
        LARGE_INTEGER requested;
        QueryPerformanceCounter(&requested);

        if (alt_f4) {
            LPARAM alt_down = 1 | (0x3e << 16) | (1 << 29);  // F4's scan code, Alt held
            PostMessageW(found.window, WM_SYSKEYDOWN, VK_F4, alt_down);
            PostMessageW(found.window, WM_SYSKEYUP, VK_F4, alt_down | (1u << 30) | (1u << 31));
        } else {
            PostMessageW(found.window, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        if (!wait_pumping(process.hProcess, 60.0)) {
            printf("still running 60 s after the close request\n");
        } else {
            double seconds = seconds_since(requested);
            DWORD code = 1;
            GetExitCodeProcess(process.hProcess, &code);
            if (code != 0) printf("exit code %lu (0x%lx)\n", code, code);
            else result = seconds;
        }
    }
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process.hProcess, 99);
        WaitForSingleObject(process.hProcess, 10000);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        printf("usage: app_exit_test QUENMIRA_EXE [runs]\n");
        return 2;
    }
    std::wstring exe = windows_path(argv[1]);
    int runs = argc > 2 ? atoi(argv[2]) : 20;
    if (runs < 1) runs = 1;
    SetEnvironmentVariableW(L"QUENMIRA_NO_DIALOG", L"1");  // a failed start must not wait on a box
    double times[1000];
    int done = 0;
    for (int run = 0; run < runs && run < 1000; run++) {
        bool alt_f4 = run % 2 == 1;
        double seconds = exit_run(exe, alt_f4);
        if (seconds < 0) {
            printf("run %d (%s) failed\n", run + 1, alt_f4 ? "Alt+F4" : "close box");
            return 1;
        }
        printf("run %2d  %-9s  ended %.3f s after the request, exit code 0\n", run + 1,
               alt_f4 ? "Alt+F4" : "close box", seconds);
        fflush(stdout);
        times[done++] = seconds;
    }
    std::sort(times, times + done);
    printf("%d runs, all exit code 0: median %.3f s, longest %.3f s\n", done, times[done / 2],
           times[done - 1]);
    return 0;
}
