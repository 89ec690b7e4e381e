(module
  (func (export "initialize") (result i32) (i32.const 7)))
