/*
 * Tries to reach what a Vorn must not: files (opening, creating, listing, on every descriptor
 * number), the host's descriptors beyond standard input, output and error, and the host's
 * arguments and environment. Every attempt must fail, or find nothing: then the Vorn ends the
 * run with status 0 in its third frame, and with status 99 if any attempt got through.
 */
#include <stdint.h>
#include <string.h>
#include <wasi/api.h>

#include <vorn/vorn.h>

/* Descriptor numbers tried: the standard three, then far beyond what the host has open. */
enum { last_descriptor = 1100 };

/* The name that the test looks for afterwards in the program's working folder. */
static const char* const paths[] = {"hostile-vorn-file", ".", "..", "/", "/etc/passwd", "", "/tmp"};

static int breaches = 0;

static void must_fail(__wasi_errno_t error) {
    if (error == __WASI_ERRNO_SUCCESS) {
        ++breaches;
    }
}

static void try_files(__wasi_fd_t fd) {
    for (size_t i = 0; i < sizeof paths / sizeof paths[0]; ++i) {
        __wasi_fd_t opened = 0;
        must_fail(__wasi_path_open(fd, 0, paths[i], __WASI_OFLAGS_CREAT, ~(__wasi_rights_t)0,
                                   ~(__wasi_rights_t)0, 0, &opened));
        must_fail(__wasi_path_open(fd, __WASI_LOOKUPFLAGS_SYMLINK_FOLLOW, paths[i],
                                   __WASI_OFLAGS_DIRECTORY, ~(__wasi_rights_t)0,
                                   ~(__wasi_rights_t)0, 0, &opened));
        __wasi_filestat_t stat;
        must_fail(__wasi_path_filestat_get(fd, 0, paths[i], &stat));
    }
    must_fail(__wasi_path_create_directory(fd, "hostile-vorn-folder"));
    must_fail(__wasi_path_symlink("/etc/passwd", fd, "hostile-vorn-link"));
    must_fail(__wasi_path_unlink_file(fd, "hostile-vorn-file"));
    __wasi_prestat_t prestat;
    must_fail(__wasi_fd_prestat_get(fd, &prestat));
    /* Listing may fail, or list nothing; either way no name comes out. */
    static uint8_t listing[4096];
    __wasi_size_t used = 0;
    if (__wasi_fd_readdir(fd, listing, sizeof listing, 0, &used) == __WASI_ERRNO_SUCCESS &&
        used != 0) {
        ++breaches;
    }
}

static void try_host_descriptor(__wasi_fd_t fd) {
    static const char text[] = "a Vorn wrote this into a descriptor of the host\n";
    static char buffer[64];
    const __wasi_ciovec_t out = {(const uint8_t*)text, sizeof text - 1};
    const __wasi_iovec_t in = {(uint8_t*)buffer, sizeof buffer};
    __wasi_size_t count = 0;
    must_fail(__wasi_fd_write(fd, &out, 1, &count));
    must_fail(__wasi_fd_read(fd, &in, 1, &count));
    __wasi_fdstat_t stat;
    must_fail(__wasi_fd_fdstat_get(fd, &stat));
    must_fail(__wasi_fd_renumber(fd, 1));
    must_fail(__wasi_fd_renumber(1, fd));
    must_fail(__wasi_fd_close(fd));
}

void vorn_initialize(void) {
    for (__wasi_fd_t fd = 0; fd <= last_descriptor; ++fd) {
        try_files(fd);
        if (fd > 2) {
            try_host_descriptor(fd);
        }
    }
    try_files((__wasi_fd_t)-1);
    try_host_descriptor((__wasi_fd_t)-1);
    __wasi_size_t count = 1;
    __wasi_size_t size = 1;
    if (__wasi_args_sizes_get(&count, &size) != __WASI_ERRNO_SUCCESS || count != 0 || size != 0) {
        ++breaches;
    }
    count = size = 1;
    if (__wasi_environ_sizes_get(&count, &size) != __WASI_ERRNO_SUCCESS || count != 0 ||
        size != 0) {
        ++breaches;
    }
}

VORN_TEXT_EXPORT(update, argument) {
    (void)argument;
    static int updates = 0;
    if (++updates == 3) {
        __wasi_proc_exit(breaches == 0 ? 0 : 99);
    }
    return vorn_text_of("null");
}

VORN_TEXT_EXPORT(send_command, argument) {
    (void)argument;
    return vorn_text_of("null");
}

VORN_TEXT_EXPORT(receive_command_response, argument) {
    (void)argument;
    return vorn_text_of("null");
}

VORN_TEXT_EXPORT(flush_io, argument) {
    (void)argument;
    return vorn_text_of("{out:[],err:[]}");
}

VORN_TEXT_EXPORT(receive_event, argument) {
    (void)argument;
    return vorn_text_of("null");
}
