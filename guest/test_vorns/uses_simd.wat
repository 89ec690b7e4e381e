(module
  (func (export "initialize") (drop (v128.const i32x4 1 2 3 4))))
