#pragma once

// Owners of the OpenXR instance and session, shared by the renderer and the headset medium. The
// session goes before its instance.

#include <memory>

#include "xr/openxr.hpp"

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
    Session(std::shared_ptr<Instance> instance, XrSession handle)
        : instance_(std::move(instance)), handle_(handle) {}
    ~Session() { xrDestroySession(handle_); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    XrSession handle() const { return handle_; }
    const std::shared_ptr<Instance>& instance() const { return instance_; }

  private:
    std::shared_ptr<Instance> instance_;
    XrSession handle_;
};

}  // namespace brisolet::xr
