#pragma once

// Owners of the OpenXR handles. Each holds what its handle depends on, so that whatever order its
// holders let go in, a handle is destroyed before the handles it was made from: swapchains and
// spaces before their session, the session before its instance and before the Vulkan device that
// its images live on.

#include <memory>

#include "xr/openxr.hpp"

namespace brisolet::vk {
class Device;
}  // namespace brisolet::vk

namespace brisolet::xr {

class Instance {
  public:
    Instance(XrInstance handle, XrSystemId system) : handle_(handle), system_(system) {}
    ~Instance() { xrDestroyInstance(handle_); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    XrInstance handle() const { return handle_; }
    XrSystemId system() const { return system_; }

  private:
    XrInstance handle_;
    XrSystemId system_;
};

class Session {
  public:
    /// `device` is the one the session was bound to.
    Session(std::shared_ptr<Instance> instance, std::shared_ptr<vk::Device> device,
            XrSession handle)
        : instance_(std::move(instance)), device_(std::move(device)), handle_(handle) {}
    ~Session() { xrDestroySession(handle_); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    XrSession handle() const { return handle_; }
    const std::shared_ptr<Instance>& instance() const { return instance_; }

  private:
    std::shared_ptr<Instance> instance_;
    std::shared_ptr<vk::Device> device_;
    XrSession handle_;
};

class Space {
  public:
    Space(std::shared_ptr<Session> session, XrSpace handle)
        : session_(std::move(session)), handle_(handle) {}
    ~Space() { xrDestroySpace(handle_); }
    Space(const Space&) = delete;
    Space& operator=(const Space&) = delete;
    XrSpace handle() const { return handle_; }

  private:
    std::shared_ptr<Session> session_;
    XrSpace handle_;
};

}  // namespace brisolet::xr
