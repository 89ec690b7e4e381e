;; Imports only from a module that is not WASI: there is no WASI module to link at all.
(module
  (import "env" "host_function" (func))
  (func (export "initialize")))
