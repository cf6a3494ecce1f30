// The platform device: the one device that `main` starts. It starts the kernel's other devices and
// the host's endpoints, and carries them through power states.
//
//   constexpr ULX_mbi_endpoint_config kEndpoints[] = {{ULX_EP_MANAGEMENT, "management", 8}, ...};
//   constinit const ULX_platform_config ULX_platform_configuration = {.endpoints = kEndpoints};
//
//   ULX_dev_control(ULX_DEV_WRAPPER, ULX_DEV_INIT);
//   ULX_power_enable(false);
//   ULX_thread_create("main", nullptr, nullptr, nullptr, 0, kMainPriority);
//   ULX_mgmt_wait_for_services();
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "ulmex/kernel/device.h"
#include "ulmex/mbi/endpoint.h"

struct ULX_workloop;

struct ULX_syslog_config {
  uint32_t text_size = 80;     // a multiple of 4
  uint32_t local_entries = 8;  // kept until the host's ring arrives
  uint32_t host_entries = 16;
  bool own_ring = false;                  // the local ring is shown to the host instead
  std::span<std::byte> static_ring = {};  // page-aligned memory for that; empty to allocate it
};

struct ULX_crashlog_config {
  size_t requested_size = 0x4000;
  bool is_local = false;                    // the host reads the image's buffer and grants none
  std::span<std::byte> static_buffer = {};  // 16-byte aligned; empty to allocate it
};

/// What an image decides about its platform. The loader's parameters override the addresses.
struct ULX_platform_config {
  uint64_t wrapper_base = 0;
  uint64_t wrapper_size = 0;
  uint64_t corvo_base = 0;
  uint64_t shared_base = 0;  // an I/O window that is mapped whole
  uint64_t shared_size = 0;

  uint32_t wrapper_value_a = 8;
  uint32_t wrapper_value_b = 4;
  uint32_t wrapper_mode = 0;  // ULX_WRAPPER_MODE_UNPOWERED clears the wrapper's power bit
  bool wrapper_enable = false;

  /// Empty in an image that has no use for the mailbox.
  std::span<const ULX_mbi_endpoint_config> endpoints = {};
  size_t endpoint_stack_size = 4096;
  ULX_syslog_config syslog = {};
  ULX_crashlog_config crashlog = {};
  std::span<std::byte> zorvik_buffer = {};  // empty: the host grants one
  uint32_t statistics_slots = 32;           // 1 to 256 channels in the per-thread groups
};
inline constexpr uint32_t ULX_WRAPPER_MODE_UNPOWERED = 2;

/// Defined by each image that has endpoints.
extern const ULX_platform_config ULX_platform_configuration;

/// The notice that the application is up.
inline constexpr uint32_t ULX_PLATFORM_APPLICATION_STARTED = 22;

struct ULX_dev_corvowrap_v2 : ULX_device {
  ULX_device shared = {};

  // An image may set these. Both run with interrupts masked.
  void (*power_hook)(uint32_t state) = nullptr;   // first on the way down
  void (*resume_hook)(uint32_t state) = nullptr;  // last on the way back
};

extern ULX_dev_corvowrap_v2 ULX_dev_platform;
inline constexpr ULX_device* ULX_DEV_WRAPPER = &ULX_dev_platform;
inline constexpr ULX_device* ULX_DEV_CORVOWRAP = &ULX_dev_platform;

/// The work loop "ulx_ep_work"; null in an image without any of the kernel's endpoints.
ULX_workloop* ULX_platform_endpoint_workloop();

/// ULX_ST_NOT_FOUND if the loader gave none.
ULX_status ULX_platform_get_chip_revision(uint32_t* revision);

/// The share of the time spent awake, in percent.
uint32_t ULX_power_get_duty_cycle();

/// Take the devices down to a state and back, counting the time between as asleep. For the power
/// thread, with interrupts masked.
ULX_status ULX_platform_hibernate(uint32_t state);
ULX_status ULX_platform_resume(uint32_t state);
