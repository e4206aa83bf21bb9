// Placeholder until the log module lands: nothing is stored, messages reach the echo sink.
#include "base/log.h"
#include "base/errors.h"

static log_echo_fn* log_echo;

void log_set_echo(log_echo_fn* echo) { log_echo = echo; }

data_t log_append(const void* message, u64 length)
{
    if (log_echo && length) log_echo((const u8*)message, length);
    return data_t{0, 0, nullptr};
}

data_t log_error(const void* message, u64 length) { return log_append(message, length); }

void log_flush(data_t file_name) {}

void error_report(i32* error, error_id id)
{
    const error_message_t& m = error_messages[id];
    if (m.code != 0 && *error == 0) *error = m.code;
    if (m.log_only) log_append(m.text, m.length);
    else log_error(m.text, m.length);
}
