;; "update" spins for a time that grows with the length of its text (a few milliseconds for sixty
;; bytes), then hands the text back; "receive_event" hands its text back at once. For calls that
;; end around a short time limit.
(module
  (memory (export "memory") 2)
  (global $turns (mut i32) (i32.const 0))
  (func (export "vorn_alloc") (param i32) (result i32) (i32.const 1024))
  (func (export "initialize"))
  (func (export "update") (param i32 i32) (result i32 i32)
    (local $left i32)
    (local.set $left (i32.mul (local.get 1) (i32.const 200000)))
    (block $done
      (loop $spin
        (br_if $done (i32.eqz (local.get $left)))
        (global.set $turns (i32.add (global.get $turns) (i32.const 1)))
        (local.set $left (i32.sub (local.get $left) (i32.const 1)))
        (br $spin)))
    (local.get 0) (local.get 1))
  (func (export "receive_event") (param i32 i32) (result i32 i32) (local.get 0) (local.get 1)))
