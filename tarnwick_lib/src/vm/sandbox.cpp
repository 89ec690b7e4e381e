#include "vm/sandbox.hpp"

#include <libplatform/libplatform.h>
#include <v8.h>

#include <array>
#include <deque>
#include <mutex>
#include <vector>

namespace tarnwick_lib::vm {

namespace {

constexpr std::string_view terminated = "terminated";

// The optional WebAssembly features V8 10.2 can switch off. Multi-value results are always on
// (the text exports need them); reference types, bulk memory, sign extension, saturating
// float-to-int conversion and the JS BigInt integration have no switch left in this version.
constexpr char engine_flags[] =
    "--no-experimental-wasm-simd --no-experimental-wasm-eh --no-experimental-wasm-threads "
    "--no-experimental-wasm-memory64 --no-experimental-wasm-gc "
    "--no-experimental-wasm-typed-funcref "
    "--no-experimental-wasm-return-call --no-experimental-wasm-relaxed-simd "
    "--no-experimental-wasm-extended-const --no-experimental-wasm-branch-hinting "
    "--no-experimental-wasm-stack-switching --no-experimental-wasm-type-reflection "
    "--no-experimental-wasm-compilation-hints --no-experimental-wasm-nn-locals";

/// Starts V8 once per process: its platform (whose worker threads compile modules in parallel and
/// tier hot functions up) and the trap handler that turns out-of-bounds accesses into traps. The
/// platform is never torn down: at exit its workers may still be compiling.
void start_engine() {
    static std::once_flag once;
    std::call_once(once, [] {
        v8::Platform* platform = v8::platform::NewDefaultPlatform().release();
        v8::V8::InitializePlatform(platform);
        v8::V8::SetFlagsFromString(engine_flags);
        v8::V8::Initialize();
        v8::V8::EnableWebAssemblyTrapHandler(true);
    });
}

v8::Local<v8::String> v8_string(v8::Isolate* isolate, std::string_view text) {
    return v8::String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal,
                                   static_cast<int>(text.size()))
        .ToLocalChecked();
}

std::string to_text(v8::Isolate* isolate, v8::Local<v8::Value> value) {
    v8::String::Utf8Value utf8(isolate, value);
    return *utf8 != nullptr ? std::string(*utf8, static_cast<size_t>(utf8.length()))
                            : std::string();
}

/// `Name("message")`, the message quoted and escaped, for an error object; its text otherwise.
std::string debug_text(v8::Isolate* isolate, v8::Local<v8::Context> context,
                       v8::Local<v8::Value> error) {
    if (!error->IsNativeError()) {
        return to_text(isolate, error);
    }
    auto object = error.As<v8::Object>();
    v8::Local<v8::Value> name;
    v8::Local<v8::Value> message;
    if (!object->Get(context, v8_string(isolate, "name")).ToLocal(&name) ||
        !object->Get(context, v8_string(isolate, "message")).ToLocal(&message)) {
        return to_text(isolate, error);
    }
    std::string text = to_text(isolate, name) + "(\"";
    for (const char c : to_text(isolate, message)) {
        switch (c) {
            case '"':
                text += "\\\"";
                break;
            case '\\':
                text += "\\\\";
                break;
            case '\n':
                text += "\\n";
                break;
            case '\r':
                text += "\\r";
                break;
            case '\t':
                text += "\\t";
                break;
            default:
                text += c;
        }
    }
    return text + "\")";
}

// An isolate stays entered between calls: entering one costs a lock and thread-local look-ups, a
// good part of a short call. Only a call into another isolate switches.
thread_local v8::Isolate* entered_isolate = nullptr;

void enter(v8::Isolate* isolate) {
    if (entered_isolate != isolate) {
        if (entered_isolate != nullptr) {
            entered_isolate->Exit();
        }
        isolate->Enter();
        entered_isolate = isolate;
    }
}

void leave(v8::Isolate* isolate) {
    if (entered_isolate == isolate) {
        isolate->Exit();
        entered_isolate = nullptr;
    }
}

/// Where every operation on a sandbox works: its isolate entered, a handle scope, its context.
struct Inside {
    Inside(v8::Isolate* isolate, const v8::Global<v8::Context>& context)
        : isolate((enter(isolate), isolate)),
          handles(isolate),
          context(context.Get(isolate)),
          context_scope(this->context) {}

    v8::Isolate* const isolate;
    v8::HandleScope handles;
    const v8::Local<v8::Context> context;
    v8::Context::Scope context_scope;
};

struct WasiLink {
    Wasi* wasi;
    const WasiFunction* function;
};

/// Every WASI import lands here. The import's signature was checked at load time, so each argument
/// is an i32 (a JS number) or an i64 (a BigInt) as the function expects.
void call_wasi(const v8::FunctionCallbackInfo<v8::Value>& info) {
    const auto* link = static_cast<const WasiLink*>(info.Data().As<v8::External>()->Value());
    const WasiFunction& function = *link->function;
    std::array<uint64_t, max_wasi_params> args{};
    for (size_t i = 0; i < function.params.size(); ++i) {
        const v8::Local<v8::Value> arg = info[static_cast<int>(i)];
        if (function.params[i] == ValType::I32 && arg->IsInt32()) {
            args[i] = static_cast<uint32_t>(arg.As<v8::Int32>()->Value());
        } else if (function.params[i] == ValType::I64 && arg->IsBigInt()) {
            args[i] = arg.As<v8::BigInt>()->Uint64Value();
        } else {
            info.GetReturnValue().Set(static_cast<int32_t>(Errno::Inval));
            return;
        }
    }
    const int32_t result = function.invoke(*link->wasi, args.data());
    if (function.returns_errno) {
        info.GetReturnValue().Set(result);
    }
}

}  // namespace

struct Sandbox::State {
    std::unique_ptr<v8::ArrayBuffer::Allocator> allocator;
    v8::Isolate* isolate = nullptr;
    v8::Global<v8::Context> context;
    v8::Global<v8::WasmModuleObject> module;
    v8::Global<v8::Object> imports;
    v8::Global<v8::Object> exports;
    v8::Global<v8::WasmMemoryObject> memory;
    std::vector<v8::Global<v8::Function>> functions;
    std::deque<WasiLink> wasi_links;  // stable addresses: V8 holds pointers to them
};

std::unique_ptr<Sandbox> Sandbox::create() {
    start_engine();
    auto state = std::make_unique<State>();
    state->allocator.reset(v8::ArrayBuffer::Allocator::NewDefaultAllocator());
    v8::Isolate::CreateParams params;
    params.array_buffer_allocator = state->allocator.get();
    state->isolate = v8::Isolate::New(params);
    enter(state->isolate);
    v8::HandleScope handles(state->isolate);
    state->context.Reset(state->isolate, v8::Context::New(state->isolate));
    return std::unique_ptr<Sandbox>(new Sandbox(std::move(state)));
}

Sandbox::Sandbox(std::unique_ptr<State> state) : state_(std::move(state)) {}

Sandbox::~Sandbox() {
    state_->functions.clear();
    state_->memory.Reset();
    state_->exports.Reset();
    state_->imports.Reset();
    state_->module.Reset();
    state_->context.Reset();
    leave(state_->isolate);
    state_->isolate->Dispose();
}

fatal::Result<void, LoadError> Sandbox::compile(std::span<const uint8_t> bytes) {
    const Inside inside(state_->isolate, state_->context);
    v8::Isolate* const isolate = inside.isolate;
    v8::TryCatch try_catch(isolate);
    v8::Local<v8::WasmModuleObject> module;
    if (!v8::WasmModuleObject::Compile(isolate, {bytes.data(), bytes.size()}).ToLocal(&module)) {
        return LoadError{to_text(isolate, try_catch.Exception())};
    }
    state_->module.Reset(isolate, module);
    return {};
}

fatal::Result<void, LoadError> Sandbox::link_wasi(std::string_view module_name,
                                                  std::span<const WasiFunction* const> functions,
                                                  Wasi& wasi) {
    const Inside inside(state_->isolate, state_->context);
    v8::Isolate* const isolate = inside.isolate;
    const v8::Local<v8::Context> context = inside.context;
    v8::TryCatch try_catch(isolate);
    auto wasi_object = v8::Object::New(isolate);
    for (const WasiFunction* function : functions) {
        WasiLink& link = state_->wasi_links.emplace_back(WasiLink{&wasi, function});
        v8::Local<v8::Function> callback;
        if (!v8::Function::New(context, call_wasi, v8::External::New(isolate, &link))
                 .ToLocal(&callback) ||
            wasi_object->Set(context, v8_string(isolate, function->name), callback).IsNothing()) {
            return LoadError{debug_text(isolate, context, try_catch.Exception())};
        }
    }
    auto imports = v8::Object::New(isolate);
    if (imports->Set(context, v8_string(isolate, module_name), wasi_object).IsNothing()) {
        return LoadError{debug_text(isolate, context, try_catch.Exception())};
    }
    state_->imports.Reset(isolate, imports);
    return {};
}

fatal::Result<void, LoadError> Sandbox::instantiate() {
    const Inside inside(state_->isolate, state_->context);
    v8::Isolate* const isolate = inside.isolate;
    const v8::Local<v8::Context> context = inside.context;
    v8::TryCatch try_catch(isolate);
    v8::Local<v8::Value> webassembly;
    v8::Local<v8::Value> constructor;
    v8::Local<v8::Object> instance;
    v8::Local<v8::Value> exports;
    v8::Local<v8::Value> args[] = {
        state_->module.Get(isolate),
        state_->imports.IsEmpty() ? v8::Object::New(isolate) : state_->imports.Get(isolate),
    };
    if (!context->Global()->Get(context, v8_string(isolate, "WebAssembly")).ToLocal(&webassembly) ||
        !webassembly->IsObject() ||
        !webassembly.As<v8::Object>()
             ->Get(context, v8_string(isolate, "Instance"))
             .ToLocal(&constructor) ||
        !constructor->IsFunction()) {
        return LoadError{"the engine offers no WebAssembly.Instance"};
    }
    // A trapping start function leaves its exception behind even when an object comes back.
    const bool made =
        constructor.As<v8::Function>()->NewInstance(context, 2, args).ToLocal(&instance);
    if (try_catch.HasTerminated()) {
        return LoadError{std::string(terminated)};
    }
    if (try_catch.HasCaught()) {
        return LoadError{debug_text(isolate, context, try_catch.Exception())};
    }
    if (!made || !instance->Get(context, v8_string(isolate, "exports")).ToLocal(&exports) ||
        !exports->IsObject()) {
        return LoadError{"the instance has no exports"};
    }
    state_->exports.Reset(isolate, exports.As<v8::Object>());
    return {};
}

uint32_t Sandbox::function_export(std::string_view name) {
    const Inside inside(state_->isolate, state_->context);
    v8::Isolate* const isolate = inside.isolate;
    const v8::Local<v8::Context> context = inside.context;
    v8::Local<v8::Value> function;
    if (!state_->exports.Get(isolate)->Get(context, v8_string(isolate, name)).ToLocal(&function) ||
        !function->IsFunction()) {
        return UINT32_MAX;
    }
    state_->functions.emplace_back(isolate, function.As<v8::Function>());
    return static_cast<uint32_t>(state_->functions.size() - 1);
}

void Sandbox::use_memory(std::string_view name) {
    const Inside inside(state_->isolate, state_->context);
    v8::Isolate* const isolate = inside.isolate;
    const v8::Local<v8::Context> context = inside.context;
    v8::Local<v8::Value> memory;
    if (state_->exports.Get(isolate)->Get(context, v8_string(isolate, name)).ToLocal(&memory) &&
        memory->IsWasmMemoryObject()) {
        state_->memory.Reset(isolate, memory.As<v8::WasmMemoryObject>());
    }
}

void Sandbox::terminate_execution() {
    state_->isolate->TerminateExecution();
}

void Sandbox::cancel_termination() {
    state_->isolate->CancelTerminateExecution();
}

GuestMemory Sandbox::memory() {
    if (state_->memory.IsEmpty()) {
        return {};
    }
    v8::Isolate* isolate = state_->isolate;
    enter(isolate);
    v8::HandleScope handles(isolate);
    // Growing the memory replaces its buffer: it is fetched anew every time.
    const auto buffer = state_->memory.Get(isolate)->Buffer();
    return GuestMemory{static_cast<uint8_t*>(buffer->Data()), buffer->ByteLength()};
}

fatal::Result<void, CallError> Sandbox::call(uint32_t handle, std::span<const WasmValue> args,
                                             std::span<const ValType> result_types,
                                             std::span<WasmValue> results) {
    const Inside inside(state_->isolate, state_->context);
    v8::Isolate* const isolate = inside.isolate;
    const v8::Local<v8::Context> context = inside.context;
    v8::TryCatch try_catch(isolate);

    constexpr size_t inline_args = 8;
    std::array<v8::Local<v8::Value>, inline_args> inline_argv;
    std::vector<v8::Local<v8::Value>> more_argv;
    v8::Local<v8::Value>* argv = inline_argv.data();
    if (args.size() > inline_args) {
        more_argv.resize(args.size());
        argv = more_argv.data();
    }
    for (size_t i = 0; i < args.size(); ++i) {
        switch (args[i].type) {
            case ValType::I32:
                argv[i] = v8::Integer::New(isolate, args[i].i32);
                break;
            case ValType::I64:
                argv[i] = v8::BigInt::New(isolate, args[i].i64);
                break;
            case ValType::F32:
                argv[i] = v8::Number::New(isolate, args[i].f32);
                break;
            case ValType::F64:
                argv[i] = v8::Number::New(isolate, args[i].f64);
                break;
            default:
                return CallError{"a " + std::string(to_string(args[i].type)) + " cannot be passed"};
        }
    }
    if (handle >= state_->functions.size()) {
        return CallError{"the export is not a function"};
    }
    v8::Local<v8::Value> returned;
    if (!state_->functions[handle]
             .Get(isolate)
             ->Call(context, v8::Undefined(isolate), static_cast<int>(args.size()), argv)
             .ToLocal(&returned)) {
        if (try_catch.HasTerminated()) {
            return CallError{std::string(terminated)};
        }
        return CallError{"trapped: " + debug_text(isolate, context, try_catch.Exception())};
    }
    // One result arrives as it is, several as an array.
    for (size_t i = 0; i < result_types.size(); ++i) {
        v8::Local<v8::Value> value = returned;
        if (result_types.size() > 1 &&
            (!returned->IsArray() ||
             !returned.As<v8::Array>()->Get(context, static_cast<uint32_t>(i)).ToLocal(&value))) {
            return CallError{"the results did not arrive"};
        }
        WasmValue& result = results[i];
        result.type = result_types[i];
        switch (result_types[i]) {
            case ValType::I32:
                if (!value->IsInt32())
                    return CallError{"an i32 result did not arrive"};
                result.i32 = value.As<v8::Int32>()->Value();
                break;
            case ValType::I64:
                if (!value->IsBigInt())
                    return CallError{"an i64 result did not arrive"};
                result.i64 = value.As<v8::BigInt>()->Int64Value();
                break;
            case ValType::F32:
            case ValType::F64: {
                if (!value->IsNumber())
                    return CallError{"a float result did not arrive"};
                const double number = value.As<v8::Number>()->Value();
                if (result_types[i] == ValType::F32) {
                    result.f32 = static_cast<float>(number);
                } else {
                    result.f64 = number;
                }
                break;
            }
            default:
                return CallError{"a " + std::string(to_string(result_types[i])) +
                                 " result cannot be taken"};
        }
    }
    return {};
}

}  // namespace tarnwick_lib::vm
