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
