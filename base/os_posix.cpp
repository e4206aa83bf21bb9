// Host build's operating-system services (Linux), for the portable code's tests.
#include "base/os.h"
#include <sys/mman.h>
#include <time.h>
#include <x86intrin.h>

void* os_memory_reserve_commit(u64 size)
{
    if (size == 0) return nullptr;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void os_memory_release(void* memory, u64 size)
{
    if (memory) munmap(memory, size);
}

u64 os_performance_counter(void)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (u64)t.tv_sec * 1000000000ull + (u64)t.tv_nsec;
}

u64 os_performance_frequency(void) { return 1000000000ull; }

u64 os_timestamp_counter(void) { return __rdtsc(); }
