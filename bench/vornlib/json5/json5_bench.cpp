// The JSON5 reader and writer against simdjson and nlohmann::json on the same texts, which are also
// valid JSON: (a) 100,000 small events and entity commands, (b) one model command with an 8 MiB
// payload. Figures in MB/s of text.

#include <simdjson.h>

#include <nlohmann/json.hpp>

#include "bench/report.hpp"
#include "sample_texts.hpp"

namespace {

// small_texts makes count / 2 of each kind, so this gives 50,000 events and 50,000 commands.
constexpr std::size_t small_count = 100000;
// 8,388,608 characters of base64 inside the model command; the command text is a little longer
// than that.
constexpr std::size_t payload_size = 8 << 20;

template <typename Body>
double megabytes_per_second(std::size_t bytes, Body&& body) {
    // Times one run of body, which covers every text once, and turns the byte count and that
    // median time into MB/s.
    return bench::megabytes_per_second(static_cast<double>(bytes),
                                       bench::median_ns_per_iteration(body));
}

}  // namespace

int main() {
    const bench_texts::Small small = bench_texts::small_texts(small_count);
    const std::string payload = bench_texts::model_create_text(payload_size);

    bench::report(
        "json5_read_small",
        megabytes_per_second(
            small.bytes,
            [&] {
                for (const std::string& text : small.event_texts) {
                    // Only whether the read succeeded is kept, and the parsed value is discarded
                    // on each pass.
                    bench::keep(vornlib::codec::from_str<vornlib::event::Event>(text).ok());
                }
                for (const std::string& text : small.command_texts) {
                    bench::keep(
                        vornlib::codec::from_str<std::optional<vornlib::Command>>(text).ok());
                }
            }),
        "MB/s");
    bench::report(
        "json5_read_payload",
        megabytes_per_second(
            payload.size(),
            [&] {
                bench::keep(
                    vornlib::codec::from_str<std::optional<vornlib::Command>>(payload).ok());
            }),
        "MB/s");

    // simdjson reads from padded buffers, so every text is copied into one here, outside the timed
    // body, and the copies are not counted.
    std::vector<simdjson::padded_string> padded;
    for (const auto* texts : {&small.event_texts, &small.command_texts}) {
        for (const std::string& text : *texts) {
            padded.emplace_back(text);
        }
    }
    const simdjson::padded_string padded_payload(payload);
    // One parser serves every read, small and large, so its buffers are reused instead of set up
    // per text.
    simdjson::dom::parser parser;
    bench::report("simdjson_read_small",
                  megabytes_per_second(small.bytes,
                                       [&] {
                                           for (const auto& text : padded) {
                                               // Only the error code is kept and the document is
                                               // never walked, so the figure covers parsing alone.
                                               bench::keep(parser.parse(text).error());
                                           }
                                       }),
                  "MB/s");
    bench::report("simdjson_read_payload",
                  megabytes_per_second(payload.size(),
                                       [&] { bench::keep(parser.parse(padded_payload).error()); }),
                  "MB/s");

    // Lives outside the body because the nlohmann write figure below dumps these documents; it
    // must therefore be filled by the read benchmark first.
    std::vector<nlohmann::json> documents;
    bench::report("nlohmann_read_small",
                  megabytes_per_second(
                      small.bytes,
                      [&] {
                          // Emptied at the start of every run so it does not grow across runs;
                          // after the last run it holds 100,000 documents.
                          documents.clear();
                          for (const auto* texts : {&small.event_texts, &small.command_texts}) {
                              for (const std::string& text : *texts) {
                                  documents.push_back(nlohmann::json::parse(text));
                              }
                          }
                      }),
                  "MB/s");

    bench::report(
        "json5_write_small",
        megabytes_per_second(small.bytes,
                             [&] {
                                 // The rate uses small.bytes, which is the size of these very
                                 // values' codec texts from small_texts.
                                 for (const auto& event : small.events) {
                                     bench::keep(vornlib::codec::to_string(event)->size());
                                 }
                                 for (const auto& command : small.commands) {
                                     bench::keep(vornlib::codec::to_string(command)->size());
                                 }
                             }),
        "MB/s");
    // nlohmann's compact dump need not match the JSON5 writer's length, so its rate is computed
    // over the bytes it actually writes. This is 0 if documents were not filled first.
    std::size_t dumped = 0;
    for (const auto& document : documents) {
        dumped += document.dump().size();
    }
    bench::report("nlohmann_write_small",
                  megabytes_per_second(dumped,
                                       [&] {
                                           for (const auto& document : documents) {
                                               bench::keep(document.dump().size());
                                           }
                                       }),
                  "MB/s");
    return 0;
}
