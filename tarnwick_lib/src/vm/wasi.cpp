/*
 * Serves WASI host functions to a guest module whose only descriptors are standard input, output
 * and error. Each call that touches guest memory fetches it through memory_ with context_ and
 * checks every offset and length with contains before loading or storing values in place. Each
 * descriptor carries a rights mask that check compares with what a call needs, so file, path, seek
 * and sync calls end in Badf or Notcapable. Host reads, writes and sleeps pause the CallWatch. A
 * compile-time table built from member signatures lets an import be matched by name and type and
 * invoked with 64-bit argument slots.
 */
#include "vm/wasi.hpp"

#include <sched.h>
#include <sys/random.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <type_traits>
#include <utility>

#include "fatal/stop.hpp"
#include "vm/call_watch.hpp"

namespace tarnwick_lib::vm {

// load and store copy host values straight into guest memory, which WebAssembly defines as
// little-endian, so a big-endian host would read every field wrongly.
static_assert(std::endian::native == std::endian::little, "guest memory is read in place");

namespace {

namespace rights {
// Bit positions of the WASI rights flags; only the bits that some call below checks are named.
constexpr uint64_t fd_datasync = 1ull << 0;
constexpr uint64_t fd_read = 1ull << 1;
constexpr uint64_t fd_seek = 1ull << 2;
constexpr uint64_t fd_fdstat_set_flags = 1ull << 3;
constexpr uint64_t fd_sync = 1ull << 4;
constexpr uint64_t fd_tell = 1ull << 5;
constexpr uint64_t fd_write = 1ull << 6;
constexpr uint64_t fd_advise = 1ull << 7;
constexpr uint64_t fd_allocate = 1ull << 8;
constexpr uint64_t path_create_directory = 1ull << 9;
constexpr uint64_t path_link_source = 1ull << 11;
constexpr uint64_t path_link_target = 1ull << 12;
constexpr uint64_t path_open = 1ull << 13;
constexpr uint64_t fd_readdir = 1ull << 14;
constexpr uint64_t path_readlink = 1ull << 15;
constexpr uint64_t path_rename_source = 1ull << 16;
constexpr uint64_t path_rename_target = 1ull << 17;
constexpr uint64_t path_filestat_get = 1ull << 18;
constexpr uint64_t path_filestat_set_times = 1ull << 20;
constexpr uint64_t fd_filestat_get = 1ull << 21;
constexpr uint64_t fd_filestat_set_size = 1ull << 22;
constexpr uint64_t fd_filestat_set_times = 1ull << 23;
constexpr uint64_t path_symlink = 1ull << 24;
constexpr uint64_t path_remove_directory = 1ull << 25;
constexpr uint64_t path_unlink_file = 1ull << 26;
constexpr uint64_t poll_fd_readwrite = 1ull << 27;

// The standard streams read or write and answer status queries; they cannot seek or tell, which
// also makes the guest's C library treat them as terminals and flush its output by line.
constexpr uint64_t input = fd_read | fd_filestat_get | poll_fd_readwrite;
constexpr uint64_t output = fd_write | fd_filestat_get | poll_fd_readwrite;
}  // namespace rights

// WASI's numbering for the file type, event type, subscription clock flag and clock ids, and the
// byte sizes of its iovec, subscription and event records.
constexpr uint8_t filetype_character_device = 2;
constexpr uint8_t eventtype_clock = 0;
constexpr uint16_t subclockflags_abstime = 1;
constexpr uint32_t clock_realtime = 0;
constexpr uint32_t clock_monotonic = 1;
constexpr uint32_t clock_process_cputime = 2;
constexpr uint32_t clock_thread_cputime = 3;
constexpr uint32_t iovec_size = 8;
constexpr uint32_t subscription_size = 48;
constexpr uint32_t event_size = 32;

// Callers must first check offset and size with contains; memcpy allows guest addresses of any
// alignment.
template <typename T>
T load(const GuestMemory& memory, uint64_t offset) {
    T value;
    std::memcpy(&value, memory.base + offset, sizeof value);
    return value;
}

// Same precondition as load: the range must already be checked.
template <typename T>
void store(const GuestMemory& memory, uint64_t offset, T value) {
    std::memcpy(memory.base + offset, &value, sizeof value);
}

// Host errors without a listed counterpart all become Io.
Errno from_host(int error) {
    switch (error) {
        case EAGAIN:
            return Errno::Again;
        case EBADF:
            return Errno::Badf;
        case EFAULT:
            return Errno::Fault;
        case EFBIG:
            return Errno::Fbig;
        case EINTR:
            return Errno::Intr;
        case EINVAL:
            return Errno::Inval;
        case ENOSPC:
            return Errno::Nospc;
        case EPIPE:
            return Errno::Pipe;
        default:
            return Errno::Io;
    }
}

// Fails for any id other than WASI's four clocks, which callers report as Inval.
bool host_clock(uint32_t id, clockid_t& clock) {
    switch (id) {
        case clock_realtime:
            clock = CLOCK_REALTIME;
            return true;
        case clock_monotonic:
            clock = CLOCK_MONOTONIC;
            return true;
        case clock_process_cputime:
            clock = CLOCK_PROCESS_CPUTIME_ID;
            return true;
        case clock_thread_cputime:
            clock = CLOCK_THREAD_CPUTIME_ID;
            return true;
        default:
            return false;
    }
}

// A timespec of 2 s and 500 ns gives 2'000'000'500.
uint64_t nanoseconds(const timespec& time) {
    return static_cast<uint64_t>(time.tv_sec) * 1'000'000'000u +
           static_cast<uint64_t>(time.tv_nsec);
}

uint64_t now(clockid_t clock) {
    timespec time{};
    clock_gettime(clock, &time);
    return nanoseconds(time);
}

/// Checks the iovec array and every buffer it names; Success or why not.
Errno check_iovecs(const GuestMemory& memory, uint32_t iovs, uint32_t iovs_len) {
    // The array size is computed in 64 bits, so a large iovs_len cannot wrap around and slip past
    // the bounds check.
    if (!memory.contains(iovs, uint64_t{iovs_len} * iovec_size)) {
        return Errno::Fault;
    }
    uint64_t total = 0;
    for (uint32_t i = 0; i < iovs_len; ++i) {
        const uint64_t at = iovs + uint64_t{i} * iovec_size;
        const auto buf = load<uint32_t>(memory, at);
        const auto buf_len = load<uint32_t>(memory, at + 4);
        if (!memory.contains(buf, buf_len)) {
            return Errno::Fault;
        }
        // Example: two buffers of 0x80000000 bytes each total 0x100000000, one past the 32-bit
        // range, so the call fails with Inval before anything moves.
        total += buf_len;
    }
    // The count of bytes moved is returned as a 32-bit size.
    return total > std::numeric_limits<uint32_t>::max() ? Errno::Inval : Errno::Success;
}

/// Moves data between a host descriptor and the guest buffers of a checked iovec array, a batch of
/// buffers per system call, so the host never holds more than a batch of them. A write goes on
/// until everything is written. A read makes one system call over the first batch and may come
/// back short, as any read may: the data it brings in can overwrite later entries of the array,
/// which were checked before it and must not be loaded after it, and a second call could wait for
/// input although some has arrived. Returns the bytes moved and the host error that ended it early
/// (0 if none).
template <typename Transfer>
std::pair<uint64_t, int> transfer(const GuestMemory& memory, uint32_t iovs, uint32_t iovs_len,
                                  bool reading, Transfer&& call) {
    // The batch lives on the stack, so at most 64 host iovecs exist at a time whatever iovs_len
    // is.
    constexpr uint32_t batch_size = 64;
    std::array<iovec, batch_size> batch{};
    uint64_t moved = 0;
    for (uint32_t next = 0; next < iovs_len;) {
        uint32_t count = 0;
        for (; count < batch_size && next < iovs_len; ++next) {
            const uint64_t at = iovs + uint64_t{next} * iovec_size;
            const auto buf = load<uint32_t>(memory, at);
            const auto buf_len = load<uint32_t>(memory, at + 4);
            // Empty buffers are left out, so a zero count means nothing to move, and the loop
            // below never stalls on a zero-length entry.
            if (buf_len != 0) {
                batch[count++] = iovec{memory.base + buf, buf_len};
            }
        }
        iovec* pending = batch.data();
        while (count > 0) {
            const ssize_t done = call(pending, static_cast<int>(count));
            // An interrupted call is retried with the same pending buffers.
            if (done < 0 && errno == EINTR) {
                continue;
            }
            // A read returning 0 is end of input and ends without an error; a write returning 0
            // for nonempty buffers is reported as EIO so it cannot repeat forever.
            if (done <= 0) {
                return {moved, done < 0 ? errno : (reading ? 0 : EIO)};
            }
            moved += static_cast<uint64_t>(done);
            auto left = static_cast<size_t>(done);
            // Drops the buffers the call finished. Example: lengths 4, 4, 4 and done = 6 drop the
            // first and leave left = 2 inside the second; a write then resumes two bytes into it
            // with length 2, while a read returns the six bytes.
            while (count > 0 && left >= pending->iov_len) {
                left -= pending->iov_len;
                ++pending;
                --count;
            }
            if (count > 0) {
                if (reading) {
                    return {moved, 0};
                }
                pending->iov_base = static_cast<uint8_t*>(pending->iov_base) + left;
                pending->iov_len -= left;
            }
        }
        // A read stops after its first batch even when every buffer in it was filled.
        if (reading) {
            break;
        }
    }
    return {moved, 0};
}

}  // namespace

// Slots 0, 1 and 2 are standard input, output and error, matching the host's own numbers; output
// and error start with the same rights.
Wasi::Wasi(MemoryAccess memory, void* context)
    : memory_(memory),
      context_(context),
      table_{Descriptor{Stream::In, rights::input}, Descriptor{Stream::Out, rights::output},
             Descriptor{Stream::Err, rights::output}} {}

Wasi::Descriptor* Wasi::descriptor(uint32_t fd) {
    // Out-of-range numbers and closed slots both yield null, which callers report as Badf.
    if (fd >= table_.size() || !table_[fd]) {
        return nullptr;
    }
    return &*table_[fd];
}

Errno Wasi::check(uint32_t fd, uint64_t wanted) {
    const Descriptor* d = descriptor(fd);
    if (d == nullptr) {
        return Errno::Badf;
    }
    // Every wanted bit must be present; a missing descriptor is Badf before any rights are looked
    // at.
    return (d->rights & wanted) == wanted ? Errno::Success : Errno::Notcapable;
}

// Arguments and environment are empty.

Errno Wasi::args_get(uint32_t, uint32_t) {
    // args_sizes_get reports zero arguments and zero bytes, so there is nothing to write here.
    return Errno::Success;
}

Errno Wasi::args_sizes_get(uint32_t argc, uint32_t argv_buf_size) {
    const GuestMemory memory = memory_(context_);
    if (!memory.contains(argc, 4) || !memory.contains(argv_buf_size, 4)) {
        return Errno::Fault;
    }
    // Both pointers are checked before either store, so a bad one leaves guest memory unchanged.
    store<uint32_t>(memory, argc, 0);
    store<uint32_t>(memory, argv_buf_size, 0);
    return Errno::Success;
}

Errno Wasi::environ_get(uint32_t, uint32_t) {
    return Errno::Success;
}

Errno Wasi::environ_sizes_get(uint32_t count, uint32_t environ_buf_size) {
    // Writes the same two zero counts as for arguments.
    return args_sizes_get(count, environ_buf_size);
}

// Clocks and randomness are the host's own.

Errno Wasi::clock_res_get(uint32_t id, uint32_t resolution) {
    clockid_t clock;
    if (!host_clock(id, clock)) {
        return Errno::Inval;
    }
    const GuestMemory memory = memory_(context_);
    if (!memory.contains(resolution, 8)) {
        return Errno::Fault;
    }
    timespec time{};
    // The resolution is written as 64-bit nanoseconds, WASI's timestamp form.
    clock_getres(clock, &time);
    store<uint64_t>(memory, resolution, nanoseconds(time));
    return Errno::Success;
}

// The precision argument is not used.
Errno Wasi::clock_time_get(uint32_t id, uint64_t, uint32_t time) {
    clockid_t clock;
    if (!host_clock(id, clock)) {
        return Errno::Inval;
    }
    const GuestMemory memory = memory_(context_);
    if (!memory.contains(time, 8)) {
        return Errno::Fault;
    }
    store<uint64_t>(memory, time, now(clock));
    return Errno::Success;
}

Errno Wasi::random_get(uint32_t buf, uint32_t buf_len) {
    const GuestMemory memory = memory_(context_);
    if (!memory.contains(buf, buf_len)) {
        return Errno::Fault;
    }
    uint64_t filled = 0;
    while (filled < buf_len) {
        // getrandom may fill fewer bytes than asked, so the loop resumes after what it got; a
        // buf_len of 0 makes no call.
        const ssize_t got = getrandom(memory.base + buf + filled, buf_len - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Errno::Io;
        }
        filled += static_cast<uint64_t>(got);
    }
    return Errno::Success;
}

Errno Wasi::sched_yield() {
    ::sched_yield();
    return Errno::Success;
}

// The descriptor table. Only the Vorn's own entries change; the host's descriptors never do.

Errno Wasi::fd_close(uint32_t fd) {
    if (descriptor(fd) == nullptr) {
        return Errno::Badf;
    }
    // Only the table slot is emptied; the host's descriptor stays open, and later calls on this
    // number get Badf.
    table_[fd].reset();
    return Errno::Success;
}

Errno Wasi::fd_renumber(uint32_t fd, uint32_t to) {
    if (descriptor(fd) == nullptr || descriptor(to) == nullptr) {
        return Errno::Badf;
    }
    if (fd != to) {
        // The entry at to is overwritten, stream and rights together, and fd becomes closed; fd
        // equal to to changes nothing.
        table_[to] = table_[fd];
        table_[fd].reset();
    }
    return Errno::Success;
}

Errno Wasi::fd_fdstat_get(uint32_t fd, uint32_t stat) {
    const Descriptor* d = descriptor(fd);
    if (d == nullptr) {
        return Errno::Badf;
    }
    const GuestMemory memory = memory_(context_);
    if (!memory.contains(stat, 24)) {
        return Errno::Fault;
    }
    // Laid out as WASI's fdstat: file type byte at 0, flags at 2 left zero, base rights at 8,
    // inheriting rights at 16.
    std::memset(memory.base + stat, 0, 24);
    store<uint8_t>(memory, stat, filetype_character_device);
    store<uint64_t>(memory, stat + 8, d->rights);
    store<uint64_t>(memory, stat + 16, 0);  // nothing to inherit: no descriptor can be opened
    return Errno::Success;
}

Errno Wasi::fd_fdstat_set_rights(uint32_t fd, uint64_t base, uint64_t inheriting) {
    Descriptor* d = descriptor(fd);
    if (d == nullptr) {
        return Errno::Badf;
    }
    // Rights can only be dropped.
    if ((base & ~d->rights) != 0 || inheriting != 0) {
        return Errno::Notcapable;
    }
    // Example: standard output holds fd_write, fd_filestat_get and poll_fd_readwrite. Asking for
    // fd_write alone keeps it, and later fd_filestat_get calls on it are Notcapable. Asking for
    // fd_seek fails, as does any nonzero inheriting mask.
    d->rights = base;
    return Errno::Success;
}

Errno Wasi::fd_filestat_get(uint32_t fd, uint32_t stat) {
    if (const Errno e = check(fd, rights::fd_filestat_get); e != Errno::Success) {
        return e;
    }
    const GuestMemory memory = memory_(context_);
    if (!memory.contains(stat, 64)) {
        return Errno::Fault;
    }
    // A character device without identity, size or times: nothing about the host's files leaks.
    std::memset(memory.base + stat, 0, 64);
    // WASI's filestat puts the file type at 16 and the link count at 24; device, inode, size and
    // the three times stay zero.
    store<uint8_t>(memory, stat + 16, filetype_character_device);
    store<uint64_t>(memory, stat + 24, 1);  // nlink
    return Errno::Success;
}

Errno Wasi::fd_read(uint32_t fd, uint32_t iovs, uint32_t iovs_len, uint32_t nread) {
    if (const Errno e = check(fd, rights::fd_read); e != Errno::Success) {
        return e;
    }
    const GuestMemory memory = memory_(context_);
    // Every pointer is checked before anything is read, so a failure consumes no input and writes
    // no guest memory.
    if (!memory.contains(nread, 4)) {
        return Errno::Fault;
    }
    if (const Errno e = check_iovecs(memory, iovs, iovs_len); e != Errno::Success) {
        return e;
    }
    // Only the input stream has the read right, so this reads the host's standard input. Waiting
    // for input is not the Vorn's running time.
    const CallWatch::Pause pause;
    const auto [moved, error] = transfer(memory, iovs, iovs_len, true, [](const iovec* v, int n) {
        return ::readv(STDIN_FILENO, v, n);
    });
    // A read that moved some bytes is a success with that count even if an error ended it; only a
    // read that moved nothing reports the host error, and end of input reports 0 bytes.
    if (moved == 0 && error != 0) {
        return from_host(error);
    }
    store<uint32_t>(memory, nread, static_cast<uint32_t>(moved));
    return Errno::Success;
}

Errno Wasi::fd_write(uint32_t fd, uint32_t iovs, uint32_t iovs_len, uint32_t nwritten) {
    if (const Errno e = check(fd, rights::fd_write); e != Errno::Success) {
        return e;
    }
    const GuestMemory memory = memory_(context_);
    if (!memory.contains(nwritten, 4)) {
        return Errno::Fault;
    }
    if (const Errno e = check_iovecs(memory, iovs, iovs_len); e != Errno::Success) {
        return e;
    }
    // Time blocked in the host's streams is not the Vorn's running time.
    const CallWatch::Pause pause;
    // What the host wrote to the same stream so far goes first.
    int host_fd;
    // check passed, so the descriptor exists and holds the write right, which only output and
    // error start with; rights can only be dropped, and renumbering carries the stream along.
    if (descriptor(fd)->stream == Stream::Out) {
        std::cout.flush();
        std::fflush(stdout);
        host_fd = STDOUT_FILENO;
    } else {
        std::cerr.flush();
        std::fflush(stderr);
        host_fd = STDERR_FILENO;
    }
    const auto [moved, error] =
        transfer(memory, iovs, iovs_len, false,
                 [host_fd](const iovec* v, int n) { return ::writev(host_fd, v, n); });
    // As with reads, partial progress is reported as success and the error that stopped it is
    // dropped.
    if (moved == 0 && error != 0) {
        return from_host(error);
    }
    store<uint32_t>(memory, nwritten, static_cast<uint32_t>(moved));
    return Errno::Success;
}

// No descriptor ever holds the rights the following need: the three streams cannot seek, sync,
// allocate, change flags or times, list directories or open paths.

Errno Wasi::fd_advise(uint32_t fd, uint64_t, uint64_t, uint32_t) {
    return check(fd, rights::fd_advise);
}
Errno Wasi::fd_allocate(uint32_t fd, uint64_t, uint64_t) {
    return check(fd, rights::fd_allocate);
}
Errno Wasi::fd_datasync(uint32_t fd) {
    return check(fd, rights::fd_datasync);
}
Errno Wasi::fd_sync(uint32_t fd) {
    return check(fd, rights::fd_sync);
}
Errno Wasi::fd_fdstat_set_flags(uint32_t fd, uint32_t) {
    return check(fd, rights::fd_fdstat_set_flags);
}
Errno Wasi::fd_filestat_set_size(uint32_t fd, uint64_t) {
    return check(fd, rights::fd_filestat_set_size);
}
Errno Wasi::fd_filestat_set_times(uint32_t fd, uint64_t, uint64_t, uint32_t) {
    return check(fd, rights::fd_filestat_set_times);
}
Errno Wasi::fd_pread(uint32_t fd, uint32_t, uint32_t, uint64_t, uint32_t) {
    return check(fd, rights::fd_read | rights::fd_seek);
}
Errno Wasi::fd_pwrite(uint32_t fd, uint32_t, uint32_t, uint64_t, uint32_t) {
    return check(fd, rights::fd_write | rights::fd_seek);
}
Errno Wasi::fd_readdir(uint32_t fd, uint32_t, uint32_t, uint64_t, uint32_t) {
    return check(fd, rights::fd_readdir);
}
Errno Wasi::fd_seek(uint32_t fd, uint64_t, uint32_t, uint32_t) {
    return check(fd, rights::fd_seek);
}
Errno Wasi::fd_tell(uint32_t fd, uint32_t) {
    return check(fd, rights::fd_tell);
}

// None of the three streams is a preopened directory, and there is no other descriptor.
Errno Wasi::fd_prestat_get(uint32_t, uint32_t) {
    return Errno::Badf;
}
Errno Wasi::fd_prestat_dir_name(uint32_t, uint32_t, uint32_t) {
    return Errno::Badf;
}

Errno Wasi::path_create_directory(uint32_t fd, uint32_t, uint32_t) {
    return check(fd, rights::path_create_directory);
}
Errno Wasi::path_filestat_get(uint32_t fd, uint32_t, uint32_t, uint32_t, uint32_t) {
    return check(fd, rights::path_filestat_get);
}
Errno Wasi::path_filestat_set_times(uint32_t fd, uint32_t, uint32_t, uint32_t, uint64_t, uint64_t,
                                    uint32_t) {
    return check(fd, rights::path_filestat_set_times);
}
Errno Wasi::path_link(uint32_t old_fd, uint32_t, uint32_t, uint32_t, uint32_t new_fd, uint32_t,
                      uint32_t) {
    // Both descriptors must be valid with their own side's right; the source is checked first, so
    // its error is the one returned.
    const Errno e = check(old_fd, rights::path_link_source);
    return e != Errno::Success ? e : check(new_fd, rights::path_link_target);
}
Errno Wasi::path_open(uint32_t fd, uint32_t, uint32_t, uint32_t, uint32_t, uint64_t, uint64_t,
                      uint32_t, uint32_t) {
    return check(fd, rights::path_open);
}
Errno Wasi::path_readlink(uint32_t fd, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    return check(fd, rights::path_readlink);
}
Errno Wasi::path_remove_directory(uint32_t fd, uint32_t, uint32_t) {
    return check(fd, rights::path_remove_directory);
}
Errno Wasi::path_rename(uint32_t fd, uint32_t, uint32_t, uint32_t new_fd, uint32_t, uint32_t) {
    const Errno e = check(fd, rights::path_rename_source);
    return e != Errno::Success ? e : check(new_fd, rights::path_rename_target);
}
Errno Wasi::path_symlink(uint32_t, uint32_t, uint32_t fd, uint32_t, uint32_t) {
    return check(fd, rights::path_symlink);
}
Errno Wasi::path_unlink_file(uint32_t fd, uint32_t, uint32_t) {
    return check(fd, rights::path_unlink_file);
}

// No descriptor is a socket.
Errno Wasi::sock_recv(uint32_t fd, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    // A valid descriptor answers Notsock, an invalid one Badf.
    return descriptor(fd) == nullptr ? Errno::Badf : Errno::Notsock;
}
Errno Wasi::sock_send(uint32_t fd, uint32_t, uint32_t, uint32_t, uint32_t) {
    return descriptor(fd) == nullptr ? Errno::Badf : Errno::Notsock;
}
Errno Wasi::sock_shutdown(uint32_t fd, uint32_t) {
    return descriptor(fd) == nullptr ? Errno::Badf : Errno::Notsock;
}

// Waiting is for clocks only: a descriptor subscription is answered at once with an error event.
Errno Wasi::poll_oneoff(uint32_t in, uint32_t out, uint32_t nsubscriptions, uint32_t nevents) {
    if (nsubscriptions == 0) {
        return Errno::Inval;
    }
    const GuestMemory memory = memory_(context_);
    // Sizes are multiplied in 64 bits, so a large nsubscriptions cannot wrap past the bounds
    // checks.
    if (!memory.contains(in, uint64_t{nsubscriptions} * subscription_size) ||
        !memory.contains(out, uint64_t{nsubscriptions} * event_size) ||
        !memory.contains(nevents, 4)) {
        return Errno::Fault;
    }
    constexpr uint64_t never = std::numeric_limits<uint64_t>::max();
    // Every deadline is measured from the same readings of the clocks, taken once.
    const uint64_t start = now(CLOCK_MONOTONIC);
    const uint64_t start_realtime = now(CLOCK_REALTIME);
    // Reads a subscription laid out as WASI's: tag at 8, descriptor or clock id at 16, timeout at
    // 24, flags at 40. It returns a monotonic deadline, or an error that makes the subscription an
    // event at once. It reads only guest memory and the two start readings, so its two calls per
    // subscription agree.
    auto deadline_of = [&](uint64_t at) -> std::pair<uint64_t, Errno> {  // on the monotonic clock
        const auto type = load<uint8_t>(memory, at + 8);
        if (type != eventtype_clock) {
            // An open descriptor gets Notsup, a closed one Badf.
            const auto fd = load<uint32_t>(memory, at + 16);
            return {0, descriptor(fd) == nullptr ? Errno::Badf : Errno::Notsup};
        }
        const auto id = load<uint32_t>(memory, at + 16);
        const auto timeout = load<uint64_t>(memory, at + 24);
        const auto flags = load<uint16_t>(memory, at + 40);
        if (id > clock_thread_cputime) {
            return {0, Errno::Inval};
        }
        uint64_t wait = timeout;
        if ((flags & subclockflags_abstime) != 0) {
            if (id != clock_realtime && id != clock_monotonic) {
                return {0, Errno::Notsup};  // no waiting on CPU time
            }
            const uint64_t reading = id == clock_realtime ? start_realtime : start;
            // Example: an absolute realtime timeout 5'000'000 ns past start_realtime gives a wait
            // of 5'000'000 and a deadline 5 ms after start; a timeout already past gives a wait of
            // 0.
            wait = timeout > reading ? timeout - reading : 0;
        }
        // A wait so long that start + wait would overflow becomes never.
        return {wait > never - start ? never : start + wait, Errno::Success};
    };
    for (uint32_t i = 0; i < nsubscriptions; ++i) {
        // All tags are checked before any wait, so one bad subscription fails the whole call with
        // Inval and writes no events.
        const auto tag = load<uint8_t>(memory, in + uint64_t{i} * subscription_size + 8);
        if (tag > 2) {
            return Errno::Inval;
        }
    }
    // Errors are events that are ready now; otherwise sleep until the earliest clock is due.
    uint64_t earliest = never;
    bool ready_now = false;
    for (uint32_t i = 0; i < nsubscriptions; ++i) {
        const auto [deadline, error] = deadline_of(in + uint64_t{i} * subscription_size);
        if (error != Errno::Success) {
            ready_now = true;
        } else {
            earliest = std::min(earliest, deadline);
        }
    }
    // When some subscription is already an error nothing sleeps, and current stays at start, so
    // only clocks already due then are reported with it.
    uint64_t current = start;
    if (!ready_now) {
        // A sleep ends when the call's time runs out, so that the call can be ended then. The
        // steady clock is the monotonic one.
        constexpr uint64_t latest = std::numeric_limits<std::chrono::nanoseconds::rep>::max();
        // Deadlines are unsigned nanoseconds but the duration's rep is signed, so never and any
        // later deadline are clamped to its largest value.
        CallWatch::sleep_until(std::chrono::steady_clock::time_point(
            std::chrono::nanoseconds(static_cast<int64_t>(std::min(earliest, latest)))));
        current = now(CLOCK_MONOTONIC);
    }
    uint32_t count = 0;
    for (uint32_t i = 0; i < nsubscriptions; ++i) {
        const uint64_t at = in + uint64_t{i} * subscription_size;
        const auto [deadline, error] = deadline_of(at);
        // Example: a relative timeout of 0 has deadline start and is reported even when an error
        // event skipped the sleep.
        if (error == Errno::Success && deadline > current) {
            continue;
        }
        // Events are packed at the front of out in subscription order; nevents tells the guest how
        // many were written.
        const uint64_t event = out + uint64_t{count++} * event_size;
        std::memset(memory.base + event, 0, event_size);
        store<uint64_t>(memory, event, load<uint64_t>(memory, at));  // userdata
        store<uint16_t>(memory, event + 8, static_cast<uint16_t>(error));
        // WASI's event record: userdata at 0, error at 8, event type at 10, the rest zero.
        store<uint8_t>(memory, event + 10, load<uint8_t>(memory, at + 8));
    }
    store<uint32_t>(memory, nevents, count);
    return Errno::Success;
}

void Wasi::proc_exit(uint32_t code) {
    // The guest's 32-bit code is passed on as an int; with a void return, this entry's signature
    // has no result.
    fatal::exit_now(static_cast<int>(code));
}

// Signals stay with the host.
Errno Wasi::proc_raise(uint32_t) {
    return Errno::Nosys;
}

// The function table, with signatures derived from the member functions' parameter types.

namespace {

template <typename T>
constexpr ValType valtype_of() {
    // Every parameter must be uint32_t or uint64_t; any other type fails to compile.
    static_assert(std::is_same_v<T, uint32_t> || std::is_same_v<T, uint64_t>);
    return std::is_same_v<T, uint32_t> ? ValType::I32 : ValType::I64;
}

template <auto Method>
struct Entry;

// Matches a pointer to a Wasi member function and splits out its result and parameter types.
template <typename R, typename... Args, R (Wasi::*Method)(Args...)>
struct Entry<Method> {
    static constexpr std::array<ValType, sizeof...(Args)> params{valtype_of<Args>()...};
    static_assert(sizeof...(Args) <= max_wasi_params);

    // args holds one 64-bit slot per parameter, in order; each is cast to its parameter type, so a
    // uint32_t parameter takes the low 32 bits of its slot.
    static int32_t invoke(Wasi& wasi, const uint64_t* args) {
        return call(wasi, args, std::index_sequence_for<Args...>{});
    }

    template <size_t... I>
    static int32_t call(Wasi& wasi, const uint64_t* args, std::index_sequence<I...>) {
        // A void member such as proc_exit reports no result in its entry, and invoke returns 0 for
        // it.
        if constexpr (std::is_void_v<R>) {
            (wasi.*Method)(static_cast<Args>(args[I])...);
            return 0;
        } else {
            // An Errno result is returned as the i32 value.
            return static_cast<int32_t>((wasi.*Method)(static_cast<Args>(args[I])...));
        }
    }

    static constexpr WasiFunction function(std::string_view name) {
        return WasiFunction{name, params, !std::is_void_v<R>, &invoke};
    }
};

// #name makes each import name the same text as the member's name.
#define TARNWICK_WASI(name) Entry<&Wasi::name>::function(#name)

// A name appearing twice would never be found the second time, since find_wasi_function returns
// the first match.
constexpr WasiFunction functions[] = {
    TARNWICK_WASI(args_get),
    TARNWICK_WASI(args_sizes_get),
    TARNWICK_WASI(clock_res_get),
    TARNWICK_WASI(clock_time_get),
    TARNWICK_WASI(environ_get),
    TARNWICK_WASI(environ_sizes_get),
    TARNWICK_WASI(fd_advise),
    TARNWICK_WASI(fd_allocate),
    TARNWICK_WASI(fd_close),
    TARNWICK_WASI(fd_datasync),
    TARNWICK_WASI(fd_fdstat_get),
    TARNWICK_WASI(fd_fdstat_set_flags),
    TARNWICK_WASI(fd_fdstat_set_rights),
    TARNWICK_WASI(fd_filestat_get),
    TARNWICK_WASI(fd_filestat_set_size),
    TARNWICK_WASI(fd_filestat_set_times),
    TARNWICK_WASI(fd_pread),
    TARNWICK_WASI(fd_prestat_dir_name),
    TARNWICK_WASI(fd_prestat_get),
    TARNWICK_WASI(fd_pwrite),
    TARNWICK_WASI(fd_read),
    TARNWICK_WASI(fd_readdir),
    TARNWICK_WASI(fd_renumber),
    TARNWICK_WASI(fd_seek),
    TARNWICK_WASI(fd_sync),
    TARNWICK_WASI(fd_tell),
    TARNWICK_WASI(fd_write),
    TARNWICK_WASI(path_create_directory),
    TARNWICK_WASI(path_filestat_get),
    TARNWICK_WASI(path_filestat_set_times),
    TARNWICK_WASI(path_link),
    TARNWICK_WASI(path_open),
    TARNWICK_WASI(path_readlink),
    TARNWICK_WASI(path_remove_directory),
    TARNWICK_WASI(path_rename),
    TARNWICK_WASI(path_symlink),
    TARNWICK_WASI(path_unlink_file),
    TARNWICK_WASI(poll_oneoff),
    TARNWICK_WASI(proc_exit),
    TARNWICK_WASI(proc_raise),
    TARNWICK_WASI(random_get),
    TARNWICK_WASI(sched_yield),
    TARNWICK_WASI(sock_recv),
    TARNWICK_WASI(sock_send),
    TARNWICK_WASI(sock_shutdown),
};

#undef TARNWICK_WASI

// Adding or removing an entry means changing this count as well.
static_assert(std::size(functions) == 45);

}  // namespace

bool WasiFunction::matches(const FuncType& type) const {
    // Example: fd_close needs params exactly [I32] and results [I32], while proc_exit needs [I32]
    // and no results; lengths must match as well as types.
    const bool results_match =
        returns_errno ? type.results == std::vector<ValType>{ValType::I32} : type.results.empty();
    return results_match &&
           std::equal(params.begin(), params.end(), type.params.begin(), type.params.end());
}

// The span views a static array, so it stays valid for the whole program.
std::span<const WasiFunction> wasi_functions() {
    return functions;
}

const WasiFunction* find_wasi_function(std::string_view name) {
    // A linear scan by exact name; a name not in the table yields null.
    for (const WasiFunction& function : functions) {
        if (function.name == name) {
            return &function;
        }
    }
    return nullptr;
}

}  // namespace tarnwick_lib::vm
