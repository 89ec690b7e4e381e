;; Text results that do not describe valid UTF-8 inside the memory (one page: 65536 bytes).
(module
  (memory (export "memory") 1)
  (data (i32.const 16) "\ff\fe")
  (data (i32.const 32) "\c0\af")
  (func (export "vorn_alloc") (param i32) (result i32) (i32.const 1024))
  (func (export "initialize"))
  ;; runs 36 bytes past the end
  (func (export "update") (param i32 i32) (result i32 i32) (i32.const 65500) (i32.const 72))
  ;; offset plus length wraps around 32 bits
  (func (export "send_command") (param i32 i32) (result i32 i32) (i32.const 0xFFFFFFFF) (i32.const 2))
  ;; bytes that are not UTF-8
  (func (export "flush_io") (param i32 i32) (result i32 i32) (i32.const 16) (i32.const 2))
  ;; an overlong encoding of "/"
  (func (export "receive_command_response") (param i32 i32) (result i32 i32) (i32.const 32) (i32.const 2))
  ;; empty, right at the end: still inside
  (func (export "receive_event") (param i32 i32) (result i32 i32) (i32.const 65536) (i32.const 0)))
