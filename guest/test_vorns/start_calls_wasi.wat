;; The start function writes before the memory is reachable; "update" tells which errno it got.
(module
  (import "wasi_snapshot_preview1" "fd_write" (func $fd_write (param i32 i32 i32 i32) (result i32)))
  (memory (export "memory") 1)
  (data (i32.const 0) "\10\00\00\00\02\00\00\00")  ;; one iovec: "hi" at 16
  (data (i32.const 16) "hi")
  (data (i32.const 32) "fault")
  (data (i32.const 48) "other")
  (global $errno (mut i32) (i32.const -1))
  (func $start (global.set $errno (call $fd_write (i32.const 1) (i32.const 0) (i32.const 1) (i32.const 8))))
  (start $start)
  (func (export "vorn_alloc") (param i32) (result i32) (i32.const 1024))
  (func (export "initialize"))
  (func (export "update") (param i32 i32) (result i32 i32)
    (if (result i32 i32) (i32.eq (global.get $errno) (i32.const 21))
      (then (i32.const 32) (i32.const 5))
      (else (i32.const 48) (i32.const 5)))))
