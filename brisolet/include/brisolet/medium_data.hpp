#pragma once

// What the renderer asks of the host for every medium: to handle the medium's pending events once
// per frame, and the camera transforms of every rendered view. The host implements `MediumData`;
// each medium holds one value of it.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "brisolet/view.hpp"
#include "brisolet_math/matrix.hpp"
#include "brisolet_math/vector.hpp"

namespace brisolet {

/// A request from the host's event handling, carried out by the host's event phase.
struct HandleEventsCommand {
    enum class Kind : std::uint8_t {
        /// End the program at once; the rest of the list is dropped.
        Quit = 0,
        /// Perform the medium's own action (`Medium::handle_events_command`).
        MediumSpecific = 1,
        /// Drop the framebuffers of the medium's view swapchain `index` and mark it stale.
        RecreateViewSwapchain = 2,
    };
    Kind kind = Kind::Quit;
    std::size_t index = 0;

    static constexpr HandleEventsCommand quit() { return {Kind::Quit, 0}; }
    static constexpr HandleEventsCommand medium_specific() { return {Kind::MediumSpecific, 0}; }
    static constexpr HandleEventsCommand recreate_view_swapchain(std::size_t index) {
        return {Kind::RecreateViewSwapchain, index};
    }
    friend constexpr bool operator==(const HandleEventsCommand&,
                                     const HandleEventsCommand&) = default;
};

/// The commands of one `handle_events` call, in order. A frame rarely brings more than a few, so
/// the list has room for eight before it allocates.
class HandleEventsCommands {
  public:
    static constexpr std::size_t inline_capacity = 8;

    void push_back(HandleEventsCommand command) {
        if (size_ < inline_capacity) {
            inline_[size_] = command;
        } else {
            overflow_.push_back(command);
        }
        ++size_;
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const HandleEventsCommand& operator[](std::size_t i) const {
        return i < inline_capacity ? inline_[i] : overflow_[i - inline_capacity];
    }

    class const_iterator {
      public:
        using value_type = HandleEventsCommand;
        using difference_type = std::ptrdiff_t;
        const_iterator() = default;
        const_iterator(const HandleEventsCommands* list, std::size_t i) : list_(list), i_(i) {}
        const HandleEventsCommand& operator*() const { return (*list_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        const_iterator operator++(int) {
            auto before = *this;
            ++i_;
            return before;
        }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;

      private:
        const HandleEventsCommands* list_ = nullptr;
        std::size_t i_ = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

  private:
    std::array<HandleEventsCommand, inline_capacity> inline_{};
    std::vector<HandleEventsCommand> overflow_;
    std::size_t size_ = 0;
};

/// What one view is rendered with.
struct CameraTransforms {
    brisolet_math::Vec3 camera_position;
    brisolet_math::Mat4 view;
    brisolet_math::Mat4 projection;
};

/// The host's data of one medium. Called on the main thread only.
class MediumData {
  public:
    virtual ~MediumData() = default;

    /// Pumps the medium's pending events; `delta` is the time since the previous frame began.
    virtual HandleEventsCommands handle_events(std::chrono::nanoseconds delta) = 0;
    /// The transforms of `view`, the medium's view number `view_index`, rendered into a view
    /// swapchain of `dimensions` (width, height) pixels.
    virtual CameraTransforms get_camera_transforms(
        std::size_t view_index, const View& view,
        std::array<std::uint32_t, 2> dimensions) const = 0;

  protected:
    MediumData() = default;
    MediumData(const MediumData&) = default;
    MediumData& operator=(const MediumData&) = default;
};

}  // namespace brisolet
