;; A Vorn without imports: every text export hands its argument back, except send_command, which
;; answers "null". "initialize" does nothing.
(module
  (memory (export "memory") 2)
  (data (i32.const 16) "null")
  (func (export "vorn_alloc") (param $size i32) (result i32) (i32.const 1024))
  (func (export "initialize"))
  (func $echo (param i32 i32) (result i32 i32) (local.get 0) (local.get 1))
  (func (export "send_command") (param i32 i32) (result i32 i32) (i32.const 16) (i32.const 4))
  (export "update" (func $echo))
  (export "receive_command_response" (func $echo))
  (export "flush_io" (func $echo))
  (export "receive_event" (func $echo)))
