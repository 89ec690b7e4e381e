;; A start function that never returns.
(module
  (memory (export "memory") 1)
  (func $start (loop $ever (br $ever)))
  (start $start)
  (func (export "initialize")))
