// The Vorn's exports: each reads the host's text, hands it to the example's part and answers.

#include "program.hpp"

#include <cstdarg>
#include <cstdio>
#include <optional>

#include <vorn/vorn.h>

namespace example {

namespace {

void append_line(std::string& out, const char* format, va_list args) {
    va_list again;
    // The first vsnprintf only measures but consumes the list, so a copy serves the second call,
    // which writes.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    if (length >= 0) {
        const std::size_t start = out.size();
        // One extra byte holds vsnprintf's terminator, which the line feed then overwrites; a
        // negative length from a formatting error appends nothing.
        out.resize(start + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(out.data() + start, static_cast<std::size_t>(length) + 1, format, again);
        out.back() = '\n';
    }
    va_end(again);
}

// Each byte is written as its unsigned number, 'A' as 65, so any byte sequence, not only valid
// text, survives the JSON record.
void append_bytes(std::string& record, const std::string& bytes) {
    record += '[';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) {
            record += ',';
        }
        record += std::to_string(static_cast<unsigned char>(bytes[i]));
    }
    record += ']';
}

// The single Host shared by every export below, from initialisation on.
Host host;

/// The one argument of a call, or none when the text is no one-element array.
std::optional<json::Value> argument_of(vorn_text text) {
    // The host passes each call's arguments as a JSON array; a malformed text or any other count
    // gives none.
    std::optional<json::Value> arguments = json::parse({text.data, text.length});
    if (!arguments || arguments->kind() != json::Value::Kind::Array || arguments->size() != 1) {
        return std::nullopt;
    }
    return *arguments->at(0);
}

}  // namespace

void Output::say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    append_line(out_, format, args);
    va_end(args);
}

void Output::warn(const char* format, ...) {
    va_list args;
    va_start(args, format);
    append_line(err_, format, args);
    va_end(args);
}

std::string_view Output::flush() {
    // The record lives in a member so the returned view stays valid until the next flush rebuilds
    // it; the buffers are cleared so each line is sent once.
    record_ = "{\"out\":";
    append_bytes(record_, out_);
    record_ += ",\"err\":";
    append_bytes(record_, err_);
    record_ += '}';
    out_.clear();
    err_.clear();
    return record_;
}

}  // namespace example

void vorn_initialize(void) {
    example::start(example::host);
}

VORN_TEXT_EXPORT(update, argument) {
    const std::optional<example::json::Value> elapsed = example::argument_of(argument);
    const example::json::Value* secs = elapsed ? elapsed->find("secs") : nullptr;
    const example::json::Value* nanos = elapsed ? elapsed->find("nanos") : nullptr;
    if (secs == nullptr || nanos == nullptr) {
        example::host.output.warn("update: no elapsed time in %.*s",
                                  static_cast<int>(argument.length), argument.data);
    } else {
        // secs and nanos combine into seconds: secs 2 and nanos 500000000 give 2.5.
        example::update(example::host, secs->number() + nanos->number() / 1e9);
    }
    return vorn_text_of("null");
}

VORN_TEXT_EXPORT(send_command, argument) {
    (void)argument;
    const std::string_view command = example::host.commands.next();
    return vorn_text{command.data(), command.size()};
}

VORN_TEXT_EXPORT(receive_command_response, argument) {
    // An answer that is rejected is only reported; the export still returns null.
    if (!example::host.commands.answer({argument.data, argument.length})) {
        example::host.output.warn("an answer that was not expected: %.*s",
                                  static_cast<int>(argument.length), argument.data);
    }
    return vorn_text_of("null");
}

VORN_TEXT_EXPORT(receive_event, argument) {
    // An event whose text is no one-element array is dropped without a warning.
    if (const std::optional<example::json::Value> event = example::argument_of(argument)) {
        example::event(example::host, *event);
    }
    return vorn_text_of("null");
}

VORN_TEXT_EXPORT(flush_io, argument) {
    (void)argument;
    const std::string_view record = example::host.output.flush();
    return vorn_text{record.data(), record.size()};
}
