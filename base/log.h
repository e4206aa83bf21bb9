// The log and the error list.
//
// Every failure stores a numeric code in the caller's error code and appends a one-line
// message here. The program itself never starts the log or the error list: until
// log_start / error_list_start run, appends store nothing and log_flush writes no file.
// The message texts live in base/errors.h, shared by the code and the tests.
//
// An optional echo sink sees every message whether or not the log is started; the program
// uses it to show start-up failures on standard error.
#pragma once
#include "base/data.h"

// Appends a message to the log; returns a view of the stored copy, {0, 0, null} when nothing
// was stored (log not started, empty message, no memory).
data_t log_append(const void* message, u64 length);
// log_append, then an error-list entry that points at the stored copy.
data_t log_error(const void* message, u64 length);
// Rewrites the file with the whole log; no-op while the log is not started or empty.
void log_flush(data_t file_name);

// Convenience for literal messages: log_append_literal("[WARNING] ...\n").
#define log_append_literal(s) log_append((s), sizeof(s) - 1)
#define log_error_literal(s) log_error((s), sizeof(s) - 1)

// Receives every message passed to log_append (and so log_error), started or not.
typedef void log_echo_fn(const u8* message, u64 length);
void log_set_echo(log_echo_fn* echo);
