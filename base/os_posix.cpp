// Host build's operating-system services (Linux), for the portable code's tests.
#include "base/os.h"
#include "base/os_fault.h"
#include "base/file.h"
#include "base/poison.h"
#include <atomic>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <x86intrin.h>

// Carries out file, memory, mutex, thread, clock and path requests with Linux system calls, in the
// shape Windows callers expect. Names come in as UTF-16 and are turned into UTF-8 in stack buffers
// before a system call sees them; paths going out make the opposite trip. Calls that open, write,
// flush, create, replace or delete first pass through os_fault_passes, so a simulated failure
// takes the same route back as a real one: a failure result, with the reason in errno for
// os_error_last. Mutex and thread records live in blocks from os_memory_reserve_commit, so they
// count as outstanding memory until destroyed or joined.
os_fault_fn* os_fault;

// Blocks and file views alike: both are given back through os_memory_release.
static std::atomic<u64> os_memory_count;
u64 os_memory_outstanding(void) { return os_memory_count.load(); }

// The simulator's fault for this call, as errno; false when the call is to fail.
static bool os_fault_passes(u32 operation, const char* path, i32 fd)
{
    if (!os_fault) return true;
    u32 error = os_fault(operation, path, fd);
    if (error == 0) return true;
    // Callers fetch the reason through os_error_last, which reads errno, so a simulated fault must
    // leave its code there just as a failed system call would.
    errno = (int)error;
    return false;
}

void* os_memory_reserve_commit(u64 size)
{
    if (size == 0) return nullptr;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure with MAP_FAILED, which is not null, so it is translated here for
    // callers that test for null.
    if (p == MAP_FAILED) return nullptr;
    os_memory_count += size;
    return p;
}

// munmap gives back blocks and file views alike.
void os_memory_release(void* memory, u64 size)
{
    if (!memory) return;
    quen_unpoison(memory, size);  // the next mapping here starts clean
    munmap(memory, size);
    // The size must be the one the block or view was obtained with: munmap unmaps by length, and
    // the count is lowered by the same number.
    os_memory_count -= size;
}

u64 os_performance_counter(void)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    // Nanoseconds, to match os_performance_frequency: 2 s and 5 ns give 2,000,000,005. The
    // monotonic clock does not jump when the time of day is set.
    return (u64)t.tv_sec * 1000000000ull + (u64)t.tv_nsec;
}

u64 os_performance_frequency(void) { return 1000000000ull; }

u64 os_timestamp_counter(void) { return __rdtsc(); }

// Handles carry the file descriptor; -1 is OS_FILE_INVALID as on Windows.
static int os_fd(void* file) { return (int)(intptr_t)file; }

void* os_file_open(const u16* name, u8 write, u32 replace)
{
    u64 units = 0;
    while (name[units] != 0) ++units;
    // Every unit of a 1024-unit name takes at most 3 bytes.
    char path[4096];
    i32 error = 0;
    // One byte is held back from the converter for the terminating zero written below.
    u64 length = utf16_to_utf8(name, units, (u8*)path, sizeof(path) - 1, &error);
    if (error) return OS_FILE_INVALID;
    path[length] = 0;

    int flags = O_CLOEXEC;
    // Without replace, O_EXCL makes an existing name fail with EEXIST, the code os_error_is_exists
    // looks for; with it, the old contents are cut to nothing on opening.
    if (write) flags |= O_WRONLY | O_CREAT | (replace ? O_TRUNC : O_EXCL);
    else flags |= O_RDONLY;
    // Asked before open, because open itself may create or empty the file; a refused call must
    // leave the disk untouched.
    if (write && !os_fault_passes(os_fault_open_write, path, -1)) return OS_FILE_INVALID;
    int fd = open(path, flags, 0666);
    if (fd < 0) return OS_FILE_INVALID;
    if (write) os_fault_passes(os_fault_open_write, path, fd);  // told the file's fd
    // CreateFileW refuses directories; so do we, so that callers see the same code.
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return OS_FILE_INVALID;
    }
    return (void*)(intptr_t)fd;
}

void os_file_close(void* file)
{
    if (file == OS_FILE_INVALID) return;
    // Told before the close: afterwards the system may give the same descriptor number to another
    // file.
    if (os_fault) os_fault(os_fault_close, nullptr, os_fd(file));
    close(os_fd(file));
}

u32 os_file_size(void* file, u64* size)
{
    struct stat st;
    if (fstat(os_fd(file), &st) != 0) return 0;
    *size = (u64)st.st_size;
    return 1;
}

u32 os_file_seek(void* file, u64 offset)
{
    // Offsets past 2^63 - 1 are negative to the system and fail, as with SetFilePointerEx.
    return lseek(os_fd(file), (off_t)offset, SEEK_SET) == (off_t)-1 ? 0 : 1;
}

u32 os_file_read(void* file, void* destination, u32 size, u32* done)
{
    ssize_t n;
    // A signal that arrives before any data is read is not a failure, so the read is repeated.
    // Success can still mean fewer bytes than asked, and 0 at the end of the file: callers must
    // look at *done.
    do n = read(os_fd(file), destination, size);
    while (n < 0 && errno == EINTR);
    *done = n < 0 ? 0 : (u32)n;
    return n < 0 ? 0 : 1;
}

const void* os_file_map(void* file, u64 size)
{
    if (size == 0 || size > (u64)SIZE_MAX) return nullptr;
    void* view = mmap(nullptr, (size_t)size, PROT_READ, MAP_PRIVATE, os_fd(file), 0);
    // Counted because os_memory_release subtracts the size of views too. The view stays valid
    // after the file is closed.
    if (view != MAP_FAILED) os_memory_count += size;
    return view == MAP_FAILED ? nullptr : view;
}

u32 os_file_write(void* file, const void* source, u32 size, u32* done)
{
    if (!os_fault_passes(os_fault_write, nullptr, os_fd(file))) {
        *done = 0;
        return 0;
    }
    ssize_t n;
    do n = ::write(os_fd(file), source, size);
    while (n < 0 && errno == EINTR);
    *done = n < 0 ? 0 : (u32)n;
    // A short write also returns 1, with *done below size; only *done tells how much was taken.
    return n < 0 ? 0 : 1;
}

// The host build keeps no heap either: each mutex gets a small block of its own.
void* os_mutex_create(void)
{
    pthread_mutex_t* mutex = (pthread_mutex_t*)os_memory_reserve_commit(sizeof(pthread_mutex_t));
    if (!mutex) return nullptr;
    if (pthread_mutex_init(mutex, nullptr) != 0) {
        os_memory_release(mutex, sizeof(pthread_mutex_t));
        return nullptr;
    }
    return mutex;
}

void os_mutex_wait(void* mutex) { pthread_mutex_lock((pthread_mutex_t*)mutex); }

void os_mutex_release(void* mutex) { pthread_mutex_unlock((pthread_mutex_t*)mutex); }

void os_mutex_destroy(void* mutex)
{
    // Nobody may hold or wait on the mutex by now, as its memory is unmapped here.
    if (!mutex) return;
    pthread_mutex_destroy((pthread_mutex_t*)mutex);
    os_memory_release(mutex, sizeof(pthread_mutex_t));
}

// Serves both as the new thread's parameter and as the handle given to the caller, so it must stay
// mapped until os_thread_join.
struct os_thread_t {
    pthread_t thread;
    os_thread_fn* fn;
    void* context;
};

static void* os_thread_main(void* parameter)
{
    os_thread_t* t = (os_thread_t*)parameter;
    t->fn(t->context);
    return nullptr;
}

void* os_thread_create(os_thread_fn* fn, void* context)
{
    os_thread_t* t = (os_thread_t*)os_memory_reserve_commit(sizeof(os_thread_t));
    if (!t) return nullptr;
    // Both fields are set before pthread_create, since the new thread may read them before that
    // call returns.
    t->fn = fn;
    t->context = context;
    if (pthread_create(&t->thread, nullptr, os_thread_main, t) != 0) {
        os_memory_release(t, sizeof(os_thread_t));
        return nullptr;
    }
    return t;
}

void os_thread_join(void* thread)
{
    if (!thread) return;
    os_thread_t* t = (os_thread_t*)thread;
    // The block can go only after the join: the thread reads its parameters from it. Each handle
    // is joined once, as it points to unmapped memory afterwards.
    pthread_join(t->thread, nullptr);
    os_memory_release(t, sizeof(os_thread_t));
}

void os_sleep_ms(u32 ms)
{
    // Split because tv_nsec must stay below one second: 2500 ms becomes 2 s and 500,000,000 ns.
    timespec t = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    // nanosleep writes the time left back into t when a signal interrupts it, so the next round
    // sleeps only the remainder.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

u32 os_module_path(u16* buffer, u32 capacity)
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path));
    if (n <= 0) return 0;
    // A path longer than the buffer arrives cut, as GetModuleFileNameW cuts it.
    i32 error = 0;
    // readlink adds no terminating zero, so its returned length is passed on. The converter takes
    // its capacity in bytes, two for each UTF-16 unit.
    return (u32)utf8_to_utf16((const u8*)path, (u64)n, buffer, (u64)capacity * 2, &error);
}

u32 os_current_directory(u16* buffer, u32 capacity)
{
    char path[4096];
    // A capacity of 0 is refused first, because capacity - 1 below would wrap to a huge number.
    if (capacity == 0 || !getcwd(path, sizeof(path))) return 0;
    u64 length = 0;
    while (path[length] != 0) ++length;
    // Room for the terminating zero that GetCurrentDirectoryW would need.
    i32 error = 0;
    u64 units = utf8_to_utf16((const u8*)path, length, buffer, (u64)(capacity - 1) * 2, &error);
    return error ? 0 : (u32)units;
}

// Names arrive in UTF-16 as on Windows; the host works in UTF-8.
static bool os_utf8_name(const u16* name, char* path, u64 capacity)
{
    u64 units = 0;
    while (name[units] != 0) ++units;
    i32 error = 0;
    u64 length = utf16_to_utf8(name, units, (u8*)path, capacity - 1, &error);
    if (error) {
        errno = ENAMETOOLONG;
        return false;
    }
    path[length] = 0;
    return true;
}

u32 os_directory_create(const u16* name)
{
    char path[4096];
    if (!os_utf8_name(name, path, sizeof(path))) return 0;
    if (!os_fault_passes(os_fault_directory, path, -1)) return 0;
    if (mkdir(path, 0777) == 0) return 1;
    // A folder that is already there counts as success, so callers may ask for it again without
    // checking.
    if (errno != EEXIST) return 0;
    struct stat st;
    if (stat(path, &st) != 0) return 0;
    if (!S_ISDIR(st.st_mode)) {
        // The stat succeeded and reports no error of its own, so the code that explains the
        // refusal is set by hand.
        errno = EEXIST;
        return 0;
    }
    return 1;
}

u32 os_file_replace(const u16* from, const u16* to)
{
    char a[4096], b[4096];
    if (!os_utf8_name(from, a, sizeof(a)) || !os_utf8_name(to, b, sizeof(b))) return 0;
    if (!os_fault_passes(os_fault_replace, b, -1)) return 0;
    if (rename(a, b) != 0) return 0;
    // The rename itself reaches the disk with a sync of the folder that holds it.
    char* slash = strrchr(b, '/');
    const char* folder = ".";
    if (slash) {
        *slash = 0;
        folder = slash == b ? "/" : b;
    }
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new name is already in place, so a folder that cannot be opened or synced does not
    // change the result.
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    return 1;
}

u32 os_file_delete(const u16* name)
{
    char path[4096];
    if (!os_utf8_name(name, path, sizeof(path))) return 0;
    if (!os_fault_passes(os_fault_delete, path, -1)) return 0;
    return unlink(path) == 0 ? 1 : 0;
}

u32 os_file_flush(void* file)
{
    if (!os_fault_passes(os_fault_flush, nullptr, os_fd(file))) return 0;
    return fsync(os_fd(file)) == 0 ? 1 : 0;
}

// Must be read straight after the failing call on the same thread: errno is per thread and later
// calls may overwrite it.
u32 os_error_last(void) { return (u32)errno; }

u32 os_error_is_exists(u32 code) { return code == EEXIST; }

u64 os_error_text(u32 code, u8* out, u64 capacity)
{
    char text[256];
    // The GNU strerror_r may return a static string instead of filling the buffer.
    const char* message = text;
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    message = strerror_r((int)code, text, sizeof(text));
#else
    if (strerror_r((int)code, text, sizeof(text)) != 0) text[0] = 0;
#endif
    u64 length = strlen(message);
    if (length > capacity) length = capacity;
    memcpy(out, message, length);
    // No terminating zero is written; the caller must use the returned length.
    return length;
}

u32 os_user_language(void)
{
    const char* lang = getenv("LC_ALL");
    // An empty LC_ALL counts as unset and lets LANG decide.
    if (!lang || !*lang) lang = getenv("LANG");
    if (!lang) return 0x0409;
    if (strncmp(lang, "ja", 2) == 0) return 0x0411;
    if (strncmp(lang, "ko", 2) == 0) return 0x0412;
    // Tested before the plain "zh" prefix, which would match these two as well and give them
    // 0x0404.
    if (strncmp(lang, "zh_CN", 5) == 0 || strncmp(lang, "zh_SG", 5) == 0) return 0x0804;
    if (strncmp(lang, "zh", 2) == 0) return 0x0404;
    return 0x0409;
}

os_local_time_t os_local_time(void)
{
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and 1.
    return os_local_time_t{(u16)(t.tm_year + 1900), (u16)(t.tm_mon + 1), (u16)t.tm_mday,
                           (u16)t.tm_hour, (u16)t.tm_min, (u16)t.tm_sec};
}

const char os_path_separator = '/';

u32 os_known_folder(u32 which, u16* buffer, u32 capacity)
{
    char path[4096];
    const char* home = getenv("HOME");
    const char* data = getenv("XDG_DATA_HOME");
    int n = -1;
    if (which == os_folder_documents && home && *home) {
        n = snprintf(path, sizeof(path), "%s/Documents", home);
    } else if (which == os_folder_local_app_data) {
        if (data && *data) n = snprintf(path, sizeof(path), "%s", data);
        else if (home && *home) n = snprintf(path, sizeof(path), "%s/.local/share", home);
    }
    // n is still -1 when the folder is unknown or its variables are unset or empty. snprintf
    // returns the length it needed, so a value of 4096 or more means the path was cut, and it is
    // refused.
    if (n <= 0 || (u64)n >= sizeof(path) || capacity == 0) return 0;
    i32 error = 0;
    u64 units = utf8_to_utf16((const u8*)path, (u64)n, buffer, (u64)(capacity - 1) * 2, &error);
    return error ? 0 : (u32)units;
}
