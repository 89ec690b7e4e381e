;; Every allocation grows the memory by a page and hands out the new page, so the memory's buffer
;; is a different one after each allocator call. "update" grows it by another page and answers
;; with a copy of its text there, which lies beyond the memory as it was before the call.
(module
  (memory (export "memory") 1)
  (func (export "vorn_alloc") (param i32) (result i32)
    (i32.mul (memory.grow (i32.const 1)) (i32.const 65536)))
  (func (export "initialize"))
  (func (export "update") (param i32 i32) (result i32 i32)
    (local $copy i32)
    (local.set $copy (i32.mul (memory.grow (i32.const 1)) (i32.const 65536)))
    (memory.copy (local.get $copy) (local.get 0) (local.get 1))
    (local.get $copy) (local.get 1)))
