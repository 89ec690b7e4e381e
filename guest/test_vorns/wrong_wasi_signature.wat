;; fd_write takes four i32, not one.
(module
  (import "wasi_snapshot_preview1" "fd_write" (func (param i32) (result i32)))
  (func (export "initialize")))
