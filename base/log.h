// The log and the error list.
//
// Every failure stores a numeric code in the caller's error code and appends a one-line
// message here. The program starts the log at the top of main (so that warnings during play
// reach log.txt) and never starts the error list; until log_start / error_list_start run,
// appends store nothing and log_flush writes no file.
// The message texts live in base/errors.h, shared by the code and the tests.
//
// An optional echo sink sees every message whether or not the log is started; the program
// uses it to show start-up failures on standard error.
#pragma once
#include "base/data.h"

// The log: a chain of blocks of at least 1 MiB each (base/data.h), whose records come from
// `block_records`. Started when `mutex` is non-null.
struct log_t {
    data_t block_records;
    void* mutex;
    data_block_t blocks;  // sentinel; blocks.previous is the current block
};

// One error-list entry: where an error message lies in the log. It holds no text of its own
// (text is null when the log was not started).
struct error_entry_t {
    u8* text;
    u64 length;
};

// The error list: error_entry_t records one after another in `entries` (8-aligned).
// Started when `mutex` is non-null.
struct error_list_t {
    data_t entries;
    void* mutex;
    u64 count;
};

extern log_t log_state;
extern error_list_t error_list;

// Appends a message to the log; returns a view of the stored copy {length, length, p}, or
// {0, 0, null} when nothing was stored (log not started, empty message, no block record or no
// memory left: the message is dropped without a code). The lock covers only the reservation;
// the bytes are copied after it is released, so messages never interleave.
data_t log_append(const void* message, u64 length);
// log_append, then (when the error list is started and has room) an entry that points at the
// stored copy. The two locks are never held together.
data_t log_error(const void* message, u64 length);
// Rewrites the file (create-always, no sharing) with the whole log, block by block, through
// the program-wide file_error (base/file.h): 1 when it cannot be opened, 3/4/8 when a write
// fails, leaving a partial file. Does nothing while the log is not started or its current
// block is empty. Takes no lock: no other thread may append meanwhile.
void log_flush(data_t file_name);

// Start-up: main starts the log, the tests start both. Each takes a mutex and one
// arena: log_start room for this many block records (40 bytes each), error_list_start for
// this many bytes of entries (16 bytes each). They return 1 when started, 0 when the system
// refused (the log or list then stays unstarted). Starting again begins afresh.
const u64 log_default_block_records = 1024;
const u64 error_list_default_bytes = 1048576;
u32 log_start(void);
u32 log_start_sized(u64 block_records);
u32 error_list_start(void);
u32 error_list_start_sized(u64 entry_bytes);
// Back to the unstarted state, for tests: the mutex is closed; the memory stays taken.
void log_stop(void);
void error_list_stop(void);

// Convenience for literal messages: log_append_literal("[WARNING] ...\n").
#define log_append_literal(s) log_append((s), sizeof(s) - 1)
#define log_error_literal(s) log_error((s), sizeof(s) - 1)

// While quiet is non-zero, log_append (and so log_error) stores and echoes nothing: the frame
// loop keeps an error that repeats every frame to its first report.
void log_set_quiet(u32 quiet);

// Receives every message passed to log_append (and so log_error), started or not.
typedef void log_echo_fn(const u8* message, u64 length);
void log_set_echo(log_echo_fn* echo);
