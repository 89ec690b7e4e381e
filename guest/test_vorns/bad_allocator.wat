;; The allocator answers with an offset near the top of the 32-bit space, far outside memory.
(module
  (memory (export "memory") 1)
  (func (export "vorn_alloc") (param i32) (result i32) (i32.const 0xFFFFFFF0))
  (func (export "initialize"))
  (func (export "update") (param i32 i32) (result i32 i32) (local.get 0) (local.get 1)))
