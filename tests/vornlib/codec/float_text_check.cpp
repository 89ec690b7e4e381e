// Every 32-bit float, written and read back by both paths: a check for whoever changes how floats
// are written or read, too slow for the test run (minutes on eight threads). For each of the 2^32
// bit patterns it compares
//  - the writer's text with the text laid out from std::to_chars's shortest digits;
//  - the reader's value of that text with the value by std::from_chars, both narrowed to 32 bits;
// and lists the floats that do not come back from their text. Build and run:
//   cmake --build build/release --target codec_float_text_check
//   build/release/tests/vornlib/codec/codec_float_text_check

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "codec/numbers.hpp"
#include "codec/tape.hpp"
#include "vornlib/codec.hpp"

namespace {

namespace numbers = vornlib::codec::numbers;

struct Counts {
    std::atomic<std::uint64_t> texts_differ{0};
    std::atomic<std::uint64_t> values_differ{0};
    std::atomic<std::uint64_t> not_back{0};
    std::atomic<std::uint64_t> converted_while_parsing{0};
};

std::uint32_t bits_of(float value) {
    return std::isnan(value) ? 0x7FC00000u : std::bit_cast<std::uint32_t>(value);
}

void check(std::uint32_t first, std::uint32_t step, Counts& counts, std::mutex& output) {
    char text[numbers::max_number_text];
    char by_library[numbers::max_number_text];
    vornlib::codec::Tape tape;
    auto report = [&](const char* what, std::uint32_t bits, std::string_view written) {
        const std::lock_guard lock(output);
        std::printf("%s: %08X %.*s\n", what, bits, static_cast<int>(written.size()),
                    written.data());
    };
    for (std::uint64_t i = first; i <= 0xFFFFFFFFu; i += step) {
        const auto bits = static_cast<std::uint32_t>(i);
        const float value = std::bit_cast<float>(bits);
        const std::string_view written(text, numbers::format_float(text, value) - text);
        const std::string_view general(
            by_library, numbers::format_float_by_library(by_library, value) - by_library);
        if (written != general && counts.texts_differ++ < 20) {
            report("texts differ", bits, written);
        }

        const auto read = vornlib::codec::from_str<float>(written);
        double wide = 0;
        const bool converted = numbers::to_double(written, wide) == numbers::Failure::none;
        if (!read || !converted || bits_of(*read) != bits_of(numbers::narrow(wide))) {
            if (counts.values_differ++ < 20) {
                report("values differ", bits, written);
            }
            continue;
        }
        const std::uint32_t expected = std::isnan(value) ? 0x7FC00000u
                                       : value == 0      ? 0u  // negative zero is written 0
                                                         : bits;
        if (bits_of(*read) != expected && counts.not_back++ < 20) {
            report("does not come back", bits, written);
        }
        if (!vornlib::codec::parse(written, tape) &&
            (tape.nodes[0].flags & vornlib::codec::Node::converted)) {
            ++counts.converted_while_parsing;
        }
    }
}

}  // namespace

int main() {
    Counts counts;
    std::mutex output;
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back(check, t, threads, std::ref(counts), std::ref(output));
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    std::printf(
        "2^32 floats: %llu texts differ from the general path's, %llu values read differ "
        "from the general path's, %llu floats do not come back from their text; %llu "
        "texts were converted while parsing\n",
        static_cast<unsigned long long>(counts.texts_differ.load()),
        static_cast<unsigned long long>(counts.values_differ.load()),
        static_cast<unsigned long long>(counts.not_back.load()),
        static_cast<unsigned long long>(counts.converted_while_parsing.load()));
    return counts.texts_differ == 0 && counts.values_differ == 0 ? 0 : 1;
}
