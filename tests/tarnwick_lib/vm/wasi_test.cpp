// WASI through a real Vorn: the probe module calls each function and answers what it got back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "test_vorns.hpp"

namespace tarnwick_lib::vm {
namespace {

using namespace testing_vorns;

// Rights the host grants: read or write, filestat and poll (see fdstat).
const std::string input_rights = std::to_string((1ull << 1) | (1ull << 21) | (1ull << 27));
// With the WASI right bits these come to 2 + 2097152 + 134217728 = 136314882 for standard input
// and 64 + 2097152 + 134217728 = 136314944 for both output streams, and fdstat must answer them as
// that decimal text.
const std::string output_rights = std::to_string((1ull << 6) | (1ull << 21) | (1ull << 27));

// One step of a case: the text handed to the probe's update export and the exact text it must
// answer.
struct Exchange {
    std::string command;
    std::string answer;
};

struct ProbeCase {
    const char* what;
    std::vector<Exchange> exchanges;  // in order, on one Vorn

    // Lets gtest name each instance by its description instead of dumping the struct's bytes.
    friend void PrintTo(const ProbeCase& c, std::ostream* out) { *out << c.what; }
};

class Probe : public ::testing::TestWithParam<ProbeCase> {};

// Each case loads its own module, so a descriptor closed or renumbered in one case is open again
// in the next; within a case the exchanges share one descriptor table and run in the listed order.
TEST_P(Probe, AnswersAsWasiPrescribes) {
    VornExports probe = load_vorn("wasi_probe");
    probe.initialize();
    for (const Exchange& exchange : GetParam().exchanges) {
        // The command is streamed into the failure message so a mismatch tells which step of the
        // case went wrong.
        EXPECT_EQ(probe.update(exchange.command), exchange.answer) << exchange.command;
    }
}

// Joins the item with single spaces: repeated("21", 3) is "21 21 21", and zero times gives an
// empty string.
std::string repeated(const std::string& item, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += (i == 0 ? "" : " ") + item;
    }
    return text;
}

// In the answers 8 comes back for any unknown or closed descriptor, 76 for a descriptor lacking
// the right, and 21 for pointers or lengths outside the module's memory; byte counts follow the
// code, so the payload "[a Vorn writes to standard error]\n" answers 0 and 34, its length with the
// newline.
INSTANTIATE_TEST_SUITE_P(
    Functions, Probe,
    ::testing::Values(ProbeCase{"the standard streams are character devices",
                                {{"fdstat 0", "0 2 0 " + input_rights + " 0"},
                                 {"fdstat 1", "0 2 0 " + output_rights + " 0"},
                                 {"fdstat 2", "0 2 0 " + output_rights + " 0"},
                                 {"fdstat 3", "8"},
                                 {"filestat 1", "0 2 1 0 0"},
                                 {"filestat 3", "8"}}},
                      ProbeCase{"writing",
                                {{"write 2 [a Vorn writes to standard error]\n", "0 34"},
                                 {"write_many 2 150", "0 150"},
                                 {"write 0 x", "76 0"},
                                 {"write 3 x", "8 0"}}},
                      ProbeCase{"hostile pointers and lengths",
                                {{"hostile iovs_outside", "21"},
                                 {"hostile buffer_outside", "21"},
                                 {"hostile buffer_wraps", "21"},
                                 {"hostile huge_iovs_len", "21"},
                                 {"hostile nwritten_outside", "21"},
                                 {"hostile total_over_4gib", "28"},
                                 {"hostile read_outside", "21"},
                                 {"hostile clock_outside", "21"},
                                 {"hostile random_outside", "21"},
                                 {"hostile poll_outside", "21"},
                                 {"hostile results_outside", repeated("21", 8)},
                                 {"hostile random_huge", "21 21 0"}}},
                      ProbeCase{"memory grown during the call is reachable at once",
                                {{"hostile grown_page", "0 0"}}},
                      ProbeCase{"closing is the Vorn's own",
                                {{"close 1", "0"},
                                 {"write 1 x", "8 0"},
                                 {"close 1", "8"},
                                 {"fdstat 1", "8"},
                                 {"close 3", "8"}}},
                      ProbeCase{"renumbering is the Vorn's own",
                                {{"renumber 2 1", "0"},
                                 {"fdstat 2", "8"},
                                 {"fdstat 1", "0 2 0 " + output_rights + " 0"},
                                 {"renumber 1 5", "8"},
                                 {"renumber 1 1", "0"}}},
                      ProbeCase{"rights can only be dropped",
                                {{"set_rights 1 64", "0"},
                                 {"fdstat 1", "0 2 0 64 0"},
                                 {"set_rights 1 2", "76"},
                                 {"set_rights 1 0", "0"},
                                 {"write 1 x", "76 0"}}},
                      ProbeCase{"seeking, syncing, flags, times and paths are refused",
                                {{"refused 1", repeated("76", 22)},
                                 {"refused 0", repeated("76", 22)},
                                 {"refused 9", repeated("8", 22)}}},
                      ProbeCase{"no file can be opened",
                                {{"prestat 3", "8 8"},
                                 {"prestat 0", "8 8"},
                                 {"fopen /etc/passwd", "refused ENOTCAPABLE"},
                                 {"fopen data.txt", "refused ENOTCAPABLE"}}},
                      ProbeCase{"no sockets and no signals",
                                {{"sock 1", "57 57 57"}, {"sock 7", "8 8 8"}, {"raise 6", "52"}}},
                      ProbeCase{"empty arguments and environment", {{"args", "0 0 0 0 0 0"}}},
                      ProbeCase{"clocks, randomness and yielding",
                                {{"clock 0", "0 1 0 1"},
                                 {"clock 1", "0 1 0 1"},
                                 {"clock 2", "0 1 0 1"},
                                 {"clock 3", "0 1 0 1"},
                                 {"clock 4", "28 0 28 0"},
                                 {"random", "0 1"},
                                 {"yield", "0"}}},
                      ProbeCase{"waiting",
                                {{"sleep 1000000", "0 1 42 0 0 1"},
                                 {"poll_fd 0", "0 1 7 58 1"},
                                 {"poll_fd 9", "0 1 7 8 1"},
                                 {"poll_cputime", "0 1 9 58 0"},
                                 {"poll_odd", "28 0 1 5 28 0"},
                                 {"poll_nothing", "28"}}}));

/// Standard output (descriptor 1) goes into a pipe until finish().
class CapturedStdout {
  public:
    // Flushing first sends whatever the C stream already holds to the real standard output rather
    // than into the pipe; saved_ keeps the original descriptor 1 for finish to put back.
    CapturedStdout() {
        std::fflush(stdout);
        EXPECT_EQ(::pipe(pipe_), 0);
        saved_ = ::dup(STDOUT_FILENO);
        ::dup2(pipe_[1], STDOUT_FILENO);
    }

    // Nothing reads the pipe until here, so everything written while capturing must fit in the
    // pipe's buffer or the writer blocks.
    std::string finish() {
        // The flush has to come before descriptor 1 is restored, or text still buffered would go
        // to the real output instead of the pipe.
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        ::close(pipe_[1]);
        // With descriptor 1 restored and the write end closed, no writer is left, so the loop
        // below stops at end of file once the pipe is drained.
        std::string text;
        char buffer[4096];
        for (ssize_t got; (got = ::read(pipe_[0], buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<size_t>(got));
        }
        ::close(pipe_[0]);
        return text;
    }

  private:
    int pipe_[2] = {-1, -1};
    int saved_ = -1;
};

// The host's line is still in its stdio buffer when the module writes, yet the expected text has
// it first, so the host's buffer has to be flushed before the module's bytes reach descriptor 1.
TEST(Wasi, VornOutputReachesTheHostsStandardOutputThroughAPipeAfterWhatTheHostWroteBefore) {
    VornExports probe = load_vorn("wasi_probe");
    probe.initialize();
    CapturedStdout captured;
    std::fputs("host line\n", stdout);  // held in the host's buffer: stdout is a pipe now
    EXPECT_EQ(probe.update("print hello from printf"), "printed");
    // "raw bytes" is 9 bytes written straight to descriptor 1 with no newline, which is why the
    // captured text ends without one.
    EXPECT_EQ(probe.update("write 1 raw bytes"), "0 9");
    EXPECT_EQ(captured.finish(), "host line\nhello from printf\nraw bytes");
}

// Renumbering 1 onto 2 makes 2 name standard output and leaves 1 unused, so the 18 bytes of "to
// standard output" land in the pipe.
TEST(Wasi, ARenumberedDescriptorWritesToTheStreamItNowNames) {
    VornExports probe = load_vorn("wasi_probe");
    probe.initialize();
    CapturedStdout captured;
    EXPECT_EQ(probe.update("renumber 1 2"), "0");
    EXPECT_EQ(probe.update("write 2 to standard output"), "0 18");
    EXPECT_EQ(captured.finish(), "to standard output");
}

// Six bytes sit in the pipe: the first read takes five, the second asks for eight and gets the one
// left instead of waiting, and once the write end is closed a read answers 0 bytes for end of
// file.
TEST(Wasi, ReadsTheHostsStandardInput) {
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    // The original standard input is kept and put back at the end so later tests read from it
    // again.
    const int saved = ::dup(STDIN_FILENO);
    ::dup2(input[0], STDIN_FILENO);
    ASSERT_EQ(::write(input[1], "abcdef", 6), 6);
    VornExports probe = load_vorn("wasi_probe");
    probe.initialize();
    EXPECT_EQ(probe.update("read 5"), "0 5 abcde");
    EXPECT_EQ(probe.update("read 8"), "0 1 f");
    ::close(input[1]);
    EXPECT_EQ(probe.update("read 8"), "0 0 ");
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    ::close(input[0]);
}

TEST(Wasi, AReadNeverFollowsAnIovecThatItsOwnDataRewrote) {
    VornExports probe = load_vorn("wasi_probe");
    probe.initialize();
    // The probe answers a memory address in decimal, which the crafted entry below points at.
    const uint32_t decoy = static_cast<uint32_t>(std::stoul(probe.update("decoy")));
    // The first eight bytes land on the list's last entry and would aim it at the decoy.
    std::string input(8 + 63, 'x');
    // An iovec entry is two 32-bit words, address then length, copied here in the host's byte
    // order; if the host re-read the list after the first eight bytes overwrote it, the last
    // buffer would become the four bytes at the decoy and "DDDD" would be written there.
    const uint32_t entry[2] = {decoy, 4};
    std::memcpy(input.data(), entry, sizeof entry);
    input += "DDDD";
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    ASSERT_EQ(::write(pipe_ends[1], input.data(), input.size()),
              static_cast<ssize_t>(input.size()));
    ::close(pipe_ends[1]);
    // The write end is already closed, so the read stops at end of file after the 75 bytes instead
    // of waiting for more.
    const int saved = ::dup(STDIN_FILENO);
    ::dup2(pipe_ends[0], STDIN_FILENO);
    EXPECT_EQ(probe.update("read_into_own_list"), "0 0");
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    ::close(pipe_ends[0]);
}

// The status flags of descriptors 0 to 2 are taken before and after commands that renumber, close
// and otherwise touch those numbers inside the module, and must not change.
TEST(Wasi, NothingAVornDoesChangesTheHostsDescriptors) {
    int flags[3];
    for (int fd = 0; fd < 3; ++fd) {
        flags[fd] = ::fcntl(fd, F_GETFL);
    }
    VornExports probe = load_vorn("wasi_probe");
    probe.initialize();
    for (const char* command : {"renumber 0 2", "close 1", "close 2", "close 0", "refused 1"}) {
        probe.update(command);
    }
    for (int fd = 0; fd < 3; ++fd) {
        EXPECT_EQ(::fcntl(fd, F_GETFL), flags[fd]) << fd;
    }
    // Another Vorn has descriptors of its own.
    VornExports other = load_vorn("wasi_probe");
    other.initialize();
    // The second module's descriptor 1 is open with full output rights although the first module
    // closed its own.
    EXPECT_EQ(other.update("fdstat 1"), "0 2 0 " + output_rights + " 0");
}

// EXPECT_EXIT runs each body in a child process, so proc_exit ends only the child; 0, 3 and 255
// cover the lowest, an ordinary and the highest status a parent can observe.
TEST(Wasi, ProcExitEndsTheHostWithTheStatus) {
    for (int status : {0, 3, 255}) {
        EXPECT_EXIT(
            {
                VornExports probe = load_vorn("wasi_probe");
                probe.initialize();
                probe.update("exit " + std::to_string(status));
            },
            ::testing::ExitedWithCode(status), "");
    }
}

// The text has no newline and the stream is fully buffered with 4096 bytes of room, so it stays
// buffered until something flushes it; finding it in the child's output shows proc_exit flushed
// it, and standard output is pointed at standard error because that is what the death test
// matches.
TEST(Wasi, ProcExitFlushesWhatTheHostHadBuffered) {
    EXPECT_EXIT(
        {
            VornExports probe = load_vorn("wasi_probe");
            probe.initialize();
            ::dup2(STDERR_FILENO, STDOUT_FILENO);  // what reaches standard output, the test can see
            std::setvbuf(stdout, nullptr, _IOFBF, 4096);
            std::fputs("buffered by the host", stdout);
            probe.update("exit 7");
        },
        ::testing::ExitedWithCode(7), ::testing::HasSubstr("buffered by the host"));
}

}  // namespace
}  // namespace tarnwick_lib::vm
