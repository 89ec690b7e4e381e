;; Each text export fails in its own way once called.
(module
  (memory (export "memory") 1)
  (func (export "vorn_alloc") (param i32) (result i32) (i32.const 1024))
  (func (export "initialize"))
  (func (export "update") (param i32 i32) (result i32 i32) unreachable)
  (func $recurse (export "send_command") (param i32 i32) (result i32 i32)
    (call $recurse (local.get 0) (local.get 1)))
  (func (export "receive_event") (param i32 i32) (result i32 i32)
    (drop (i32.load (i32.const 0xFFFFFFF0))) (local.get 0) (local.get 1))
  (func (export "flush_io") (param i32 i32) (result i32 i32)
    (drop (i32.div_u (local.get 0) (i32.const 0))) (local.get 0) (local.get 1)))
