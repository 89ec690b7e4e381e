(module
  (memory (export "memory") 1)
  (func (export "vorn_alloc") (param i32) (result i32) (i32.const 1024))
  (func (export "update") (param i32 i32) (result i32 i32) (local.get 0) (local.get 1)))
