// Model payloads: base64 decoding of 8 MiB against OpenSSL and memcpy, and a whole ModelCreate
// command read to bytes (codec plus base64), in MB/s of text. Events: one written through the call
// framing to a Vorn that answers at once, in ns per event. Moving entities: the command that sets
// a transform read, and its answer with the previous transform written, in ns per entity.

#include <openssl/evp.h>

#include <cstring>
#include <random>

#include "bench/report.hpp"
#include "sample_texts.hpp"
#include "vornlib/base64.hpp"
#include "vornlib/vorn_interface.hpp"

namespace {

// 8 MiB of base64 text, as in the JSON5 benchmark.
constexpr std::size_t payload_size = 8 << 20;

template <typename Body>
double megabytes_per_second(std::size_t bytes, Body&& body) {
    return bench::megabytes_per_second(static_cast<double>(bytes),
                                       bench::median_ns_per_iteration(body));
}

/// Answers every call at once, as a Vorn that has nothing to say.
class QuietVorn : public vornlib::FramedVorn {
  protected:
    // The framing in FramedVorn calls this for each call. It returns a view of a string literal,
    // which stays valid after the return.
    std::string_view call_export(std::string_view, std::string_view arguments) override {
        bench::keep(arguments.size());
        return "null";
    }
};

}  // namespace

int main() {
    // 6,291,456 bytes, a multiple of 3, encode to exactly 8,388,608 characters with no '='
    // padding. Without padding, EVP_DecodeBlock's output has the same length as the other
    // decoder's.
    const std::string payload = bench_texts::base64_payload(payload_size / 4 * 3);
    // Reused across runs; after the last run it holds the decoded bytes that the check below
    // compares.
    std::vector<std::uint8_t> bytes;
    bench::report(
        "base64_decode",
        megabytes_per_second(payload.size(),
                             [&] { bench::keep(vornlib::base64::decode(payload, bytes).ok()); }),
        "MB/s");

    // Room for the 6,291,456 decoded bytes plus 3 more.
    std::vector<unsigned char> openssl_bytes(payload.size() / 4 * 3 + 3);
    bench::report(
        "openssl_base64_decode",
        megabytes_per_second(payload.size(),
                             [&] {
                                 // Its length argument is an int; 8,388,608 fits.
                                 bench::keep(EVP_DecodeBlock(
                                     openssl_bytes.data(),
                                     reinterpret_cast<const unsigned char*>(payload.data()),
                                     static_cast<int>(payload.size())));
                             }),
        "MB/s");
    // Compares the output of each decoder's last timed run, so both benchmarks must run before
    // this check.
    if (std::memcmp(openssl_bytes.data(), bytes.data(), bytes.size()) != 0) {
        std::fprintf(stderr, "the decoders disagree\n");
        return 1;
    }

    // Copying the same number of bytes gives a reference figure for plain memory traffic.
    std::vector<char> copy(payload.size());
    bench::report("memcpy",
                  megabytes_per_second(payload.size(),
                                       [&] {
                                           std::memcpy(copy.data(), payload.data(), payload.size());
                                           // Reads one copied byte so that the copy's result is
                                           // used.
                                           bench::keep(copy[copy.size() / 2]);
                                       }),
                  "MB/s");

    // The whole command text is slightly over 8 MiB, and the rate below is over all of it, framing
    // included.
    const std::string command = bench_texts::model_create_text(payload_size);
    bench::report(
        "model_create_read",
        megabytes_per_second(
            command.size(),
            [&] {
                // Assumes the read succeeded and the optional holds a command; the ModelCreate
                // alternative is then taken directly.
                auto read = vornlib::codec::from_str<std::optional<vornlib::Command>>(command);
                auto& model = std::get<vornlib::CommandKind::ModelCreate>((*read)->kind.value);
                // Turning the payload into bytes is part of the timed work, which adds base64
                // decoding on top of the codec.
                bench::keep(std::move(model.data).into_bytes().size());
            }),
        "MB/s");

    // A thousand entities turning and moving, as a swarm sets them every frame.
    std::mt19937 random(5);
    // A full turn of yaw, about 2π radians; positions lie in [-20, 20) on each axis.
    std::uniform_real_distribution<float> angle(0, 6.2831853f);
    std::uniform_real_distribution<float> position(-20, 20);
    std::vector<std::string> transform_commands;
    std::vector<vornlib::CommandResponse> transform_answers;
    for (std::uint64_t entity = 0; entity < 1000; ++entity) {
        brisolet_math::Mat4 transform = brisolet_math::Mat4::rotation_yaw(angle(random));
        // Column 3 carries the translation, with w set to 1.
        transform.columns[3] = {position(random), position(random), position(random), 1};
        // The command id equals the entity id; the answer carries the same transform as the
        // "previous" one.
        transform_commands.push_back(*vornlib::codec::to_string(vornlib::Command{
            entity, {vornlib::CommandKind::EntityTransformSet{entity, transform}}}));
        transform_answers.push_back(
            {entity, {vornlib::CommandResponseKind::EntityTransformSet{transform}}});
    }
    // 1000 entities, so each figure is per entity.
    const auto entities = static_cast<long>(transform_commands.size());
    bench::report(
        "transform_command_read",
        bench::median_ns_per_iteration(
            [&] {
                for (const std::string& text : transform_commands) {
                    bench::keep(
                        vornlib::codec::from_str<std::optional<vornlib::Command>>(text).ok());
                }
            },
            entities),
        "ns");
    bench::report("transform_answer_write",
                  bench::median_ns_per_iteration(
                      [&] {
                          for (const vornlib::CommandResponse& answer : transform_answers) {
                              bench::keep(vornlib::codec::to_string(answer)->size());
                          }
                      },
                      entities),
                  "ns");

    // receive_event goes through FramedVorn's framing into call_export, so what is timed is the
    // writing and the framing.
    QuietVorn vorn;
    // The same cursor event at (640.5, 360.25) is sent on every call.
    const vornlib::event::Event event{vornlib::event::Event::Window{
        {vornlib::event::WindowEvent::CursorMoved{0, {640.5, 360.25}}}}};
    // 10,000 sends per run, divided out to give ns per event.
    constexpr int events = 10000;
    bench::report("event_write",
                  bench::median_ns_per_iteration(
                      [&] {
                          for (int i = 0; i < events; ++i) {
                              vorn.receive_event(event);
                          }
                      },
                      events),
                  "ns");
    return 0;
}
