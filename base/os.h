// Operating-system services the portable code needs. Declared here, implemented once per
// platform: base/os_win32.cpp (the Windows program) and base/os_posix.cpp (the host build).
// No other file of base/ touches the system.
#pragma once
#include "base/types.h"

// One reserve-and-commit request, read/write, zero-filled. Null when the system refuses.
void* os_memory_reserve_commit(u64 size);
// Gives a block back; only a failed whole-file read does this.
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

// Mutexes (Win32 mutex objects). Null when creation fails. Waits never time out.
void* os_mutex_create(void);
void os_mutex_wait(void* mutex);
void os_mutex_release(void* mutex);
void os_mutex_destroy(void* mutex);

// The executable's full path in UTF-16 (GetModuleFileNameW): a path longer than the buffer
// arrives cut to `capacity` units. Returns the units stored, without a terminating zero.
u32 os_module_path(u16* buffer, u32 capacity);
// The current directory in UTF-16 (GetCurrentDirectoryW). Returns its units, without a
// terminating zero; 0 when it fails or does not fit with its terminating zero.
u32 os_current_directory(u16* buffer, u32 capacity);
