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
  explicit IriskHost(Chip& chip, std::string image = "irisk") : board(chip, std::move(image)) {}

  /// Loads the image and starts it cold.
  BootRequest Boot(const BootOptions& options = {});
  /// Starts what is in memory cold, and runs until the firmware is idle.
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

  IriskBoard board;
  ChannelHost channels{board.core, board.mailbox};
  DebugClient debug{channels};
  IriskCommands commands{channels};
  /// Answers "IO_T2H" from each boot on.
  IriskBackChannel back_channel{channels};
};

}  // namespace sim
