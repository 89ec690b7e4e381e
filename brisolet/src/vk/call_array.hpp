#pragma once
// Room for the handles and structures one Vulkan call takes: on the stack up to a count that
// covers what the renderer passes, on the heap beyond it. Such calls run per draw and per instance,
// so in the common case they allocate nothing.

#include <array>
#include <cstddef>
#include <vector>

namespace brisolet::vk {

template <typename T, std::size_t on_stack_count = 16>
class CallArray {
  public:
    /// `count` value-initialised elements.
    explicit CallArray(std::size_t count) : size_(count) {
        if (count > on_stack_.size()) {
            on_heap_.resize(count);
            data_ = on_heap_.data();
        }
    }
    CallArray(const CallArray&) = delete;
    CallArray& operator=(const CallArray&) = delete;

    T& operator[](std::size_t i) { return data_[i]; }
    T* data() { return data_; }
    std::size_t size() const { return size_; }

  private:
    std::array<T, on_stack_count> on_stack_{};
    std::vector<T> on_heap_;
    T* data_ = on_stack_.data();
    std::size_t size_;
};

}  // namespace brisolet::vk
