// The host's Vorn: protocol operations carried to a real module's exports and back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tarnwick_lib/vm/vorn.hpp"
#include "test_vorns.hpp"

namespace tarnwick_lib::vm {
namespace {

using namespace testing_vorns;
using vornlib::Command;
using vornlib::CommandKind;
using vornlib::CommandResponse;
using vornlib::CommandResponseKind;
using vornlib::Duration;
using namespace vornlib::event;

// Each operation on the Vorn reaches the recorder module's export of the same name, which logs the
// name and its JSON argument list; operations that take no argument log null, and initialize logs
// nothing after its name.
TEST(Vorn, CarriesEachOperationToTheExportOfItsNameAfterInitialize) {
    Vorn vorn = Vorn::initialize(load_vorn("recorder"));
    vorn.update(Duration{2, 500000000});
    // The recorder answers one command on the first send_command and none on the second, yet both
    // calls appear in the log alike.
    EXPECT_EQ(vorn.send_command(), (Command{7, {CommandKind::EntityRootGet{}}}));
    EXPECT_EQ(vorn.send_command(), std::nullopt);
    vorn.receive_command_response(CommandResponse{7, {CommandResponseKind::EntityRootGet{1}}});
    vorn.receive_event(Event{Event::Window{{WindowEvent::CloseRequested{}}}});
    // The log comes back as flush_io's standard output and already holds the flush_io call itself,
    // so each call is logged before its answer is returned.
    const vornlib::IO io = vorn.flush_io();
    EXPECT_EQ(std::string(io.out.begin(), io.out.end()),
              "initialize \n"
              "update [{\"secs\":2,\"nanos\":500000000}]\n"
              "send_command null\n"
              "send_command null\n"
              "receive_command_response "
              "[{\"command_id\":7,\"kind\":{\"EntityRootGet\":{\"root_entity\":1}}}]\n"
              "receive_event [{\"Window\":\"CloseRequested\"}]\n"
              "flush_io null\n");
    EXPECT_TRUE(io.err.empty());
}

// Each failure ends the host process with status 1 and a single message on standard error, whether
// a result does not deserialize, an export is missing or the module traps.
TEST(Vorn, StopsOnAnswersThatAreNotTheOperationsResultAndOnFailingCalls) {
    // The echo module hands back its argument list, which is not the null that update answers.
    EXPECT_EXIT(
        Vorn::initialize(load_vorn("echo")).update(Duration{1, 0}), ::testing::ExitedWithCode(1),
        ::testing::StartsWith("Could not deserialize the result of calling the method 'update': "));
    EXPECT_EXIT(Vorn::initialize(load_vorn("no_initialize")), ::testing::ExitedWithCode(1),
                "^wasm execution failed: failed to find export `initialize`\n$");
    EXPECT_EXIT(Vorn::initialize(load_vorn("traps")).flush_io(), ::testing::ExitedWithCode(1),
                "^wasm execution failed: trapped: RuntimeError\\(\"divide by zero\"\\)\n$");
}

}  // namespace
}  // namespace tarnwick_lib::vm
