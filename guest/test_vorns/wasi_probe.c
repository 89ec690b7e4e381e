/*
 * Exercises the host's WASI functions. "update" takes one command per call and answers what the
 * calls returned, mostly errno values, so tests can ask for each behaviour by name. The typed
 * functions of <wasi/api.h> check the record layouts; the raw imports below pass arbitrary (also
 * hostile) pointers and lengths.
 */
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wasi/api.h>

#include <vorn/vorn.h>

/* Answers one text command per call of the exported update: it switches on the first word, reads
   up to two integers after it, and replies with the numbers the WASI calls returned. The typed
   calls from <wasi/api.h> go through the library's record layouts. The raw_ imports declared here
   take plain i32 addresses, so hostile and read_into_own_list can pass addresses near or past the
   memory end, over-long lengths and totals that wrap. The file-scope iovecs and written are shared
   by write_text and hostile and are overwritten by each call, so every command sets the entries it
   uses before calling. */
#define WASI_IMPORT(name) \
    __attribute__((import_module("wasi_snapshot_preview1"), import_name(#name)))

/* Binds to the host's fd_write by module and import name, with every pointer given as an int32_t
   address, so the caller can pass any value instead of a typed pointer. */
WASI_IMPORT(fd_write)
int32_t raw_fd_write(int32_t fd, int32_t iovs, int32_t iovs_len, int32_t nwritten);
WASI_IMPORT(fd_read) int32_t raw_fd_read(int32_t fd, int32_t iovs, int32_t iovs_len, int32_t nread);
/* time is the address where the 8-byte timestamp is stored, so an address near the memory end
   makes that store run past it. */
WASI_IMPORT(clock_time_get) int32_t raw_clock_time_get(int32_t id, int64_t precision, int32_t time);
WASI_IMPORT(random_get) int32_t raw_random_get(int32_t buf, int32_t length);
WASI_IMPORT(poll_oneoff)
int32_t raw_poll_oneoff(int32_t in, int32_t out, int32_t n, int32_t nevents);
WASI_IMPORT(proc_raise) int32_t raw_proc_raise(int32_t signal);

/* Size of memory 0 in bytes, because the builtin counts 64 KiB pages. For example, 2 pages give
   131072, which is the first address past the end. */
static uint32_t memory_size(void) {
    return (uint32_t)__builtin_wasm_memory_size(0) * 65536u;
}
/* Turns a pointer into the i32 address that the raw imports take, converting through uintptr_t. */
static int32_t address(const void* pointer) {
    return (int32_t)(uintptr_t)pointer;
}

/* Where the host stores the byte count for fd_write and the count for the raw reads and polls.
   write_text sets it to 0 first, so a call that stores nothing answers 0. */
static __wasi_size_t written;
/* Holds 200 entries, the most that total_over_4gib fills. write_text fills times entries, so
   callers must keep times at or below 200. */
static __wasi_ciovec_t iovecs[200];

/* Points times entries at the same text and writes them all with one fd_write, then answers "errno
   written". For example, "hi" three times asks for 6 bytes and answers "0 6" when the host writes
   all of them. */
static vorn_text write_text(int fd, const char* text, int times) {
    for (int i = 0; i < times; ++i) {
        iovecs[i].buf = (const uint8_t*)text;
        iovecs[i].buf_len = strlen(text);
    }
    written = 0;
    int e = raw_fd_write(fd, address(iovecs), times, address(&written));
    return vorn_text_format("%d %u", e, (unsigned)written);
}

/* Hostile calls: pointers and lengths that reach past the memory or past 32 bits. */
static vorn_text hostile(const char* how) {
    /* Static, so the bytes sit in linear memory at a fixed address the host can read. */
    static const char hello[] = "hello";
    /* end is the first byte past memory. Each out-of-range address below is end minus a few bytes,
       so part of the record fits and the rest runs over. */
    const uint32_t end = memory_size();
    /* Entry 0 is reset before every case, because earlier commands leave other buffers in the
       shared list. */
    iovecs[0].buf = (const uint8_t*)hello;
    iovecs[0].buf_len = 5;
    if (strcmp(how, "iovs_outside") == 0) {
        /* The list begins 4 bytes before the end, but a ciovec is 8 bytes on wasm32, so the list
           itself crosses the end. */
        return vorn_text_format("%d", raw_fd_write(1, (int32_t)(end - 4), 1, address(&written)));
    }
    if (strcmp(how, "buffer_outside") == 0) {
        /* The list lies inside memory, but its buffer starts 2 bytes before the end and asks for
           10 bytes, so 8 of them lie outside. */
        iovecs[0].buf = (const uint8_t*)(uintptr_t)(end - 2);
        iovecs[0].buf_len = 10;
        return vorn_text_format("%d", raw_fd_write(1, address(iovecs), 1, address(&written)));
    }
    if (strcmp(how, "buffer_wraps") == 0) {
        /* 16 + 0xFFFFFFF8 is 2^32 + 8, so adding offset and length in 32 bits would wrap to 8 and
           look in range. */
        iovecs[0].buf = (const uint8_t*)(uintptr_t)16;
        iovecs[0].buf_len = 0xFFFFFFF8u;
        return vorn_text_format("%d", raw_fd_write(1, address(iovecs), 1, address(&written)));
    }
    if (strcmp(how, "huge_iovs_len") == 0) {
        /* 0x20000000 entries of 8 bytes each make 2^32 bytes of list, which is 0 when computed in
           32 bits. */
        return vorn_text_format("%d",
                                raw_fd_write(1, address(iovecs), 0x20000000, address(&written)));
    }
    if (strcmp(how, "nwritten_outside") == 0) {
        /* The 4-byte count is stored 2 bytes before the end, so half of it falls outside. */
        return vorn_text_format("%d", raw_fd_write(1, address(iovecs), 1, (int32_t)(end - 2)));
    }
    if (strcmp(how, "total_over_4gib") == 0) {
        /* 200 buffers of 32 MiB each: 6.25 GiB in all, more than a 32-bit count can report. */
        const size_t size = 32u << 20;
        /* One allocation backs all 200 entries, so the case needs only 32 MiB of real memory. If
           malloc fails, the case answers "no memory" instead of an errno. */
        char* big = malloc(size);
        if (big == NULL) {
            return vorn_text_of("no memory");
        }
        for (int i = 0; i < 200; ++i) {
            iovecs[i].buf = (const uint8_t*)big;
            iovecs[i].buf_len = size;
        }
        /* 200 × 33554432 = 6710886400 bytes requested, while 2^32 - 1 is 4294967295. Only the
           errno is answered. */
        int e = raw_fd_write(1, address(iovecs), 200, address(&written));
        free(big);
        return vorn_text_format("%d", e);
    }
    if (strcmp(how, "read_outside") == 0) {
        static __wasi_iovec_t in;
        /* A 2-byte buffer starting at the last byte, so one byte is inside memory and one past it.
           The iovec is static, so the iovec itself stays in range. */
        in.buf = (uint8_t*)(uintptr_t)(end - 1);
        in.buf_len = 2;
        return vorn_text_format("%d", raw_fd_read(0, address(&in), 1, address(&written)));
    }
    if (strcmp(how, "clock_outside") == 0) {
        /* The 8-byte timestamp is stored 4 bytes before the end, so half of it lies outside. */
        return vorn_text_format("%d", raw_clock_time_get(1, 0, (int32_t)(end - 4)));
    }
    if (strcmp(how, "random_outside") == 0) {
        /* 16 random bytes starting 8 before the end: 8 fall in range and 8 past it. */
        return vorn_text_format("%d", raw_random_get((int32_t)(end - 8), 16));
    }
    if (strcmp(how, "poll_outside") == 0) {
        /* A subscription record is 48 bytes on wasm32, so reading one from end - 40 leaves 8 bytes
           outside. The out address is 0, which is inside memory. */
        return vorn_text_format("%d",
                                raw_poll_oneoff((int32_t)(end - 40), 0, 1, address(&written)));
    }
    if (strcmp(how, "results_outside") == 0) {
        /* Every function that stores a result, given a result pointer that runs past the end. */
        void* const last = (void*)(uintptr_t)(end - 2);
        static __wasi_subscription_t now; /* a clock due at once */
        static __wasi_event_t event;
        /* A zero-length read, so the only store that can reach outside is the count at end - 2. */
        static const __wasi_iovec_t nothing = {0, 0};
        /* The eight errnos are printed in this order: args count, environ size, clock resolution,
           fdstat, filestat, read count, poll event, poll count. The event at end - 16 needs 32
           bytes, so 16 of them fall outside. */
        return vorn_text_format(
            "%d %d %d %d %d %d %d %d", __wasi_args_sizes_get(last, &written),
            __wasi_environ_sizes_get(&written, last), __wasi_clock_res_get(1, last),
            __wasi_fd_fdstat_get(1, last), __wasi_fd_filestat_get(1, last),
            raw_fd_read(0, address(&nothing), 1, (int32_t)(end - 2)),
            raw_poll_oneoff(address(&now), (int32_t)(end - 16), 1, address(&written)),
            raw_poll_oneoff(address(&now), address(&event), 1, (int32_t)(end - 2)));
    }
    if (strcmp(how, "random_huge") == 0) {
        /* Three cases: a length of 0xFFFFFFFF from address 0 cannot fit; then 1 byte at end lies
           just past memory; then 0 bytes at end, an empty range that ends exactly at the boundary. */
        return vorn_text_format("%d %d %d", raw_random_get(0, (int32_t)0xFFFFFFFFu),
                                raw_random_get((int32_t)end, 1), raw_random_get((int32_t)end, 0));
    }
    if (strcmp(how, "grown_page") == 0) {
        /* The memory grows inside this call; the host must find the new page at once. */
        const uint32_t grown = end + 65536u;
        /* memory_grow returns the old page count, or SIZE_MAX when it fails. For example, a 2-page
           memory has end 131072 and grown 196608; both calls then store into the last bytes of the
           new page. */
        if (__builtin_wasm_memory_grow(0, 1) == SIZE_MAX) {
            return vorn_text_of("no memory");
        }
        return vorn_text_format("%d %d", raw_random_get((int32_t)(grown - 16), 16),
                                raw_clock_time_get(1, 0, (int32_t)(grown - 8)));
    }
    /* Any other case name, including an empty one, answers "unknown". */
    return vorn_text_of("unknown");
}

/* Every function that needs a right that no descriptor has, called on `fd`: their errno values. */
static vorn_text refused(int fd) {
    static uint8_t buffer[64];
    static __wasi_iovec_t iov = {buffer, sizeof buffer};
    static const __wasi_ciovec_t ciov = {buffer, sizeof buffer};
    __wasi_size_t size = 0;
    __wasi_filesize_t offset = 0;
    __wasi_fd_t opened = 0;
    __wasi_filestat_t stat;
    /* Twenty-two calls, each giving one errno in the order listed here. None of the values they
       would store is read back. */
    int e[] = {
        __wasi_fd_advise(fd, 0, 0, __WASI_ADVICE_NORMAL),
        __wasi_fd_allocate(fd, 0, 16),
        __wasi_fd_datasync(fd),
        __wasi_fd_sync(fd),
        __wasi_fd_fdstat_set_flags(fd, __WASI_FDFLAGS_APPEND),
        __wasi_fd_filestat_set_size(fd, 0),
        __wasi_fd_filestat_set_times(fd, 0, 0, 0),
        __wasi_fd_pread(fd, &iov, 1, 0, &size),
        __wasi_fd_pwrite(fd, &ciov, 1, 0, &size),
        __wasi_fd_readdir(fd, buffer, sizeof buffer, 0, &size),
        __wasi_fd_seek(fd, 0, __WASI_WHENCE_SET, &offset),
        __wasi_fd_tell(fd, &offset),
        __wasi_path_create_directory(fd, "x"),
        __wasi_path_filestat_get(fd, 0, "x", &stat),
        __wasi_path_filestat_set_times(fd, 0, "x", 0, 0, 0),
        __wasi_path_link(fd, 0, "x", fd, "y"),
        __wasi_path_open(fd, 0, "/etc/passwd", 0, __WASI_RIGHTS_FD_READ, 0, 0, &opened),
        __wasi_path_readlink(fd, "x", buffer, sizeof buffer, &size),
        __wasi_path_remove_directory(fd, "x"),
        __wasi_path_rename(fd, "x", fd, "y"),
        __wasi_path_symlink("x", fd, "y"),
        __wasi_path_unlink_file(fd, "x"),
    };
    char out[256] = "";
    for (size_t i = 0; i < sizeof e / sizeof e[0]; ++i) {
        /* Each snprintf appends at strlen(out) with only the room that is left, and the first
           number has no leading space. If the text grows past 256 bytes, it is cut short rather
           than written past out. */
        snprintf(out + strlen(out), sizeof out - strlen(out), i == 0 ? "%d" : " %d", e[i]);
    }
    return vorn_text_copy(out, strlen(out));
}

/* One subscription, waited on with poll_oneoff: "errno nevents userdata event-errno type". */
static vorn_text poll_one(__wasi_subscription_t* subscription) {
    __wasi_event_t event;
    /* Filled with 0xAA, so any field the host does not write shows 0xAA-filled values (170 for a
       byte field) instead of a plausible 0. */
    memset(&event, 0xAA, sizeof event);
    __wasi_size_t count = 0;
    /* One subscription in and room for one event out. count tells whether the event fields were
       written. */
    int e = __wasi_poll_oneoff(subscription, &event, 1, &count);
    return vorn_text_format("%d %u %llu %u %u", e, (unsigned)count,
                            (unsigned long long)event.userdata, (unsigned)event.error,
                            (unsigned)event.type);
}

static vorn_text sleep_for(unsigned long long nanoseconds) {
    /* Precision 1 asks for nanosecond readings. Errors are ignored, so a failed reading leaves its
       stamp at 0. */
    __wasi_timestamp_t before = 0;
    __wasi_timestamp_t after = 0;
    (void)__wasi_clock_time_get(__WASI_CLOCKID_MONOTONIC, 1, &before);
    __wasi_subscription_t subscription;
    memset(&subscription, 0, sizeof subscription);
    /* 42 is copied back into the event, so the answer shows it belongs to this subscription. */
    subscription.userdata = 42;
    subscription.u.tag = __WASI_EVENTTYPE_CLOCK;
    subscription.u.u.clock.id = __WASI_CLOCKID_MONOTONIC;
    /* The timeout is relative, because the memset left flags at 0. */
    subscription.u.u.clock.timeout = nanoseconds;
    vorn_text answer = poll_one(&subscription);
    (void)__wasi_clock_time_get(__WASI_CLOCKID_MONOTONIC, 1, &after);
    char line[128];
    /* Appends 1 when at least the requested time passed on the monotonic clock. For example, sleep
       1000000 that lasted 1.2 ms ends in " 1". */
    snprintf(line, sizeof line, "%.*s %d", (int)answer.length, answer.data,
             after - before >= nanoseconds);
    return vorn_text_copy(line, strlen(line));
}

/*
 * A read over 65 buffers whose first buffer holds the 65th entry of the same list, so the bytes
 * read rewrite that entry. The rewritten entry must not be followed: it was never checked. Answers
 * the errno and whether the decoy (whose address "decoy" tells) was written.
 */
static uint8_t decoy[4];

static vorn_text read_into_own_list(void) {
    static __wasi_iovec_t list[65];
    static uint8_t scratch[63];
    static uint8_t original[4];
    /* Entry 0 covers the 8 bytes of entry 64 itself, so the first 8 input bytes become entry 64's
       pointer and length. */
    list[0].buf = (uint8_t*)&list[64];
    list[0].buf_len = sizeof list[64];
    /* Entries 1 to 63 take one byte each into scratch, so 8 + 63 = 71 bytes come in before entry
       64 is reached. */
    for (int i = 1; i < 64; ++i) {
        list[i].buf = &scratch[i - 1];
        list[i].buf_len = 1;
    }
    /* This is entry 64 as it stands when the call checks the list: a 4-byte buffer in original. */
    list[64].buf = original;
    list[64].buf_len = sizeof original;
    /* Cleared first, so a nonzero first byte can only come from this read. */
    memset(decoy, 0, sizeof decoy);
    __wasi_size_t count = 0;
    int e = raw_fd_read(0, address(list), 65, address(&count));
    return vorn_text_format("%d %d", e, decoy[0] != 0);
}

/* a and b stay 0 when the text after the command has fewer numbers. A first word that no case
   matches answers "unknown command". */
VORN_TEXT_EXPORT(update, argument) {
    char command[32] = "";
    int a = 0;
    int b = 0;
    int consumed = 0;
    /* argument.data is read as a NUL-terminated string. %31s keeps command within its 32 bytes,
       and %n marks where rest starts after the word and its spaces; it stays 0 when the input is
       empty. */
    sscanf(argument.data, "%31s %n", command, &consumed);
    const char* rest = argument.data + consumed;
    sscanf(rest, "%d %d", &a, &b);

    if (strcmp(command, "fdstat") == 0) {
        __wasi_fdstat_t stat;
        /* Zeroed first; the fields are printed only when the call succeeds. */
        memset(&stat, 0, sizeof stat);
        int e = __wasi_fd_fdstat_get(a, &stat);
        if (e != 0) {
            return vorn_text_format("%d", e);
        }
        return vorn_text_format("%d %u %u %llu %llu", e, stat.fs_filetype, stat.fs_flags,
                                (unsigned long long)stat.fs_rights_base,
                                (unsigned long long)stat.fs_rights_inheriting);
    }
    if (strcmp(command, "filestat") == 0) {
        __wasi_filestat_t stat;
        memset(&stat, 0xAA, sizeof stat);
        int e = __wasi_fd_filestat_get(a, &stat);
        if (e != 0) {
            return vorn_text_format("%d", e);
        }
        return vorn_text_format("%d %u %llu %llu %llu", e, stat.filetype,
                                (unsigned long long)stat.nlink, (unsigned long long)stat.size,
                                (unsigned long long)stat.ino);
    }
    if (strcmp(command, "write") == 0) {
        /* The text is whatever follows the first space after the fd. For example, "write 1 hi
           there" writes "hi there", and "write 1" writes an empty string. */
        const char* text = strchr(rest, ' ');
        return write_text(a, text != NULL ? text + 1 : "", 1);
    }
    if (strcmp(command, "write_many") == 0) {
        /* Writes b single dots, each in its own iovec, so b must be at most 200. */
        return write_text(a, ".", b);
    }
    if (strcmp(command, "read") == 0) {
        /* Two buffers, so a read that fills the first goes on into the second. */
        static char first[3];
        static char second[16];
        static __wasi_iovec_t in[2] = {{(uint8_t*)first, sizeof first},
                                       {(uint8_t*)second, sizeof second}};
        /* a is the total to read, and second's length is a - 3. For example, a = 10 reads 3 bytes
           into first and up to 7 into second. a must stay between 3 and 19 so the length fits
           second's 16 bytes. */
        in[1].buf_len = (size_t)a - sizeof first;
        __wasi_size_t count = 0;
        int e = raw_fd_read(0, address(in), 2, address(&count));
        /* Prints up to 3 bytes from first, then the rest from second. For example, reading all 5
           bytes of "hello" answers "0 5 hello". */
        return vorn_text_format("%d %u %.*s%.*s", e, (unsigned)count, (int)(count < 3 ? count : 3),
                                first, (int)(count > 3 ? count - 3 : 0), second);
    }
    if (strcmp(command, "decoy") == 0) {
        return vorn_text_format("%d", address(decoy));
    }
    if (strcmp(command, "read_into_own_list") == 0) {
        return read_into_own_list();
    }
    if (strcmp(command, "hostile") == 0) {
        /* rest is the case name, for example "grown_page". The integer scan of it fails and leaves
           a and b at 0. */
        return hostile(rest);
    }
    if (strcmp(command, "close") == 0) {
        return vorn_text_format("%d", __wasi_fd_close(a));
    }
    if (strcmp(command, "renumber") == 0) {
        return vorn_text_format("%d", __wasi_fd_renumber(a, b));
    }
    if (strcmp(command, "set_rights") == 0) {
        /* b becomes the new base rights and the inheriting rights become 0. A negative b converts
           to a 64-bit value with its high bits set. */
        return vorn_text_format("%d", __wasi_fd_fdstat_set_rights(a, (uint64_t)b, 0));
    }
    if (strcmp(command, "refused") == 0) {
        return refused(a);
    }
    if (strcmp(command, "prestat") == 0) {
        __wasi_prestat_t prestat;
        char name[16];
        /* name's 16 bytes are the room the directory name may fill. Only the two errnos are
           answered. */
        return vorn_text_format("%d %d", __wasi_fd_prestat_get(a, &prestat),
                                __wasi_fd_prestat_dir_name(a, (uint8_t*)name, sizeof name));
    }
    if (strcmp(command, "fopen") == 0) {
        /* Opens rest through the C library, which reports any failure in errno. */
        FILE* file = fopen(rest, "r");
        if (file != NULL) {
            fclose(file);
            return vorn_text_of("opened");
        }
        /* ENOTCAPABLE is named explicitly; any other errno is shown through strerror. */
        return vorn_text_format("refused %s",
                                errno == ENOTCAPABLE ? "ENOTCAPABLE" : strerror(errno));
    }
    if (strcmp(command, "sock") == 0) {
        __wasi_size_t size = 0;
        __wasi_roflags_t flags = 0;
        static uint8_t buffer[8];
        __wasi_iovec_t iov = {buffer, sizeof buffer};
        __wasi_ciovec_t ciov = {buffer, sizeof buffer};
        /* The errnos of receive, send and read-shutdown on fd a, in that order. */
        return vorn_text_format("%d %d %d", __wasi_sock_recv(a, &iov, 1, 0, &size, &flags),
                                __wasi_sock_send(a, &ciov, 1, 0, &size),
                                __wasi_sock_shutdown(a, __WASI_SDFLAGS_RD));
    }
    if (strcmp(command, "raise") == 0) {
        return vorn_text_format("%d", raw_proc_raise(a));
    }
    if (strcmp(command, "args") == 0) {
        /* Preset to 99, so a value left unchanged shows that the host did not store it. */
        __wasi_size_t count = 99;
        __wasi_size_t size = 99;
        __wasi_size_t env_count = 99;
        __wasi_size_t env_size = 99;
        int e1 = __wasi_args_sizes_get(&count, &size);
        int e2 = __wasi_environ_sizes_get(&env_count, &env_size);
        return vorn_text_format("%d %u %u %d %u %u", e1, (unsigned)count, (unsigned)size, e2,
                                (unsigned)env_count, (unsigned)env_size);
    }
    if (strcmp(command, "clock") == 0) {
        __wasi_timestamp_t time = 0;
        __wasi_timestamp_t resolution = 0;
        int e1 = __wasi_clock_time_get((__wasi_clockid_t)a, 1, &time);
        int e2 = __wasi_clock_res_get((__wasi_clockid_t)a, &resolution);
        /* Answers only whether time and resolution are positive, because their values differ
           between runs. */
        return vorn_text_format("%d %d %d %d", e1, time > 0, e2, resolution > 0);
    }
    if (strcmp(command, "random") == 0) {
        static uint8_t bytes[4096];
        /* Cleared on every call, so nonzero bytes can only come from this call. */
        memset(bytes, 0, sizeof bytes);
        int e = __wasi_random_get(bytes, sizeof bytes);
        int nonzero = 0;
        for (size_t i = 0; i < sizeof bytes; ++i) {
            nonzero += bytes[i] != 0;
        }
        return vorn_text_format("%d %d", e, nonzero > 0);
    }
    if (strcmp(command, "sleep") == 0) {
        /* a is an int, so the longest sleep is 2147483647 ns, about 2.1 s. */
        return sleep_for((unsigned long long)a);
    }
    if (strcmp(command, "poll_fd") == 0) {
        __wasi_subscription_t subscription;
        memset(&subscription, 0, sizeof subscription);
        /* 7 comes back as the event's userdata. */
        subscription.userdata = 7;
        subscription.u.tag = __WASI_EVENTTYPE_FD_READ;
        subscription.u.u.fd_read.file_descriptor = a;
        return poll_one(&subscription);
    }
    if (strcmp(command, "poll_cputime") == 0) {
        __wasi_subscription_t subscription;
        memset(&subscription, 0, sizeof subscription);
        subscription.userdata = 9;
        subscription.u.tag = __WASI_EVENTTYPE_CLOCK;
        subscription.u.u.clock.id = __WASI_CLOCKID_PROCESS_CPUTIME_ID;
        /* An absolute deadline of 0 on the process CPU clock, which has already been reached. */
        subscription.u.u.clock.flags = __WASI_SUBCLOCKFLAGS_SUBSCRIPTION_CLOCK_ABSTIME;
        return poll_one(&subscription);
    }
    if (strcmp(command, "poll_odd") == 0) {
        /* An unknown event type refuses the call; an unknown clock is an error event. */
        __wasi_subscription_t subscription;
        memset(&subscription, 0, sizeof subscription);
        subscription.u.tag = 3;
        __wasi_event_t event;
        __wasi_size_t count = 0;
        const int unknown_type = __wasi_poll_oneoff(&subscription, &event, 1, &count);
        subscription.userdata = 5;
        subscription.u.tag = __WASI_EVENTTYPE_CLOCK;
        /* Clock id 9 is paired with the largest timeout, so the wait could never end by time
           alone. */
        subscription.u.u.clock.id = 9;
        subscription.u.u.clock.timeout = ~0ull;
        vorn_text answer = poll_one(&subscription);
        char line[128];
        snprintf(line, sizeof line, "%d %.*s", unknown_type, (int)answer.length, answer.data);
        return vorn_text_copy(line, strlen(line));
    }
    if (strcmp(command, "poll_nothing") == 0) {
        __wasi_size_t count = 0;
        /* Zero subscriptions, with address 0 for both in and out. */
        return vorn_text_format("%d", raw_poll_oneoff(0, 0, 0, address(&count)));
    }
    if (strcmp(command, "yield") == 0) {
        return vorn_text_format("%d", __wasi_sched_yield());
    }
    if (strcmp(command, "print") == 0) {
        /* printf writes through the C library's stdout. */
        printf("%s\n", rest);
        return vorn_text_of("printed");
    }
    if (strcmp(command, "exit") == 0) {
        /* proc_exit ends the instance with code a. */
        __wasi_proc_exit((__wasi_exitcode_t)a);
    }
    return vorn_text_of("unknown command");
}
