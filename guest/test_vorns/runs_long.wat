;; Exports that take long, each in its own way: "update" loops for ever, "send_command" sleeps for
;; an hour, the allocator loops for ever when asked for no bytes, and "flush_io" writes 256 KiB to
;; standard output, which takes as long as the host's stream is blocked.
(module
  (import "wasi_snapshot_preview1" "poll_oneoff"
    (func $poll_oneoff (param i32 i32 i32 i32) (result i32)))
  (import "wasi_snapshot_preview1" "fd_write"
    (func $fd_write (param i32 i32 i32 i32) (result i32)))
  (memory (export "memory") 2)
  ;; One relative clock subscription on the monotonic clock: 3600 s.
  (data (i32.const 2048) "\00\00\00\00\00\00\00\00" "\00\00\00\00\00\00\00\00"
    "\01\00\00\00\00\00\00\00" "\00\a0\b8\30\46\03\00\00" "\00\00\00\00\00\00\00\00" "\00\00")
  ;; Four iovecs over the second page.
  (data (i32.const 3072) "\00\00\01\00\00\00\01\00" "\00\00\01\00\00\00\01\00"
    "\00\00\01\00\00\00\01\00" "\00\00\01\00\00\00\01\00")
  (data (i32.const 4096) "{\"out\":[],\"err\":[]}")
  (data (i32.const 4128) "null")
  (func (export "vorn_alloc") (param i32) (result i32)
    (if (i32.eqz (local.get 0)) (then (loop $ever (br $ever))))
    (i32.const 1024))
  (func (export "initialize"))
  (func (export "update") (param i32 i32) (result i32 i32)
    (loop $ever (br $ever))
    (local.get 0) (local.get 1))
  (func (export "send_command") (param i32 i32) (result i32 i32)
    (drop (call $poll_oneoff (i32.const 2048) (i32.const 2560) (i32.const 1) (i32.const 3500)))
    (i32.const 4128) (i32.const 4))
  (func (export "flush_io") (param i32 i32) (result i32 i32)
    (drop (call $fd_write (i32.const 1) (i32.const 3072) (i32.const 4) (i32.const 3200)))
    (i32.const 4096) (i32.const 19))
  (func (export "receive_event") (param i32 i32) (result i32 i32)
    (local.get 0) (local.get 1)))
