;; WASI offers functions only.
(module
  (import "wasi_snapshot_preview1" "memory" (memory 1))
  (func (export "initialize")))
