// The Windows program's operating-system services. The one file of base/ that includes
// <windows.h>.
#include "base/os.h"
#include "base/file.h"
#include <windows.h>
#include <shlobj.h>
#include <knownfolders.h>
#include <intrin.h>

void* os_memory_reserve_commit(u64 size)
{
    if (size == 0) return nullptr;
    return VirtualAlloc(nullptr, (SIZE_T)size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void os_memory_release(void* memory, u64 size)
{
    if (!memory) return;
    // A file view is given back with its own call; VirtualFree refuses it.
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(memory, &region, sizeof(region)) && region.Type == MEM_MAPPED)
        UnmapViewOfFile(memory);
    else
        VirtualFree(memory, 0, MEM_RELEASE);
}

u64 os_performance_counter(void)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (u64)now.QuadPart;
}

u64 os_performance_frequency(void)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return (u64)frequency.QuadPart;
}

u64 os_timestamp_counter(void) { return __rdtsc(); }

void* os_file_open(const u16* name, u8 write, u32 replace)
{
    DWORD access = write ? GENERIC_WRITE : GENERIC_READ;
    DWORD share = write ? 0 : FILE_SHARE_READ;
    DWORD creation = write ? (replace ? CREATE_ALWAYS : CREATE_NEW) : OPEN_EXISTING;
    HANDLE file = CreateFileW((LPCWSTR)name, access, share, nullptr, creation, 0, nullptr);
    return file;
}

void os_file_close(void* file)
{
    if (file != INVALID_HANDLE_VALUE) CloseHandle((HANDLE)file);
}

u32 os_file_size(void* file, u64* size)
{
    LARGE_INTEGER s;
    if (!GetFileSizeEx((HANDLE)file, &s)) return 0;
    *size = (u64)s.QuadPart;
    return 1;
}

u32 os_file_seek(void* file, u64 offset)
{
    LARGE_INTEGER distance;
    distance.QuadPart = (LONGLONG)offset;
    return SetFilePointerEx((HANDLE)file, distance, nullptr, FILE_BEGIN) ? 1 : 0;
}

u32 os_file_read(void* file, void* destination, u32 size, u32* done)
{
    DWORD n = 0;
    BOOL ok = ReadFile((HANDLE)file, destination, size, &n, nullptr);
    *done = n;
    return ok ? 1 : 0;
}

const void* os_file_map(void* file, u64 size)
{
    if (size == 0 || size > (u64)(SIZE_T)-1) return nullptr;
    // Maximum size 0: the mapping is as long as the file; a view longer than that fails.
    HANDLE mapping = CreateFileMappingW((HANDLE)file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!mapping) return nullptr;
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, (SIZE_T)size);
    CloseHandle(mapping);  // the view keeps the mapping alive
    return view;
}

u32 os_file_write(void* file, const void* source, u32 size, u32* done)
{
    DWORD n = 0;
    BOOL ok = WriteFile((HANDLE)file, source, size, &n, nullptr);
    *done = n;
    return ok ? 1 : 0;
}

void* os_mutex_create(void) { return CreateMutexW(nullptr, FALSE, nullptr); }

void os_mutex_wait(void* mutex) { WaitForSingleObject((HANDLE)mutex, INFINITE); }

void os_mutex_release(void* mutex) { ReleaseMutex((HANDLE)mutex); }

void os_mutex_destroy(void* mutex)
{
    if (mutex) CloseHandle((HANDLE)mutex);
}

struct os_thread_start_t {
    os_thread_fn* fn;
    void* context;
};

static DWORD WINAPI os_thread_main(void* parameter)
{
    os_thread_start_t start = *(os_thread_start_t*)parameter;
    os_memory_release(parameter, sizeof(os_thread_start_t));
    start.fn(start.context);
    return 0;
}

void* os_thread_create(os_thread_fn* fn, void* context)
{
    os_thread_start_t* start = (os_thread_start_t*)os_memory_reserve_commit(sizeof(os_thread_start_t));
    if (!start) return nullptr;
    *start = os_thread_start_t{fn, context};
    HANDLE thread = CreateThread(nullptr, 0, os_thread_main, start, 0, nullptr);
    if (!thread) os_memory_release(start, sizeof(os_thread_start_t));
    // Work beside the game's thread yields to it: a frame comes first.
    else SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL);
    return thread;
}

void os_thread_join(void* thread)
{
    if (!thread) return;
    WaitForSingleObject((HANDLE)thread, INFINITE);
    CloseHandle((HANDLE)thread);
}

// Windows 10 1803 and later: a timer that fires when asked, not at the next tick of the
// system's clock (15.6 ms apart unless some program asked for a finer one). Older systems
// refuse the flag; Wine may too.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

static LONG os_sleep_timer_refused;

// Waits `ticks` (100 ns each) on a high-resolution timer of its own. Returns 0 when the
// system has no such timer or will not set it: the caller sleeps another way.
static u32 os_sleep_precise(i64 ticks)
{
    if (InterlockedCompareExchange(&os_sleep_timer_refused, 0, 0)) return 0;
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                          TIMER_MODIFY_STATE | SYNCHRONIZE);
    if (!timer) {
        InterlockedExchange(&os_sleep_timer_refused, 1);
        return 0;
    }
    LARGE_INTEGER due;
    due.QuadPart = -ticks;  // negative: relative to now
    u32 slept = SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) &&
                WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0;
    CloseHandle(timer);
    return slept;
}

void os_sleep_ms(u32 ms)
{
    if (ms == 0) {
        Sleep(0);
        return;
    }
    // Neither the timer nor Sleep promises not to wake a little early by the performance
    // counter: what is left is slept again, so the caller gets at least what it asked for.
    u64 frequency = os_performance_frequency();
    u64 start = os_performance_counter();
    u64 wanted = (u64)ms * frequency / 1000;
    for (;;) {
        u64 elapsed = os_performance_counter() - start;
        if (elapsed >= wanted) return;
        u64 left = wanted - elapsed;
        if (left > frequency) left = frequency;  // a second at a time: no overflow below
        u64 left_us = left * 1000000 / frequency + 1;
        if (!os_sleep_precise((i64)left_us * 10)) Sleep((DWORD)((left_us + 999) / 1000));
    }
}

u32 os_module_path(u16* buffer, u32 capacity)
{
    DWORD n = GetModuleFileNameW(nullptr, (LPWSTR)buffer, capacity);
    // A cut path may end in a terminating zero inside the count; it is not part of the path.
    u32 length = 0;
    while (length < n && buffer[length] != 0) ++length;
    return length;
}

u32 os_current_directory(u16* buffer, u32 capacity)
{
    // Too small a buffer makes the call report the size it needs and fill nothing.
    DWORD n = GetCurrentDirectoryW(capacity, (LPWSTR)buffer);
    if (n == 0 || n >= capacity) return 0;
    return n;
}

u32 os_directory_create(const u16* name)
{
    if (CreateDirectoryW((LPCWSTR)name, nullptr)) return 1;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return 0;
    // Something of that name exists: only a folder will do.
    DWORD attributes = GetFileAttributesW((LPCWSTR)name);
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return 0;
    }
    return 1;
}

u32 os_file_replace(const u16* from, const u16* to)
{
    return MoveFileExW((LPCWSTR)from, (LPCWSTR)to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 1
               : 0;
}

u32 os_file_delete(const u16* name) { return DeleteFileW((LPCWSTR)name) ? 1 : 0; }

u32 os_file_flush(void* file) { return FlushFileBuffers((HANDLE)file) ? 1 : 0; }

u32 os_error_last(void) { return (u32)GetLastError(); }

u32 os_error_is_exists(u32 code) { return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS; }

u64 os_error_text(u32 code, u8* out, u64 capacity)
{
    WCHAR text[512];
    DWORD units = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                 code, 0, text, 512, nullptr);
    // The system ends its texts with a full stop and a line break: keep one line without them.
    while (units > 0 && (text[units - 1] == L'\r' || text[units - 1] == L'\n' ||
                         text[units - 1] == L' ' || text[units - 1] == L'.')) {
        --units;
    }
    for (DWORD i = 0; i < units; ++i) {
        if (text[i] == L'\r' || text[i] == L'\n') text[i] = L' ';
    }
    // Cut at a whole character: convert what fits.
    u64 written = 0;
    for (DWORD i = 0; i < units; ++i) {
        u8 bytes[4];
        u32 c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10 | (u32)(text[i + 1] - 0xDC00));
            ++i;
        }
        u8 n = utf8_encode_code_point(c, bytes);
        if (n == 0) n = utf8_encode_code_point(0xFFFD, bytes);
        if (written + n > capacity) break;
        for (u8 k = 0; k < n; ++k) out[written + k] = bytes[k];
        written += n;
    }
    return written;
}

u32 os_user_language(void) { return GetUserDefaultUILanguage(); }

os_local_time_t os_local_time(void)
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    return os_local_time_t{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

const char os_path_separator = '\\';

u32 os_known_folder(u32 which, u16* buffer, u32 capacity)
{
    const KNOWNFOLDERID* id = which == os_folder_documents        ? &FOLDERID_Documents
                              : which == os_folder_local_app_data ? &FOLDERID_LocalAppData
                                                                  : nullptr;
    if (!id || capacity == 0) return 0;
    PWSTR path = nullptr;
    u32 length = 0;
    // The shell allocates the path even when it fails; CoTaskMemFree takes null too.
    if (SUCCEEDED(SHGetKnownFolderPath(*id, KF_FLAG_DEFAULT, nullptr, &path)) && path) {
        while (path[length] != 0) ++length;
        if (length + 1 > capacity) length = 0;
        for (u32 i = 0; i < length; ++i) buffer[i] = (u16)path[i];
    }
    CoTaskMemFree(path);
    return length;
}
