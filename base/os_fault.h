// The host build's seam for the game's simulator: the system calls of base/os_posix.cpp that
// keep files and memory, watched and made to fail on purpose. The Windows program has no such
// seam; nothing but the simulator sets it.
#pragma once
#include "base/types.h"

enum : u32 {
    os_fault_open_write = 1,  // a file opened for writing (path; asked again with its fd once open)
    os_fault_write,           // a write to an open file (fd)
    os_fault_flush,           // a flush of an open file (fd)
    os_fault_directory,       // a folder made (path)
    os_fault_replace,         // a file put in another's place (path: the file replaced)
    os_fault_delete,          // a file removed (path)
    os_fault_close,           // told that a file is closed (fd); the answer is ignored
};

// Asked before each such call: 0 lets it go on, anything else is the errno it fails with.
// os_fault_open_write is asked before the file is opened (fd -1) and told its fd afterwards
// (the answer is then ignored). Null: no faults.
typedef u32 os_fault_fn(u32 operation, const char* path, i32 fd);
extern os_fault_fn* os_fault;

// Bytes of the blocks os_memory_reserve_commit handed out and not yet given back (file views
// not counted): the simulator's check that memory does not grow with the frames.
u64 os_memory_outstanding(void);
