(module
  (tag $oops)
  (func (export "initialize") (throw $oops)))
