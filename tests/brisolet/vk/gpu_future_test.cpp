#include <gtest/gtest.h>

#include "brisolet/vk/gpu_future.hpp"
#include "vulkan_test.hpp"

namespace brisolet {
namespace {

class GpuFutureTest : public testing::VulkanTest {
  protected:
    vk::CommandBuffer copy(const std::shared_ptr<vk::Buffer>& from,
                           const std::shared_ptr<vk::Buffer>& to) {
        auto b = builder();
        EXPECT_TRUE(b.copy_buffer(vk::BufferSlice::whole(from), vk::BufferSlice::whole(to)).ok());
        return std::move(b).build().expect();
    }
};

TEST_F(GpuFutureTest, FlushedWorkIsOrderedAfterEarlierWorkWithoutACpuWait) {
    const std::vector<std::byte> bytes{std::byte{9}, std::byte{8}, std::byte{7}, std::byte{6}};
    auto source =
        vk::Buffer::from_bytes(device(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, bytes).expect();
    auto middle =
        make_buffer(4, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                    vk::MemoryUse::DeviceOnly);
    auto readback = make_buffer(4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, vk::MemoryUse::Readback);

    // The frame-future pattern: take the future, chain, flush, store the result; no wait between.
    auto first = vk::GpuFuture::now(device())
                     .then_execute(queue(), copy(source, middle))
                     .expect()
                     .then_signal_fence_and_flush()
                     .expect();
    auto second = std::move(first)
                      .then_execute(queue(), copy(middle, readback))
                      .expect()
                      .then_signal_fence_and_flush()
                      .expect();
    ASSERT_TRUE(second.wait().ok());
    EXPECT_TRUE(second.is_finished());
    EXPECT_EQ(read_all(*readback), bytes);
    second.cleanup_finished();
}

TEST_F(GpuFutureTest, JoinedFuturesWaitForBoth) {
    const std::vector<std::byte> bytes(4, std::byte{3});
    auto a = vk::Buffer::from_bytes(device(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, bytes).expect();
    auto b = make_buffer(4, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                         vk::MemoryUse::DeviceOnly);
    auto readback = make_buffer(4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, vk::MemoryUse::Readback);
    auto writes = vk::GpuFuture::now(device())
                      .then_execute(queue(), copy(a, b))
                      .expect()
                      .then_signal_fence_and_flush()
                      .expect();
    // A semaphore from elsewhere (as an image acquisition brings) joins the chain.
    auto other = vk::GpuFuture::now(device())
                     .then_execute(queue(), copy(a, readback))
                     .expect()
                     .then_signal_fence_and_flush()
                     .expect();
    auto waits = other.take_waits();
    ASSERT_EQ(waits.size(), 1u);
    auto acquired = vk::GpuFuture::from_semaphore(device(), waits.front().semaphore);
    auto joined = std::move(writes).join(std::move(acquired)).join(std::move(other));
    auto last = std::move(joined)
                    .then_execute(queue(), copy(b, readback))
                    .expect()
                    .then_signal_fence_and_flush()
                    .expect();
    ASSERT_TRUE(last.wait().ok());
    EXPECT_EQ(read_all(*readback), bytes);
}

}  // namespace
}  // namespace brisolet
