// The host driver of tensa: it boots the image over the kernel's loader and management and the
// framework's channels, and sends the controller its commands on "IO".
#pragma once

#include <cstdint>

#include "sim/boards/tensa/tensa_board.h"
#include "sim/host/tensa/back_channel.h"
#include "sim/host/ulmex_channels/ulmex_channel_host.h"
#include "tensa/abi/commands.h"

namespace sim {

class TensaHost : public UlmexChannelHost {
 public:
  /// `blocks` is for a host that shares its allocations with another's, as irisk's on one chip.
  explicit TensaHost(TensaBoard& board, std::shared_ptr<SharedBlocks> blocks = nullptr)
      : UlmexChannelHost(board, std::move(blocks)), board_(board) {}

  /// Starts the image, answers the kernel's greeting and the framework's handshake, and runs until
  /// the controller is idle.
  void Boot() override;

  /// Gives the power back, with every domain on, and waits until the firmware has resumed.
  void Resume();

  /// Sends a command whose record begins with its sCPemvoCmdHeader, and returns the answer. The
  /// header's id is filled in.
  template <typename Record>
  Record Command(tensa::eCPemvoCmd id, Record record, Time timeout = Chip::kDefaultTimeout) {
    record.header.id = id;
    return channels.Command(record, timeout);
  }
  /// Places a command in the host's memory, for Post: its answer is awaited by its address.
  template <typename Record>
  Slot Place(tensa::eCPemvoCmd id, Record record) {
    record.header.id = id;
    const uint32_t address = channels.wired_memory().Allocate(sizeof record);
    channels.memory().Store(address, record);
    return {address, sizeof record, sizeof record};
  }
  /// A command that is only the header.
  uint16_t Command(tensa::eCPemvoCmd id);
  /// Writes one of the firmware's properties with CH_PROPERTY_WRITE; returns the answer's status.
  uint16_t WriteProperty(uint32_t property, uint32_t value, Time timeout = Chip::kDefaultTimeout);

  /// Waits until the image has stopped and published its core dump, and decodes the crash log
  /// that it left in its memory.
  CrashLog AwaitCrashLog(Time timeout = Chip::kDefaultTimeout);

  TensaBoard& board() const { return board_; }

  TensaBackChannel back_channel{channels};

 private:
  TensaBoard& board_;
};

}  // namespace sim
