// A sensor's end of an LPDP serial link: the transmitter that trains against one link controller
// of the LPDP receiver, and the auxiliary-channel bridge through which a driver on the sensor's
// I2C bus reads the receiver's DisplayPort configuration data (DPCD).
//
// The transmitter sends its training patterns while every one of the sensor's link enables holds
// 1, from the moment the last of them was set; clearing any of them, or a reset, silences it. The
// receiver trains against it (LpdpReceiver::SetFarEnd): its lanes lock only while the transmitter
// sends, however long they have been up.
//
// The bridge: a driver writes the 20-bit DPCD address (bits 16-19, 8-15 and 0-7 in three
// registers from `aux_address`), then 0x80 | (length - 1) to `aux_command`. The ready register
// reads 0 from then until the read is done, kAuxTime later, and non-zero while the bridge is
// idle. Then the status register's first byte reads 1 and the data window holds the `length`
// bytes from the address (16 at most); with no receiver at the far end the status reads 0 and
// the window keeps what it held. A command without bit 7 starts nothing. The two status bytes
// after the first read 0.
//
// The training result, four registers from `training_result`, reads kTrainingGood, 0, 0, 0 while
// the receiver's logical lane 0 has clock recovery, equalisation and symbol lock, and 0 otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/receivers/lpdp_receiver.h"

namespace sim {

/// Where a sensor keeps its side of the link.
struct LpdpBridge {
  std::vector<uint16_t> link_enables;  // each 1 while the link sends
  uint16_t aux_address = 0;            // three registers
  uint16_t aux_command = 0;
  uint16_t aux_status = 0;  // three registers
  uint16_t aux_ready = 0;
  uint16_t aux_data = 0;         // sixteen registers
  uint16_t training_result = 0;  // four registers
};

class LpdpSensorLink {
 public:
  // Ours: an auxiliary read takes about as long as a DisplayPort auxiliary transaction.
  static constexpr Time kAuxTime = 20 * kMicrosecond;
  static constexpr uint8_t kTrainingGood = 0x4D;
  static constexpr uint8_t kAuxRead = 0x80;
  static constexpr unsigned kAuxDataBytes = 16;
  // DPCD: the lane-status byte of lanes 0 and 1.
  static constexpr uint32_t kLaneStatus = 0x202;
  static constexpr uint8_t kLaneLocked = 0x07;

  /// `get` and `put` reach the sensor's registers as its own logic does.
  LpdpSensorLink(Clock& clock, LpdpBridge bridge, std::function<uint8_t(uint16_t)> get,
                 std::function<void(uint16_t, uint8_t)> put);

  /// The receiver's link controller at the far end; none leaves the link unconnected.
  void Connect(LpdpReceiver* receiver, unsigned controller);

  /// Called for each byte that the sensor stores.
  void Written(uint16_t reg);
  /// What a read of one of the link's computed registers gives.
  std::optional<uint8_t> Computed(uint16_t reg) const;
  /// After the sensor's reset: silent, and the bridge idle.
  void Reset();

  /// Since when the transmitter sends; none while it is silent.
  std::optional<Time> sending_since() const { return sending_since_; }
  /// Whether the receiver's lane 0 has locked onto the transmitter.
  bool trained() const;
  /// The DPCD addresses of the auxiliary reads done, in order.
  const std::vector<uint32_t>& aux_reads() const { return aux_reads_; }

 private:
  bool Enabled() const;
  void FinishAuxRead();

  Clock& clock_;
  LpdpBridge bridge_;
  std::function<uint8_t(uint16_t)> get_;
  std::function<void(uint16_t, uint8_t)> put_;
  LpdpReceiver* receiver_ = nullptr;
  unsigned controller_ = 0;
  std::optional<Time> sending_since_;
  bool aux_busy_ = false;
  std::vector<uint32_t> aux_reads_;
  Timer aux_timer_;
};

}  // namespace sim
