#include "vm/sandbox.hpp"

#include <libplatform/libplatform.h>
#include <v8.h>

#include <algorithm>
#include <array>
#include <deque>
#include <mutex>
#include <optional>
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

struct WasiLink {
    Wasi* wasi;
    const WasiFunction* function;
};

}  // namespace

struct Sandbox::State {
    std::unique_ptr<v8::ArrayBuffer::Allocator> allocator;
    v8::Isolate* isolate = nullptr;
    v8::Global<v8::Context> context;
    v8::Global<v8::WasmModuleObject> module;
    v8::Global<v8::Object> imports;
    v8::Global<v8::Object> exports;
    v8::Global<v8::WasmMemoryObject> memory;
    std::deque<WasiLink> wasi_links;  // stable addresses: V8 holds pointers to them
    // The call adapter: its functions, its result slots (whose memory never grows, so the pointer
    // stays good) and what its copy_in import calls.
    v8::Global<v8::WasmModuleObject> adapter;
    std::vector<v8::Global<v8::Function>> adapter_functions;
    std::shared_ptr<v8::BackingStore> results;
    CopyIn copy_in = nullptr;
    void* copy_in_context = nullptr;
};

namespace {

// A sandbox's isolate and context stay entered between calls: entering an isolate costs a lock
// and thread-local look-ups, entering a context a good part of a short call. Only a call into
// another sandbox switches.
thread_local Sandbox::State* entered = nullptr;

void leave(Sandbox::State& state) {
    if (entered == &state) {
        {
            const v8::HandleScope handles(state.isolate);
            state.context.Get(state.isolate)->Exit();
        }
        state.isolate->Exit();
        entered = nullptr;
    }
}

void enter(Sandbox::State& state) {
    if (entered != &state) {
        if (entered != nullptr) {
            leave(*entered);
        }
        state.isolate->Enter();
        const v8::HandleScope handles(state.isolate);
        state.context.Get(state.isolate)->Enter();
        entered = &state;
    }
}

/// The guest's memory as it is now, read inside the caller's handle scope. Growing the memory
/// replaces its buffer, so it is read anew after anything that may have run guest code.
GuestMemory memory_now(Sandbox::State& state) {
    if (state.memory.IsEmpty()) {
        return {};
    }
    const auto buffer = state.memory.Get(state.isolate)->Buffer();
    return GuestMemory{static_cast<uint8_t*>(buffer->Data()), buffer->ByteLength()};
}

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

/// The adapter's "host" "copy_in": the adapter passes two i32, the text's number and its offset.
void copy_in(const v8::FunctionCallbackInfo<v8::Value>& info) {
    auto& state = *static_cast<Sandbox::State*>(info.Data().As<v8::External>()->Value());
    const v8::Local<v8::Value> argument = info[0];
    const v8::Local<v8::Value> offset = info[1];
    // Anything else names no text, which the host refuses.
    const uint32_t number =
        argument->IsInt32() ? static_cast<uint32_t>(argument.As<v8::Int32>()->Value()) : UINT32_MAX;
    const uint32_t at =
        offset->IsInt32() ? static_cast<uint32_t>(offset.As<v8::Int32>()->Value()) : 0;
    const bool copied = state.copy_in(state.copy_in_context, number, at, memory_now(state));
    info.GetReturnValue().Set(copied ? 0 : 1);
}

}  // namespace

std::unique_ptr<Sandbox> Sandbox::create() {
    start_engine();
    auto state = std::make_unique<State>();
    state->allocator.reset(v8::ArrayBuffer::Allocator::NewDefaultAllocator());
    v8::Isolate::CreateParams params;
    params.array_buffer_allocator = state->allocator.get();
    state->isolate = v8::Isolate::New(params);
    // Guest code queues no promise jobs: nothing to run after each call.
    state->isolate->SetMicrotasksPolicy(v8::MicrotasksPolicy::kExplicit);
    {
        const v8::Isolate::Scope isolate_scope(state->isolate);
        const v8::HandleScope handles(state->isolate);
        state->context.Reset(state->isolate, v8::Context::New(state->isolate));
    }
    return std::unique_ptr<Sandbox>(new Sandbox(std::move(state)));
}

Sandbox::Sandbox(std::unique_ptr<State> state) : state_(std::move(state)) {}

Sandbox::~Sandbox() {
    leave(*state_);
    state_->results.reset();
    state_->adapter_functions.clear();
    state_->adapter.Reset();
    state_->memory.Reset();
    state_->exports.Reset();
    state_->imports.Reset();
    state_->module.Reset();
    state_->context.Reset();
    state_->isolate->Dispose();
}

fatal::Result<void, LoadError> Sandbox::compile(std::span<const uint8_t> bytes) {
    enter(*state_);
    v8::Isolate* const isolate = state_->isolate;
    const v8::HandleScope handles(isolate);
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
    enter(*state_);
    v8::Isolate* const isolate = state_->isolate;
    const v8::HandleScope handles(isolate);
    const v8::Local<v8::Context> context = state_->context.Get(isolate);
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

namespace {

/// Instantiates `module` with `imports` through WebAssembly.Instance, running its start function;
/// its exports object, or the error in its debug form ("terminated" when it was ended).
fatal::Result<v8::Local<v8::Object>, LoadError> new_instance(v8::Isolate* isolate,
                                                             v8::Local<v8::Context> context,
                                                             v8::Local<v8::Value> module,
                                                             v8::Local<v8::Value> imports) {
    v8::TryCatch try_catch(isolate);
    v8::Local<v8::Value> webassembly;
    v8::Local<v8::Value> constructor;
    v8::Local<v8::Object> instance;
    v8::Local<v8::Value> exports;
    v8::Local<v8::Value> args[] = {module, imports};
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
    return exports.As<v8::Object>();
}

}  // namespace

fatal::Result<void, LoadError> Sandbox::instantiate() {
    enter(*state_);
    v8::Isolate* const isolate = state_->isolate;
    const v8::HandleScope handles(isolate);
    const v8::Local<v8::Context> context = state_->context.Get(isolate);
    auto exports = new_instance(
        isolate, context, state_->module.Get(isolate),
        state_->imports.IsEmpty() ? v8::Object::New(isolate) : state_->imports.Get(isolate));
    if (!exports) {
        return exports.take_error();
    }
    state_->exports.Reset(isolate, *exports);
    return {};
}

void Sandbox::use_memory(std::string_view name) {
    enter(*state_);
    v8::Isolate* const isolate = state_->isolate;
    const v8::HandleScope handles(isolate);
    const v8::Local<v8::Context> context = state_->context.Get(isolate);
    v8::Local<v8::Value> memory;
    if (state_->exports.Get(isolate)->Get(context, v8_string(isolate, name)).ToLocal(&memory) &&
        memory->IsWasmMemoryObject()) {
        state_->memory.Reset(isolate, memory.As<v8::WasmMemoryObject>());
    }
}

GuestMemory Sandbox::memory() {
    enter(*state_);
    const v8::HandleScope handles(state_->isolate);
    return memory_now(*state_);
}

namespace {

// An adapter is made from the types of a Vorn's exports alone, so Vorns built alike have the same
// one. Each is compiled once for the process (a compile costs far more than a load of a small
// Vorn otherwise does) and its code shared by every isolate that needs it. Like the engine, the
// compiled adapters live until the process ends.
struct CompiledAdapters {
    std::mutex mutex;
    std::deque<v8::CompiledWasmModule> modules;
};

CompiledAdapters& compiled_adapters() {
    static auto* adapters = new CompiledAdapters;
    return *adapters;
}

std::optional<v8::CompiledWasmModule> compiled_adapter(std::span<const uint8_t> bytes) {
    CompiledAdapters& adapters = compiled_adapters();
    const std::lock_guard lock(adapters.mutex);
    for (v8::CompiledWasmModule& adapter : adapters.modules) {
        const v8::MemorySpan<const uint8_t> wire = adapter.GetWireBytesRef();
        if (std::equal(wire.data(), wire.data() + wire.size(), bytes.begin(), bytes.end())) {
            return adapter;
        }
    }
    return std::nullopt;
}

}  // namespace

fatal::Result<void, LoadError> Sandbox::compile_adapter(std::span<const uint8_t> bytes) {
    enter(*state_);
    v8::Isolate* const isolate = state_->isolate;
    const v8::HandleScope handles(isolate);
    v8::TryCatch try_catch(isolate);
    v8::Local<v8::WasmModuleObject> module;
    if (const std::optional<v8::CompiledWasmModule> compiled = compiled_adapter(bytes)) {
        if (!v8::WasmModuleObject::FromCompiledModule(isolate, *compiled).ToLocal(&module)) {
            return LoadError{"the call adapter could not be shared"};
        }
    } else {
        if (!v8::WasmModuleObject::Compile(isolate, {bytes.data(), bytes.size()})
                 .ToLocal(&module)) {
            return LoadError{
                debug_text(isolate, state_->context.Get(isolate), try_catch.Exception())};
        }
        CompiledAdapters& adapters = compiled_adapters();
        const std::lock_guard lock(adapters.mutex);
        adapters.modules.push_back(module->GetCompiledModule());
    }
    state_->adapter.Reset(isolate, module);
    return {};
}

fatal::Result<void, LoadError> Sandbox::link_adapter(std::span<const std::string> guest_imports,
                                                     CopyIn copy_in_function, void* context_data) {
    enter(*state_);
    v8::Isolate* const isolate = state_->isolate;
    const v8::HandleScope handles(isolate);
    const v8::Local<v8::Context> context = state_->context.Get(isolate);
    v8::TryCatch try_catch(isolate);
    auto failed = [&] { return LoadError{debug_text(isolate, context, try_catch.Exception())}; };
    state_->copy_in = copy_in_function;
    state_->copy_in_context = context_data;
    const v8::Local<v8::Object> guest_exports = state_->exports.Get(isolate);
    auto guest = v8::Object::New(isolate);
    for (size_t i = 0; i < guest_imports.size(); ++i) {
        v8::Local<v8::Value> function;
        if (!guest_exports->Get(context, v8_string(isolate, guest_imports[i])).ToLocal(&function) ||
            guest->Set(context, v8_string(isolate, std::to_string(i)), function).IsNothing()) {
            return failed();
        }
    }
    auto host = v8::Object::New(isolate);
    v8::Local<v8::Function> copy_in_callback;
    if (!v8::Function::New(context, copy_in, v8::External::New(isolate, state_.get()))
             .ToLocal(&copy_in_callback) ||
        host->Set(context, v8_string(isolate, "copy_in"), copy_in_callback).IsNothing()) {
        return failed();
    }
    auto imports = v8::Object::New(isolate);
    if (imports->Set(context, v8_string(isolate, "guest"), guest).IsNothing() ||
        imports->Set(context, v8_string(isolate, "host"), host).IsNothing()) {
        return failed();
    }
    auto adapter = new_instance(isolate, context, state_->adapter.Get(isolate), imports);
    if (!adapter) {
        return adapter.take_error();
    }
    for (uint32_t i = 0;; ++i) {
        v8::Local<v8::Value> function;
        if (!(*adapter)->Get(context, v8_string(isolate, std::to_string(i))).ToLocal(&function) ||
            !function->IsFunction()) {
            break;
        }
        state_->adapter_functions.emplace_back(isolate, function.As<v8::Function>());
    }
    v8::Local<v8::Value> results;
    if (!(*adapter)->Get(context, v8_string(isolate, "results")).ToLocal(&results) ||
        !results->IsWasmMemoryObject()) {
        return LoadError{"the call adapter has no results"};
    }
    state_->results = results.As<v8::WasmMemoryObject>()->Buffer()->GetBackingStore();
    return {};
}

const uint8_t* Sandbox::results() const {
    return static_cast<const uint8_t*>(state_->results->Data());
}

void Sandbox::terminate_execution() {
    state_->isolate->TerminateExecution();
}

void Sandbox::cancel_termination() {
    state_->isolate->CancelTerminateExecution();
}

fatal::Result<GuestMemory, CallError> Sandbox::call(uint32_t function,
                                                    std::span<const int32_t> args) {
    State& state = *state_;
    v8::Isolate* const isolate = state.isolate;
    enter(state);
    const v8::HandleScope handles(isolate);
    const v8::Local<v8::Context> context = state.context.Get(isolate);
    v8::TryCatch try_catch(isolate);
    if (function >= state.adapter_functions.size()) {
        return CallError{"the export is not a function"};
    }
    // One text argument is the rule; more only with bindings written by hand.
    constexpr size_t inline_args = 4;
    std::array<v8::Local<v8::Value>, inline_args> inline_argv;
    std::vector<v8::Local<v8::Value>> more_argv;
    v8::Local<v8::Value>* argv = inline_argv.data();
    if (args.size() > inline_args) {
        more_argv.resize(args.size());
        argv = more_argv.data();
    }
    for (size_t i = 0; i < args.size(); ++i) {
        argv[i] = v8::Integer::New(isolate, args[i]);
    }
    v8::Local<v8::Value> returned;
    if (!state.adapter_functions[function]
             .Get(isolate)
             ->Call(context, v8::Undefined(isolate), static_cast<int>(args.size()), argv)
             .ToLocal(&returned)) {
        if (try_catch.HasTerminated()) {
            return CallError{std::string(terminated)};
        }
        return CallError{"trapped: " + debug_text(isolate, context, try_catch.Exception())};
    }
    return memory_now(state);
}

}  // namespace tarnwick_lib::vm
