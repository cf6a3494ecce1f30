/*
 * Runs the baseband's serial line on the kernel's UART device. Separate counts of senders and
 * listeners switch the two directions, and each enable also takes a share of a common power count,
 * so the device stops when the last share is returned. Outgoing bytes are claimed by transmit, fed
 * to the FIFO piecemeal on the run loop and ended in finishTransmit. Incoming bytes pass from the
 * interrupt handler through a ring buffer to the loop. attach has to run first, since both paths
 * end in calls through link_.
 */
#include "lumo/sensors/baseband/link/uart.h"

#include <algorithm>

#include "lumo/abi/profile.h"
#include "lumo/kalp/log.h"
#include "lumo/kalp/trace.h"
#include "lumo/sensors/baseband/link/link.h"
#include "ulmex/kernel/interrupt.h"
#include "ulmex/power/power.h"

namespace lumo {
namespace {

using namespace baseband;

enum TraceEvent : uint32_t {
  kTraceSend = 60,
  kTraceReceive = 61,
  kTracePower = 62,
  kTraceStopReceiving = 63,
};

/// How long the last bytes may take to leave before sending stops: a full FIFO at the slowest
/// rate the link is set to.
constexpr uintptr_t kDrainUs = 2000;
constexpr uintptr_t kReceiveDrainUs = 100;

void Trace(uint32_t event, uint32_t a = 0, uint32_t b = 0) {
  trace_event(ProfileService_getProfiler(profile::kLinkProfiler), event / 32, event % 32, event, a,
              b);
}

/// The device's listeners run in its interrupt handler.
void SignalItem(void* item, uint32_t) {
  RunLoopEventSource_signal(*static_cast<RunLoopEventSource*>(item));
}

void Listen(ULX_device* device, uint32_t operation, RunLoopEventSource* item) {
  ULX_dev_control(device, operation, item != nullptr ? &SignalItem : nullptr, item);
}

}  // namespace

// link_ is set before the work items are bound, because their handlers dereference it. The closing
// on and off takes powerUsers_ from 0 to 1 and back.
void BasebandUart::attach(RunLoop& loop, BasebandLink& link) {
  link_ = &link;
  RunLoop_attach(loop, receiveItem_, Bind<&BasebandUart::onReceiveReady>(this));
  RunLoop_attach(loop, transmitItem_, Bind<&BasebandUart::onTransmitReady>(this));
  powerUser(true);
  powerUser(false);
}

// Only the steps from 0 to 1 and from 1 to 0 reach the device. Each power-up runs configure, so
// settings stored while the line was off take effect here.
void BasebandUart::powerUser(bool on) {
  Trace(kTracePower, on, powerUsers_);
  if (on) {
    if (powerUsers_++ == 0) {
      KALP_ASSERT_OK(ULX_dev_control(device(), ULX_DEV_INIT));
      configure();
    }
    return;
  }
  if (powerUsers_ != 0 && --powerUsers_ == 0) {
    ULX_dev_control(device(), ULX_DEV_STOP);
  }
}

void BasebandUart::configure() {
  ULX_dev_control(device(), ULX_UART_SET_BAUD_RATE, settings_.baud);
  ULX_dev_control(device(), ULX_UART_SET_STOP_BITS, settings_.stopBits);
}

void BasebandUart::applyRate(uint32_t baud, uint32_t stopBits) {
  settings_.baud = baud;
  settings_.stopBits = stopBits;
  if (!powered()) {
    return;
  }
  // The modes are switched directly and the enable counts stay as they are, so the line remains
  // powered through the change.
  const bool sending = sendEnables_ != 0;
  const bool receiving = receiveEnables_ != 0;
  if (sending) {
    stopSending();
  }
  if (receiving) {
    stopReceiving();
  }
  configure();
  if (sending) {
    startSending();
  }
  if (receiving) {
    startReceiving();
  }
}

// The line's directions. The kernel's UART takes its receive and transmit modes as 23 and 24.

void BasebandUart::startSending() {
  ULX_dev_control(device(), ULX_UART_SET_TRANSMIT_MODE, ulmex::uart::kModeProgrammed);
}

void BasebandUart::stopSending() {
  // Draining comes first: bytes the device has accepted may still sit in its FIFO when the mode
  // goes off.
  ULX_dev_control(device(), ULX_UART_DRAIN, kDrainUs);
  Listen(device(), ULX_UART_ON_TRANSMIT, nullptr);
  ULX_dev_control(device(), ULX_UART_SET_TRANSMIT_MODE, ulmex::uart::kModeOff);
}

void BasebandUart::startReceiving() {
  // Handlers are in place before the mode goes on. The timeout covers a tail too short to reach
  // the FIFO's trigger level.
  ULX_dev_control(device(), ULX_UART_ON_RECEIVE, &OnReceiveInterrupt, this);
  ULX_dev_control(device(), ULX_UART_ON_RECEIVE_TIMEOUT, &OnReceiveInterrupt, this);
  ULX_dev_control(device(), ULX_UART_SET_RECEIVE_MODE, ulmex::uart::kModeProgrammed);
}

void BasebandUart::stopReceiving() {
  Trace(kTraceStopReceiving, static_cast<uint32_t>(remaining_));
  ULX_dev_control(device(), ULX_UART_DRAIN, kReceiveDrainUs);
  ULX_dev_control(device(), ULX_UART_SET_RECEIVE_MODE, ulmex::uart::kModeOff);
  Listen(device(), ULX_UART_ON_RECEIVE, nullptr);
  Listen(device(), ULX_UART_ON_RECEIVE_TIMEOUT, nullptr);
}

// Power comes before the mode, since the device must be initialised first. With two senders and
// one listener powerUsers_ is 3.
void BasebandUart::enableSend() {
  Trace(kTraceSend, 1, sendEnables_);
  powerUser(true);
  if (sendEnables_++ != 0) {
    return;
  }
  startSending();
  // Keeps this processor awake while bytes go out.
  if (!noForceWake_) {
    ULX_power_hold(true);
    forceWakeHeld_ = true;
    ++forceWakes_;
  }
}

void BasebandUart::disableSend() {
  Trace(kTraceSend, 0, sendEnables_);
  // Returning here also skips powerUser, so an unmatched disable cannot take a share that a
  // listener holds.
  if (sendEnables_ == 0) {
    return;
  }
  if (--sendEnables_ == 0) {
    stopSending();
    // Goes by the hold actually taken, as noForceWake_ may have changed since enableSend.
    if (forceWakeHeld_) {
      ULX_power_hold(false);
      forceWakeHeld_ = false;
    }
  }
  powerUser(false);
}

void BasebandUart::enableReceive() {
  Trace(kTraceReceive, 1, receiveEnables_);
  powerUser(true);
  if (receiveEnables_++ == 0) {
    startReceiving();
  }
}

void BasebandUart::disableReceive() {
  Trace(kTraceReceive, 0, receiveEnables_);
  if (receiveEnables_ == 0) {
    return;
  }
  if (--receiveEnables_ == 0) {
    stopReceiving();
  }
  powerUser(false);
}

// linkPowered_ limits the link to one share of each count however often this is called; reset
// returns exactly those.
void BasebandUart::powerForLink() {
  if (linkPowered_) {
    return;
  }
  linkPowered_ = true;
  enableReceive();
  enableSend();
}

void BasebandUart::reset() {
  if (busy_) {
    finishTransmit(KALP_ST_CANCELLED);
  }
  if (linkPowered_) {
    linkPowered_ = false;
    disableSend();
    disableReceive();
  }
}

uint32_t BasebandUart::status() const {
  return (powered() ? uint32_t{kLinePowered} : 0) |
         (sendEnables_ != 0 ? uint32_t{kLineSending} : 0) |
         (receiveEnables_ != 0 ? uint32_t{kLineReceiving} : 0);
}

// The bytes are not copied, so the caller's buffer has to stay valid until the link is told of the
// end.
KalpStatus BasebandUart::transmit(const uint8_t* data, size_t length) {
  if (busy_.exchange(true)) {
    return KALP_ST_BUSY;
  }
  if (sendEnables_ == 0) {
    busy_ = false;
    return KALP_ST_UNPOWERED;
  }
  pending_ = data;
  remaining_ = length;
  // The device asks for more as its FIFO empties.
  Listen(device(), ULX_UART_ON_TRANSMIT, &transmitItem_);
  // Signalled by hand to start the first transfer; a length of 0 also completes through the loop.
  RunLoopEventSource_signal(transmitItem_);
  return KALP_ST_OK;
}

void BasebandUart::onTransmitReady() {
  if (!busy_ || pending_ == nullptr) {
    return;
  }
  while (remaining_ != 0) {
    size_t left = remaining_;
    const ULX_status status = ULX_dev_transfer(device(), ULX_XFER_MEM_TO_DEV | ULX_XFER_NO_WAIT,
                                               const_cast<uint8_t*>(pending_), &left);
    // On return left counts the bytes not accepted: of 43 remaining, a FIFO that takes 16 leaves
    // 27. This is stored before the status is looked at, so a full FIFO resumes at the right byte.
    pending_ += remaining_ - left;
    remaining_ = left;
    if (status == ULX_ST_FULL) {
      return;
    }
    if (ULX_ST_IS_ERROR(status)) {
      finishTransmit(KALP_ST_DEVICE_FAULT);
      return;
    }
  }
  finishTransmit(KALP_ST_OK);
}

// The state is cleared before the link is told, so a transmit made from that call finds the
// transport free. KALP_ST_OK means the device took all the bytes, not that they have left the
// line.
void BasebandUart::finishTransmit(KalpStatus status) {
  Listen(device(), ULX_UART_ON_TRANSMIT, nullptr);
  pending_ = nullptr;
  remaining_ = 0;
  busy_ = false;
  BasebandLink_transferDone(*link_, status);
}

void BasebandUart::OnReceiveInterrupt(void* self, uint32_t) {
  auto& uart = *static_cast<BasebandUart*>(self);
  uart.takeFromDevice();
  RunLoopEventSource_signal(uart.receiveItem_);
}

void BasebandUart::takeFromDevice() {
  while (receivedCount_ < kReceiveBufferBytes) {
    const size_t end = (receivedStart_ + receivedCount_) % kReceiveBufferBytes;
    // Limited by the free space and by the end of the array: with start 1000 and count 20, end is
    // 1020 and room is 4; the next pass goes on at 0 with room 1000.
    const size_t room = std::min(kReceiveBufferBytes - receivedCount_, kReceiveBufferBytes - end);
    size_t left = room;
    const ULX_status status =
        ULX_dev_transfer(device(), ULX_XFER_DEV_TO_MEM | ULX_XFER_NO_WAIT, received_ + end, &left);
    receivedCount_ += room - left;
    if (status != ULX_ST_OK) {
      return;
    }
  }
}

// Interrupts are masked while the ring's indices are used, because the handler changes them too.
// The link gets its copy after the guard has ended, so its work does not delay the handler.
void BasebandUart::onReceiveReady() {
  uint8_t chunk[kReadChunk];
  for (;;) {
    size_t count = 0;
    {
      ULX_interrupt_guard masked;
      // Bytes below the FIFO's trigger level that no interrupt has taken yet.
      takeFromDevice();
      count = std::min(receivedCount_, kReadChunk);
      for (size_t i = 0; i < count; ++i) {
        chunk[i] = received_[(receivedStart_ + i) % kReceiveBufferBytes];
      }
      receivedStart_ = (receivedStart_ + count) % kReceiveBufferBytes;
      receivedCount_ -= count;
    }
    if (count == 0) {
      return;
    }
    BasebandLink_received(*link_, chunk, count);
  }
}

KalpStatus BasebandUart::getProperty(uint32_t id, Reply& out) const {
  switch (id) {
    case kLineParameters:
      return out.put(settings_);
    case kUartRate:
      return out.put(settings_.baud);
    case kNoForceWake:
      return out.put(uint32_t{noForceWake_});
    default:
      return KALP_ST_UNSUPPORTED;
  }
}

KalpStatus BasebandUart::setProperty(uint32_t id, Bytes value) {
  switch (id) {
    case kLineParameters: {
      KALP_CHECK(value.holds<LineSettings>(), KALP_ST_BAD_ARGUMENT);
      const auto settings = value.as<LineSettings>();
      KALP_CHECK(settings.baud != 0 && (settings.stopBits == 1 || settings.stopBits == 2),
                 KALP_ST_BAD_ARGUMENT);
      settings_.fifoId = settings.fifoId;
      applyRate(settings.baud, settings.stopBits);
      return KALP_ST_OK;
    }
    case kUartRate:
      KALP_CHECK(value.holds<uint32_t>() && value.as<uint32_t>() != 0, KALP_ST_BAD_ARGUMENT);
      applyRate(value.as<uint32_t>(), settings_.stopBits);
      return KALP_ST_OK;
    case kNoForceWake:
      KALP_CHECK(value.holds<uint32_t>(), KALP_ST_BAD_ARGUMENT);
      // Read when the first sender enables; a hold already taken lasts until the last one leaves.
      noForceWake_ = value.as<uint32_t>() != 0;
      return KALP_ST_OK;
    default:
      return KALP_ST_UNSUPPORTED;
  }
}

}  // namespace lumo
