// Operating-system services the portable code needs. Declared here, implemented once per
// platform: base/os_win32.cpp (the Windows program) and base/os_posix.cpp (the host build).
// No other file of base/ touches the system.
#pragma once
#include "base/types.h"

// One reserve-and-commit request, read/write, zero-filled. Null when the system refuses.
void* os_memory_reserve_commit(u64 size);
// Gives a block back, or a file view from os_file_map (the program keeps its blocks and views;
// a failed whole-file read and the tests give theirs back).
void os_memory_release(void* memory, u64 size);

// The high-resolution counter and its ticks per second (QueryPerformanceCounter/Frequency).
u64 os_performance_counter(void);
u64 os_performance_frequency(void);

// The processor's time-stamp counter (seed material).
u64 os_timestamp_counter(void);

// Files: thin wrappers over the system's file calls; base/file.h builds the program's file
// operations on them. Handles are Win32 HANDLEs on Windows (file descriptors in disguise on
// the host); OS_FILE_INVALID is INVALID_HANDLE_VALUE.
#define OS_FILE_INVALID ((void*)(intptr_t)-1)
// name: zero-terminated UTF-16. write 0: GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING.
// write 1: GENERIC_WRITE, no sharing, CREATE_ALWAYS when replace is non-zero, else CREATE_NEW.
// Opening a directory fails. OS_FILE_INVALID on failure.
void* os_file_open(const u16* name, u8 write, u32 replace);
void os_file_close(void* file);
// 0 on failure.
u32 os_file_size(void* file, u64* size);
// Moves the file position to offset from the start; 0 on failure.
u32 os_file_seek(void* file, u64 offset);
// One system call each; *done receives the bytes moved. 0 on failure.
u32 os_file_read(void* file, void* destination, u32 size, u32* done);
u32 os_file_write(void* file, const void* source, u32 size, u32* done);
// The first `size` bytes of a file opened for reading, mapped read-only (CreateFileMappingW and
// MapViewOfFile; mmap): pages come from the system's file cache as they are first touched,
// without a copy. The view outlives the handle; give it back with os_memory_release. Null when
// the system cannot map the file (size 0, a pipe or device; on Windows a file shorter than
// `size`). Windows refuses to cut a file below a mapped view, so a size read after mapping
// holds for the view's life; POSIX maps past the end and does not stop a later cut: touching a
// page that is no longer in the file raises SIGBUS (the host build only maps its test fonts).
const void* os_file_map(void* file, u64 size);

// Mutexes (Win32 mutex objects). Null when creation fails. Waits never time out.
void* os_mutex_create(void);
void os_mutex_wait(void* mutex);
void os_mutex_release(void* mutex);
void os_mutex_destroy(void* mutex);

// Threads. The program's work runs on its one thread; a picture of the screen is encoded and
// written on a second one (app/keep.h), so that F12 does not hold up a frame.
typedef void os_thread_fn(void* context);
// Starts fn(context) on a new thread, below the game thread's priority on Windows (Wine here
// takes no notice). Null when the system refuses.
void* os_thread_create(os_thread_fn* fn, void* context);
// Waits until the thread has returned, then gives its handle back.
void os_thread_join(void* thread);
// Gives the calling thread's core away for at least `ms` milliseconds by the performance
// counter (0: only lets other threads run). On Windows a high-resolution waitable timer keeps it
// close to `ms`; where the system has none (before Windows 10 1803) Sleep rounds it up to the
// system's tick, often 15.6 ms.
void os_sleep_ms(u32 ms);

// The executable's full path in UTF-16 (GetModuleFileNameW): a path longer than the buffer
// arrives cut to `capacity` units. Returns the units stored, without a terminating zero.
u32 os_module_path(u16* buffer, u32 capacity);
// The current directory in UTF-16 (GetCurrentDirectoryW). Returns its units, without a
// terminating zero; 0 when it fails or does not fit with its terminating zero.
u32 os_current_directory(u16* buffer, u32 capacity);

// ---- Files the program keeps (the poems and their pictures) ---------------------------------
// Names are zero-terminated UTF-16, relative names start in the current directory.

// Makes a folder; 1 when it exists afterwards (made now or already there), 0 on failure.
u32 os_directory_create(const u16* name);
// Replaces `to` with `from` in one step, so that `to` is either the old or the new file, never
// a mix: MoveFileExW with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH (rename and a
// sync of the folder on POSIX). Both names must lie on the same volume. 0 on failure.
u32 os_file_replace(const u16* from, const u16* to);
// Removes a file; 0 on failure (a missing file too).
u32 os_file_delete(const u16* name);
// Writes the file's data through to the disk (FlushFileBuffers, fsync). 0 on failure.
u32 os_file_flush(void* file);

// The player's own folders, where the program keeps poems and pictures.
enum : u32 {
    os_folder_documents = 1,       // Documents (FOLDERID_Documents; $HOME/Documents)
    os_folder_local_app_data = 2,  // the local application data (FOLDERID_LocalAppData;
                                   // $XDG_DATA_HOME, else $HOME/.local/share)
};
// The folder's full path in UTF-16 (SHGetKnownFolderPath without creating it). Returns its
// units without a terminating zero; 0 when the system names no such folder or the path does
// not fit into `capacity` units with a terminating zero.
u32 os_known_folder(u32 which, u16* buffer, u32 capacity);
// What joins a folder and a name in the paths the program shows: a backslash on Windows ('/' is
// accepted there too), '/' on POSIX.
extern const char os_path_separator;

// The calling thread's last system error (GetLastError, errno), read right after the failing
// call; and whether a code says that the file already exists.
u32 os_error_last(void);
u32 os_error_is_exists(u32 code);
// The system's description of an error code in UTF-8, one line without a final full stop,
// cut to `capacity` bytes. Returns the bytes written (0 when the system has no text).
u64 os_error_text(u32 code, u8* out, u64 capacity);

// The local wall-clock time (GetLocalTime, localtime_r).
struct os_local_time_t {
    u16 year;
    u16 month;   // 1..12
    u16 day;     // 1..31
    u16 hour;    // 0..23
    u16 minute;
    u16 second;
};
os_local_time_t os_local_time(void);

// The player's language as a Windows language identifier (primary language in the low 10
// bits, the region's sublanguage above): GetUserDefaultUILanguage; on POSIX read from LANG for
// the few languages whose fonts the program chooses between (ja, ko, zh_CN, zh_TW), else 0x0409.
u32 os_user_language(void);
