;; Initialises and answers commands, but has no "update".
(module
  (memory (export "memory") 1)
  (data (i32.const 16) "null")
  (func (export "vorn_alloc") (param i32) (result i32) (i32.const 1024))
  (func (export "initialize"))
  (func (export "send_command") (param i32 i32) (result i32 i32) (i32.const 16) (i32.const 4)))
