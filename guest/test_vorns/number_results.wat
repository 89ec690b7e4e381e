;; An "update" of text-shaped parameters that returns one number of each type; tests add a binding
;; that reads one of them as the text result.
(module
  (memory (export "memory") 1)
  (func (export "vorn_alloc") (param i32) (result i32) (i32.const 1024))
  (func (export "initialize"))
  (func (export "update") (param i32 i32) (result i64 f32 f64 i32)
    (i64.const -7000000000000) (f32.const 1.5) (f64.const -2.25) (i32.const -1)))
