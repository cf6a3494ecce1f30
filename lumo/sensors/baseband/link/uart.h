// The UART under the baseband link: the line's operations on the kernel's UART device, the count
// of who sends and who listens (the line is powered while anybody does), and the transport that
// moves a request's bytes out and hands received bytes to the link.
//
// The device's interrupts signal two work items on the link's run loop, where everything else here
// runs; the receive interrupt first moves what the device's FIFO holds into a buffer of its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "lumo/abi/baseband.h"
#include "lumo/kalp/RunLoop.h"
#include "lumo/kalp/bytes.h"
#include "ulmex/console/uart.h"

namespace lumo {

class BasebandLink;

class BasebandUart {
 public:
  static constexpr uint32_t kBaud = 1'500'000;
  static constexpr size_t kReadChunk = 256;

  explicit constexpr BasebandUart(ULX_dev_samsunguart& device) : device_(device) {}

  /// The two work items on the loop, then the line powered on, configured and off again once.
  void attach(RunLoop& loop, BasebandLink& link);

  /// Claims the transport and starts sending; KALP_ST_BUSY while another transmission runs. The
  /// link hears of the end through BasebandLink_transferDone.
  KalpStatus transmit(const uint8_t* data, size_t length);
  /// Aborts a pending transmission with KALP_ST_CANCELLED and lets the link's power go.
  void reset();
  /// Listens and may send, for the link, until the next reset.
  void powerForLink();

  void enableSend();
  void disableSend();
  void enableReceive();
  void disableReceive();

  /// LineStatus bits.
  uint32_t status() const;
  bool powered() const { return powerUsers_ != 0; }
  /// The link's FIFO id, which the line settings carry.
  uint32_t fifoId() const { return settings_.fifoId; }

  KalpStatus getProperty(uint32_t id, Reply& out) const;
  KalpStatus setProperty(uint32_t id, Bytes value);

 private:
  ULX_device* device() const { return &device_; }
  void powerUser(bool on);
  void configure();
  void applyRate(uint32_t baud, uint32_t stopBits);
  void startSending();
  void stopSending();
  void startReceiving();
  void stopReceiving();
  void onTransmitReady();
  void onReceiveReady();
  void finishTransmit(KalpStatus status);
  /// Interrupt context, or interrupts masked.
  static void OnReceiveInterrupt(void* self, uint32_t);
  void takeFromDevice();

  ULX_dev_samsunguart& device_;
  BasebandLink* link_ = nullptr;
  RunLoopEventSource receiveItem_;
  RunLoopEventSource transmitItem_;

  // What the receive interrupt took from the device and the loop has not read yet. The device's
  // FIFO holds 16 bytes, about 107 us of the line, and the loop may be busy for longer.
  static constexpr size_t kReceiveBufferBytes = 1024;
  uint8_t received_[kReceiveBufferBytes] = {};
  size_t receivedStart_ = 0;  // the oldest byte
  size_t receivedCount_ = 0;

  // The transmission in progress.
  std::atomic<bool> busy_ = false;
  const uint8_t* pending_ = nullptr;
  size_t remaining_ = 0;

  uint8_t sendEnables_ = 0;
  uint8_t receiveEnables_ = 0;
  uint32_t powerUsers_ = 0;
  bool linkPowered_ = false;
  bool noForceWake_ = false;
  bool forceWakeHeld_ = false;
  uint32_t forceWakes_ = 0;
  baseband::LineSettings settings_ = {.baud = kBaud, .stopBits = 1, .fifoId = 0};
};

}  // namespace lumo
