// The UTF-8 check, which the host runs on every text a Vorn returns and the codec on every text it
// reads: over the small protocol texts of a frame (nearly all ASCII), and over text that is one
// quarter multi-byte characters.

#include <string>
#include <vector>

#include "bench/report.hpp"
#include "sample_texts.hpp"
#include "vornlib/utf8.hpp"

int main() {
    const bench_texts::Small small = bench_texts::small_texts(4000);
    std::vector<std::string> texts = small.event_texts;
    texts.insert(texts.end(), small.command_texts.begin(), small.command_texts.end());
    bench::report("utf8_check_protocol_texts",
                  bench::megabytes_per_second(
                      static_cast<double>(small.bytes), bench::median_ns_per_iteration([&] {
                          for (const std::string& text : texts) {
                              bench::keep(vornlib::find_invalid_utf8(text));
                          }
                      })),
                  "MB/s");

    std::string mixed;
    while (mixed.size() < (1 << 20)) {
        mixed += "name: caf\xC3\xA9, price: 3 \xE2\x82\xAC, mood \xF0\x9F\x99\x82; ";
    }
    bench::report("utf8_check_mixed_text",
                  bench::megabytes_per_second(
                      static_cast<double>(mixed.size()), bench::median_ns_per_iteration([&] {
                          bench::keep(vornlib::find_invalid_utf8(mixed));
                      })),
                  "MB/s");
    return 0;
}
