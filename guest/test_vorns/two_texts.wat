;; An "update" that takes two texts and answers with both, one after the other: its allocator hands
;; out consecutive buffers, so the second text must lie right after the first, or it traps. Tests
;; add the binding.
(module
  (memory (export "memory") 1)
  (global $next (mut i32) (i32.const 1024))
  (func (export "vorn_alloc") (param i32) (result i32)
    (global.get $next)
    (global.set $next (i32.add (global.get $next) (local.get 0))))
  (func (export "initialize"))
  (func (export "update") (param i32 i32 i32 i32) (result i32 i32)
    (if (i32.ne (local.get 2) (i32.add (local.get 0) (local.get 1)))
      (then unreachable))
    (local.get 0) (i32.add (local.get 1) (local.get 3))))
