;; One WASI import, then one from a module that is not WASI.
(module
  (import "wasi_snapshot_preview1" "fd_write" (func (param i32 i32 i32 i32) (result i32)))
  (import "env" "host_function" (func))
  (func (export "initialize")))
