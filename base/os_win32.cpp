// The Windows program's operating-system services. The one file of base/ that includes
// <windows.h>.
#include "base/os.h"
#include <windows.h>
#include <intrin.h>

void* os_memory_reserve_commit(u64 size)
{
    if (size == 0) return nullptr;
    return VirtualAlloc(nullptr, (SIZE_T)size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void os_memory_release(void* memory, u64 size)
{
    if (memory) VirtualFree(memory, 0, MEM_RELEASE);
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
