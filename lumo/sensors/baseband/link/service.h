// "baseband": routes packets between the UART line to the baseband processor and the hub's
// services ("wistra", the radio supervisor) and the host, keeps statistics and carries the line's
// properties. The line itself, with its wake and sleep, is the link under it, which the boot has
// started on "main" before this service's init.
#pragma once

#include <atomic>
#include <cstdint>

#include "lumo/abi/baseband.h"
#include "lumo/kalp/GpioRunLoopEventSource.h"
#include "lumo/kalp/KalpService.h"
#include "lumo/kalp/kalp.h"
#include "lumo/sensors/baseband/link/link.h"
#include "lumo/sensors/baseband/packet.h"

namespace lumo {

class UartBasebandService final : public KalpService {
 public:
  static constexpr size_t kSendPacketBytes = 256;
  /// Room for a whole configuration after the command byte.
  static constexpr size_t kCommandPacketBytes =
      1 + baseband::kMaxConfiguration + baseband::kOverhead;
  static_assert(kCommandPacketBytes == 43);
  /// Ours: anything the baseband may send in one packet, and a little more.
  static constexpr size_t kReceivePacketBytes = 512;

  struct Settings {
    bool present;
    uint16_t wakeGpio;  // board::kNoPin for none
  };

  UartBasebandService(BasebandLink& link, Settings settings);

  KalpStatus init(RunLoop& loop) override;
  KalpStatus start(RunLoop& loop) override;
  void systemReady(RunLoop& loop) override;
  KalpStatus getProperty(uint32_t id, Reply& out, KalpClient client) override;
  KalpStatus setProperty(uint32_t id, Bytes value, KalpClient client) override;
  /// A packet for the baseband from another service: `argument` carries its ReportFlags.
  KalpStatus stream(uint32_t argument, Bytes buffer, KalpClient client,
                    const StreamCompletion* completion) override;

  /// Builds and queues one packet: the record's body after its header, then the data.
  KalpStatus sendPacket(uint8_t type, Bytes record, Bytes data, uint8_t flag);
  KalpStatus sendToBaseband(KalpClient caller, uint32_t flags, Bytes data,
                            const StreamCompletion* completion);

 private:
  struct SendSlot {
    UartBasebandPacketWith<kSendPacketBytes> packet;
    BasebandRequest node{packet, false};
    std::atomic<bool> busy = false;
  };

  uint8_t nextSequence() { return sequence_.fetch_add(1, std::memory_order_relaxed); }
  void count(uint8_t type, bool received);
  KalpStatus composeCommand(uint8_t command, UartBasebandPacket& packet);
  void onSent(KalpStatus status, BasebandRequest& node);
  void onReceived(KalpStatus status, BasebandRequest& node);
  void dispatchPacket(const UartBasebandPacket& packet);
  void answerLoopback(Bytes payload);
  void onWistraRecord(const Publication& publication);
  static void onWistraAnswer(void* context, uintptr_t word, Bytes answer, uint32_t flags);
  void onWakeGpio();
  void quiesce(bool on);
  bool linkUp() const { return !BasebandLink_isDisabled(link_); }
  bool isCaller(KalpClient caller, const KalpServiceEntry* entry) const;

  BasebandLink& link_;
  Settings settings_;
  UartBasebandPacketWith<kCommandPacketBytes> commandPacket_;
  BasebandRequest commandNode_{commandPacket_, false};
  UartBasebandPacketWith<kReceivePacketBytes> receivePacket_;
  BasebandRequest receiveNode_{receivePacket_, true};
  SendSlot slots_[2];
  std::atomic<uint8_t> sequence_ = 0;

  KalpServiceEntry* wistra_ = nullptr;
  KalpServiceEntry* supervisor_ = nullptr;
  StreamCompletion wistraAnswer_ = {};
  StreamCompletion supervisorAnswer_ = {};

  uint8_t configuration_[baseband::kMaxConfiguration] = {};
  uint32_t configurationLength_ = 0;
  uint32_t gyroCoexistence_ = 0;
  bool quiesced_ = false;
  uint64_t quiescedSince_ = 0;
  GpioRunLoopEventSource wakeGpioSource_;
  baseband::Statistics statistics_ = {};
};

}  // namespace lumo
