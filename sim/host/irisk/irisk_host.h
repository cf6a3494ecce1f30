#pragma once

#include <optional>
#include <string_view>

#include "sim/boards/irisk/irisk_board.h"
#include "sim/host/channels/channel_host.h"
#include "sim/host/channels/debug_client.h"
#include "sim/host/irisk/back_channel.h"
#include "sim/host/irisk/irisk_commands.h"

namespace sim {

/// irisk's board with its host driver.
class IriskHost {
 public:
  explicit IriskHost(Chip& chip, std::string image = "irisk")
      : board(chip, image), product_image_(image == "irisk") {}

  /// Loads the image and starts it cold. A board with camera PMUs on SPMI gets them fitted, and
  /// the firmware learns of the SPMI block through boot argument 15, unless the caller gives it.
  BootRequest Boot(const BootOptions& options = {});
  /// Starts what is in memory cold, and runs until the firmware is idle; the product image also
  /// until its command controller has powered on, which it does through idle moments of its own.
  BootRequest Restart(const BootOptions& options = {});

  /// Waits until the firmware has parked, and takes its power away.
  void PowerDown();
  /// Gives the power back and waits until the firmware has resumed.
  void Resume();

  /// Waits for the dump and for the report that follows it on "TERMINAL".
  vrm::sCoreDump CollectCoreDump();
  /// A word of the last exception report in the log, by its name there ("ELR", "FAR"). The core
  /// dump has no faulting address of its own: its pc word holds the link register.
  std::optional<uint64_t> ReportedWord(std::string_view name) const;

  /// Where the SPMI block lies in host memory, once a boot has given it; else 0.
  uint64_t soc_spmi_block() const { return soc_spmi_; }

  /// The revision code of the camera PMUs that the board's number fits at each boot.
  uint8_t harro_revision = HarroPmu::kB0;

  IriskBoard board;
  ChannelHost channels{board.core, board.mailbox};
  DebugClient debug{channels};
  IriskCommands commands{channels};
  /// Answers "IO_T2H" from each boot on.
  IriskBackChannel back_channel{channels};

 private:
  /// Fits the board's camera PMUs, and gives the boot arguments the SPMI block if it has any.
  BootOptions FitSpmi(const BootOptions& options);

  bool product_image_;
  uint64_t soc_spmi_ = 0;  // where the block lies in host memory, once written
};

}  // namespace sim
