#pragma once

#include "sim/boards/ulmex_channels/ulmex_channel_board.h"
#include "sim/host/channels/channel_host.h"
#include "sim/host/channels/debug_client.h"
#include "sim/host/ulmex/ulmex_host.h"
#include "ulmex/abi/mailbox.h"

namespace sim {

/// The host driver of an image that runs the framework on Ulmex: the kernel's loader and crash log,
/// and the channels. An image's driver derives from it and adds its commands.
class UlmexChannelHost : public UlmexHost {
 public:
  /// `blocks` is for a host that shares its allocations with another.
  explicit UlmexChannelHost(UlmexChannelBoard& board,
                            std::shared_ptr<SharedBlocks> blocks = nullptr)
      : UlmexHost(board), channels(board.core, board.mailbox, std::move(blocks)), board_(board) {}

  /// Starts the loaded image cold with `boot_options`, and runs until the firmware is idle.
  void Boot() override;
  /// Waits until the firmware has suspended or shut down, and takes its power away.
  void PowerDown();
  /// Gives the power back and waits until the firmware has resumed.
  void Resume();

  /// The kernel's endpoints that the image serves. Nothing in an image of the framework greets
  /// the host, for it has no power thread to carry the greeting, so the host starts them itself
  /// once the image is up. The crash log is the image's own affair; its endpoint stays stopped.
  static constexpr uint32_t kKernelEndpoints[] = {ULX_EP_MANAGEMENT, ULX_EP_SYSLOG, ULX_EP_ZORVIK};

  BootOptions boot_options;
  BootRequest boot_request{};
  ChannelHost channels;
  DebugClient debug{channels};

 private:
  UlmexChannelBoard& board_;
};

}  // namespace sim
