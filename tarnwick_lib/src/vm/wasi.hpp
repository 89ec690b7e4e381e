#pragma once

// WASI preview 1 for one Vorn: the 45 functions, each with its standard signature and errno
// results. A Vorn has three descriptors of its own, 0, 1 and 2, standing for the host's standard
// input, output and error; there is no preopened directory, so no path or other descriptor leads
// anywhere. Closing, renumbering or dropping rights changes only the Vorn's own table. Every guest
// pointer and length is checked against the memory's current size before it is used.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vm/wasm_module.hpp"

namespace tarnwick_lib::vm {

enum class Errno : uint16_t {
    Success = 0,
    Again = 6,
    Badf = 8,
    Fault = 21,
    Fbig = 22,
    Intr = 27,
    Inval = 28,
    Io = 29,
    Nospc = 51,
    Nosys = 52,
    Notsock = 57,
    Notsup = 58,
    Pipe = 64,
    Notcapable = 76,
};

/// The guest's linear memory as it is at this moment (base is null when it cannot be reached).
struct GuestMemory {
    uint8_t* base = nullptr;
    uint64_t size = 0;

    bool contains(uint32_t offset, uint64_t length) const {
        return base != nullptr && length <= size && offset <= size - length;
    }
};

class Wasi {
  public:
    /// `memory(context)` gives the guest memory now; it is asked anew in every call.
    using MemoryAccess = GuestMemory (*)(void* context);

    Wasi(MemoryAccess memory, void* context);

    Errno args_get(uint32_t argv, uint32_t argv_buf);
    Errno args_sizes_get(uint32_t argc, uint32_t argv_buf_size);
    Errno clock_res_get(uint32_t id, uint32_t resolution);
    Errno clock_time_get(uint32_t id, uint64_t precision, uint32_t time);
    Errno environ_get(uint32_t environ, uint32_t environ_buf);
    Errno environ_sizes_get(uint32_t count, uint32_t environ_buf_size);
    Errno fd_advise(uint32_t fd, uint64_t offset, uint64_t length, uint32_t advice);
    Errno fd_allocate(uint32_t fd, uint64_t offset, uint64_t length);
    Errno fd_close(uint32_t fd);
    Errno fd_datasync(uint32_t fd);
    Errno fd_fdstat_get(uint32_t fd, uint32_t stat);
    Errno fd_fdstat_set_flags(uint32_t fd, uint32_t flags);
    Errno fd_fdstat_set_rights(uint32_t fd, uint64_t base, uint64_t inheriting);
    Errno fd_filestat_get(uint32_t fd, uint32_t stat);
    Errno fd_filestat_set_size(uint32_t fd, uint64_t size);
    Errno fd_filestat_set_times(uint32_t fd, uint64_t atim, uint64_t mtim, uint32_t flags);
    Errno fd_pread(uint32_t fd, uint32_t iovs, uint32_t iovs_len, uint64_t offset, uint32_t nread);
    Errno fd_prestat_dir_name(uint32_t fd, uint32_t path, uint32_t path_len);
    Errno fd_prestat_get(uint32_t fd, uint32_t prestat);
    Errno fd_pwrite(uint32_t fd, uint32_t iovs, uint32_t iovs_len, uint64_t offset,
                    uint32_t nwritten);
    Errno fd_read(uint32_t fd, uint32_t iovs, uint32_t iovs_len, uint32_t nread);
    Errno fd_readdir(uint32_t fd, uint32_t buf, uint32_t buf_len, uint64_t cookie,
                     uint32_t bufused);
    Errno fd_renumber(uint32_t fd, uint32_t to);
    Errno fd_seek(uint32_t fd, uint64_t offset, uint32_t whence, uint32_t newoffset);
    Errno fd_sync(uint32_t fd);
    Errno fd_tell(uint32_t fd, uint32_t offset);
    Errno fd_write(uint32_t fd, uint32_t iovs, uint32_t iovs_len, uint32_t nwritten);
    Errno path_create_directory(uint32_t fd, uint32_t path, uint32_t path_len);
    Errno path_filestat_get(uint32_t fd, uint32_t flags, uint32_t path, uint32_t path_len,
                            uint32_t stat);
    Errno path_filestat_set_times(uint32_t fd, uint32_t flags, uint32_t path, uint32_t path_len,
                                  uint64_t atim, uint64_t mtim, uint32_t fst_flags);
    Errno path_link(uint32_t old_fd, uint32_t old_flags, uint32_t old_path, uint32_t old_path_len,
                    uint32_t new_fd, uint32_t new_path, uint32_t new_path_len);
    Errno path_open(uint32_t fd, uint32_t dirflags, uint32_t path, uint32_t path_len,
                    uint32_t oflags, uint64_t rights_base, uint64_t rights_inheriting,
                    uint32_t fdflags, uint32_t opened);
    Errno path_readlink(uint32_t fd, uint32_t path, uint32_t path_len, uint32_t buf,
                        uint32_t buf_len, uint32_t bufused);
    Errno path_remove_directory(uint32_t fd, uint32_t path, uint32_t path_len);
    Errno path_rename(uint32_t fd, uint32_t old_path, uint32_t old_path_len, uint32_t new_fd,
                      uint32_t new_path, uint32_t new_path_len);
    Errno path_symlink(uint32_t old_path, uint32_t old_path_len, uint32_t fd, uint32_t new_path,
                       uint32_t new_path_len);
    Errno path_unlink_file(uint32_t fd, uint32_t path, uint32_t path_len);
    Errno poll_oneoff(uint32_t in, uint32_t out, uint32_t nsubscriptions, uint32_t nevents);
    /// Ends the host process at once with `code` after flushing both standard streams.
    [[noreturn]] void proc_exit(uint32_t code);
    Errno proc_raise(uint32_t signal);
    Errno random_get(uint32_t buf, uint32_t buf_len);
    Errno sched_yield();
    Errno sock_recv(uint32_t fd, uint32_t ri_data, uint32_t ri_data_len, uint32_t ri_flags,
                    uint32_t ro_datalen, uint32_t ro_flags);
    Errno sock_send(uint32_t fd, uint32_t si_data, uint32_t si_data_len, uint32_t si_flags,
                    uint32_t so_datalen);
    Errno sock_shutdown(uint32_t fd, uint32_t how);

  private:
    enum class Stream : uint8_t { In, Out, Err };
    struct Descriptor {
        Stream stream;
        uint64_t rights;
    };

    Descriptor* descriptor(uint32_t fd);
    /// Badf for a descriptor the Vorn does not have, Notcapable when it lacks one of `rights`,
    /// else Success.
    Errno check(uint32_t fd, uint64_t rights);

    MemoryAccess memory_;
    void* context_;
    std::array<std::optional<Descriptor>, 3> table_;
};

/// One WASI function as the import object offers it.
struct WasiFunction {
    std::string_view name;
    std::span<const ValType> params;
    bool returns_errno;  // every function but proc_exit returns one i32
    /// Calls the function with its arguments, each widened to 64 bits; returns the errno.
    int32_t (*invoke)(Wasi& wasi, const uint64_t* args);

    bool matches(const FuncType& type) const;
};

/// The most parameters any WASI function takes.
inline constexpr size_t max_wasi_params = 9;

std::span<const WasiFunction> wasi_functions();
const WasiFunction* find_wasi_function(std::string_view name);

}  // namespace tarnwick_lib::vm
