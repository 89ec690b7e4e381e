;; Initialises, but its "receive_event" is a global, not a function.
(module
  (memory (export "memory") 1)
  (global (export "receive_event") i32 (i32.const 0))
  (func (export "vorn_alloc") (param i32) (result i32) (i32.const 1024))
  (func (export "initialize")))
