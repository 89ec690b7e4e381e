/*
 * Tests GpuFuture chaining. then_execute puts a command buffer after the future's waits.
 * then_signal_fence_and_flush submits it. join merges futures, and take_finished_waits splits off
 * the waits already done. Each test moves bytes through copies whose order only the GPU enforces,
 * and it checks the readback contents to show that the order held.
 */
#include <gtest/gtest.h>

#include "brisolet/vk/gpu_future.hpp"
#include "gpu_gate.hpp"
#include "vulkan_test.hpp"

namespace brisolet {
namespace {

class GpuFutureTest : public testing::VulkanTest {
  protected:
    // A command buffer with one whole-buffer copy; EXPECT is used because this helper returns a
    // value, where ASSERT cannot stop the test.
    vk::CommandBuffer copy(const std::shared_ptr<vk::Buffer>& from,
                           const std::shared_ptr<vk::Buffer>& to) {
        auto b = builder();
        EXPECT_TRUE(b.copy_buffer(vk::BufferSlice::whole(from), vk::BufferSlice::whole(to)).ok());
        return std::move(b).build().expect();
    }
    /// A buffer holding `bytes`, a device-local one to copy them through and one to read them
    /// back from.
    struct Route {
        std::shared_ptr<vk::Buffer> source;
        std::shared_ptr<vk::Buffer> middle;
        std::shared_ptr<vk::Buffer> readback;
    };
    // The middle buffer is device-only, so its bytes can be seen only after a second copy into
    // readback.
    Route route(const std::vector<std::byte>& bytes) {
        const VkDeviceSize size = bytes.size();
        return {
            vk::Buffer::from_bytes(device(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, bytes).expect(),
            make_buffer(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                        vk::MemoryUse::DeviceOnly),
            make_buffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, vk::MemoryUse::Readback)};
    }
    /// That copy chained after nothing and submitted.
    vk::GpuFuture flushed_copy(const std::shared_ptr<vk::Buffer>& from,
                               const std::shared_ptr<vk::Buffer>& to) {
        // Chained after now(), the copy waits on nothing before it runs.
        return vk::GpuFuture::now(device())
            .then_execute(queue(), copy(from, to))
            .expect()
            .then_signal_fence_and_flush()
            .expect();
    }
};

TEST_F(GpuFutureTest, FlushedWorkIsOrderedAfterEarlierWorkWithoutACpuWait) {
    const std::vector<std::byte> bytes{std::byte{9}, std::byte{8}, std::byte{7}, std::byte{6}};
    const auto [source, middle, readback] = route(bytes);

    // The frame-future pattern: take the future, chain, flush, store the result; no wait between.
    auto first = flushed_copy(source, middle);
    // No CPU wait separates the two copies; if the second were not ordered after the first,
    // readback would miss the bytes.
    auto second = std::move(first)
                      .then_execute(queue(), copy(middle, readback))
                      .expect()
                      .then_signal_fence_and_flush()
                      .expect();
    ASSERT_TRUE(second.wait().ok());
    EXPECT_TRUE(second.is_finished());
    EXPECT_EQ(read_all(*readback), bytes);
    // After the wait, the finished submission's resources can be released.
    second.cleanup_finished();
}

TEST_F(GpuFutureTest, JoinedFuturesWaitForBoth) {
    const std::vector<std::byte> bytes(4, std::byte{3});
    auto a = vk::Buffer::from_bytes(device(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, bytes).expect();
    auto b = make_buffer(4, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                         vk::MemoryUse::DeviceOnly);
    auto readback = make_buffer(4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, vk::MemoryUse::Readback);
    // The copy into b is the one the final copy depends on.
    auto writes = flushed_copy(a, b);
    // A semaphore from elsewhere (as an image acquisition brings) joins the chain.
    auto other = flushed_copy(a, readback);
    // other's waits are moved out; its single semaphore becomes a separate future, as an acquired
    // image's would.
    auto waits = other.take_waits();
    ASSERT_EQ(waits.size(), 1u);
    auto acquired = vk::GpuFuture::from_semaphore(device(), waits.front().semaphore);
    // The final copy from b to readback runs only after all joined waits, so it sees the bytes in
    // b.
    auto joined = std::move(writes).join(std::move(acquired)).join(std::move(other));
    auto last = std::move(joined)
                    .then_execute(queue(), copy(b, readback))
                    .expect()
                    .then_signal_fence_and_flush()
                    .expect();
    ASSERT_TRUE(last.wait().ok());
    EXPECT_EQ(read_all(*readback), bytes);
}

TEST_F(GpuFutureTest, FinishedWaitsAreTakenApartFromRunningOnesAndQueuesAreKeptOnce) {
    const std::vector<std::byte> bytes(4, std::byte{5});
    const auto [source, middle, readback] = route(bytes);
    auto elsewhere = make_buffer(4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, vk::MemoryUse::DeviceOnly);
    auto further = make_buffer(4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, vk::MemoryUse::DeviceOnly);
    auto finished = flushed_copy(source, middle);
    // This part is complete before the gate is set up.
    ASSERT_TRUE(finished.wait().ok());
    // The gate holds the queue, so running stays unfinished until it opens.
    testing::GpuGate gate(device(), queue());
    auto running = flushed_copy(source, elsewhere);
    // Not flushed yet: what it will signal has not even been submitted.
    auto unsubmitted = vk::GpuFuture::now(device()).then_execute(queue(), copy(source, further));
    ASSERT_TRUE(unsubmitted.ok());
    // All three parts use one queue, so the joined future counts that queue once but keeps all
    // three waits.
    auto all = std::move(finished).join(std::move(running)).join(std::move(unsubmitted).value());
    EXPECT_EQ(all.queue_count(), 1u);
    ASSERT_EQ(all.wait_count(), 3u);

    // Only the wait already finished moves out; the running and unsubmitted ones stay in all.
    auto taken = all.take_finished_waits();
    EXPECT_EQ(taken.wait_count(), 1u);
    EXPECT_EQ(all.wait_count(), 2u);
    EXPECT_EQ(taken.take_finished_waits().wait_count(), 1u) << "what is taken stays finished";

    // Work chained after the finished part follows it: the copy into `middle` is there to read.
    auto after = std::move(taken)
                     .then_execute(queue(), copy(middle, readback))
                     .expect()
                     .then_signal_fence_and_flush()
                     .expect();
    // Opening the gate lets the running copy finish; flushing all submits the copy that was never
    // submitted.
    gate.open();
    all = std::move(all).then_signal_fence_and_flush().expect();
    ASSERT_TRUE(after.wait().ok());
    ASSERT_TRUE(all.wait().ok());
    // Both remaining waits are finished once all has run.
    EXPECT_EQ(all.take_finished_waits().wait_count(), 2u) << "once all has run";
    EXPECT_EQ(read_all(*readback), bytes);
}

}  // namespace
}  // namespace brisolet
