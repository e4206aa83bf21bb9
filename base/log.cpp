// The log and the error list. The program starts the log in main and never the error list,
// so there an error list entry is never stored; the echo sink sees each message either way.
#include "base/log.h"
#include "base/errors.h"
#include "base/file.h"
#include "base/os.h"
#include <string.h>

// Collects one-line messages in a chain of memory blocks and writes them to a file on request. A
// failure enters through error_report or error_report_named, which set the caller's code and pass
// the table's text on to log_append, or to log_error, which also records where the copy lies. The
// log and the error list are each guarded by their own mutex, and a null mutex marks either one as
// not started. Starting, stopping and flushing take no lock, so other threads must not be
// appending then.
log_t log_state;
error_list_t error_list;

static log_echo_fn* log_echo;
static u32 log_quiet;

void log_set_quiet(u32 quiet) { log_quiet = quiet; }

void log_set_echo(log_echo_fn* echo) { log_echo = echo; }

u32 log_start_sized(u64 block_records)
{
    // Stopping first means that a failed start leaves the log unstarted, even if it ran before. On
    // a first start os_mutex_destroy therefore receives null.
    log_stop();
    data_t records = data_arena_create(block_records * sizeof(data_block_t));
    if (!records.bytes) return 0;
    void* mutex = os_mutex_create();
    if (!mutex) {
        os_memory_release(records.bytes, records.reserved);
        return 0;
    }
    log_state.block_records = records;
    data_chain_init(&log_state.blocks);
    // Nothing is stored in log_state until both the arena and the mutex exist, so a failed start
    // has only local values to undo.
    log_state.mutex = mutex;
    return 1;
}

u32 log_start(void) { return log_start_sized(log_default_block_records); }

void log_stop(void)
{
    os_mutex_destroy(log_state.mutex);
    log_state = log_t{};
}

u32 error_list_start_sized(u64 entry_bytes)
{
    error_list_stop();
    data_t entries = data_arena_create(entry_bytes);
    if (!entries.bytes) return 0;
    void* mutex = os_mutex_create();
    if (!mutex) {
        os_memory_release(entries.bytes, entries.reserved);
        return 0;
    }
    error_list.entries = entries;
    error_list.count = 0;
    error_list.mutex = mutex;
    return 1;
}

u32 error_list_start(void) { return error_list_start_sized(error_list_default_bytes); }

void error_list_stop(void)
{
    os_mutex_destroy(error_list.mutex);
    error_list = error_list_t{};
}

data_t log_append(const void* message, u64 length)
{
    // Quiet is tested before the echo, so it silences the sink as well as the log.
    if (log_quiet) return data_t{0, 0, nullptr};
    if (log_echo && length) log_echo((const u8*)message, length);
    if (!log_state.mutex) return data_t{0, 0, nullptr};

    os_mutex_wait(log_state.mutex);
    u8* p = data_chain_reserve(&log_state.block_records, &log_state.blocks, length);
    os_mutex_release(log_state.mutex);

    if (!p) return data_t{0, 0, nullptr};
    const u8* m = (const u8*)message;
    // The reserved bytes belong to this call alone, so the copy needs no lock.
    for (u64 i = 0; i < length; ++i) p[i] = m[i];
    return data_t{length, length, p};
}

data_t log_error(const void* message, u64 length)
{
    data_t view = log_append(message, length);
    error_entry_t* entry = nullptr;
    if (error_list.mutex) {
        os_mutex_wait(error_list.mutex);
        entry = (error_entry_t*)data_alloc(&error_list.entries, sizeof(error_entry_t), 8);
        // Counted under the lock, so that concurrent errors never lose a count.
        if (entry) ++error_list.count;
        os_mutex_release(error_list.mutex);
    }
    // The entry is taken even when nothing was logged; its text is then null and its length 0. It
    // is filled after the unlock, so count already includes it before its text is set.
    if (entry) *entry = error_entry_t{view.bytes, view.used};
    return view;
}

void log_flush(data_t file_name)
{
    data_block_t* sentinel = &log_state.blocks;
    if (!sentinel->previous || sentinel->previous->used == 0) return;
    file_handle_t file = file_open(file_name.bytes, file_name.used, 1, 1, &file_error);
    u64 offset = 0;
    for (data_block_t* b = sentinel->next; b != sentinel; b = b->next) {
        // If the open failed, file_error is non-zero and each write returns 0 without touching the
        // file.
        offset += file_write(file, offset, b->used, b->bytes, &file_error);
    }
    file_close(file);
}

// Sends the table's line with `name` in place of its "%s" (a line without one as it is).
static void error_send(const error_message_t& m, const u8* name, u64 name_length)
{
    const char* marker = nullptr;
    for (u64 i = 0; i + 1 < m.length && !marker; i++)
        if (m.text[i] == '%' && m.text[i + 1] == 's') marker = m.text + i;
    const void* text = m.text;
    u64 length = m.length;
    char line[1024];
    if (marker) {
        u64 head = (u64)(marker - m.text);
        u64 tail = m.length - head - 2;
        // Only the name is cut, so a table text with a marker must leave room in line for
        // error_name_max bytes. For "a%sb" head is 1 and tail is 4 - 1 - 2 = 1; the name "xy"
        // gives "axyb", length 4.
        if (name_length > error_name_max) name_length = error_name_max;
        memcpy(line, m.text, head);
        if (name_length) memcpy(line + head, name, name_length);
        memcpy(line + head + name_length, marker + 2, tail);
        text = line;
        length = head + name_length + tail;
    }
    if (m.log_only) log_append(text, length);
    else log_error(text, length);
}

void error_report(i32* error, error_id id)
{
    static const char unnamed[] = "(no name given)";
    error_report_named(error, id, (const u8*)unnamed, sizeof(unnamed) - 1);
}

void error_report_named(i32* error, error_id id, const u8* name, u64 name_length)
{
    const error_message_t& m = error_messages[id];
    // An earlier code is kept, and a table code of 0 leaves *error alone; the message is sent
    // either way.
    if (m.code != 0 && *error == 0) *error = m.code;
    error_send(m, name, name_length);
}
