// AddressSanitizer's manual poisoning in the sanitizer builds; nothing in the others. Poisoned
// bytes are reported when the program reads or writes them, as the bytes around a heap block
// are. Poisoning works on 8-byte granules: a region's start may stay addressable up to its
// granule's end, and unpoisoning may free a little before the region.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define QUEN_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUEN_POISON 1
#endif
#endif

#if QUEN_POISON
#include <sanitizer/asan_interface.h>
#define quen_poison(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define quen_unpoison(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define quen_poison(p, n) ((void)(p), (void)(n))
#define quen_unpoison(p, n) ((void)(p), (void)(n))
#endif
