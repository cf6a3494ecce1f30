// The link to the baseband processor: a UART with a wake line each way. The link queues transfer
// requests, wakes the peer before it sends (and lets the peer wake it), moves each request's bytes
// through the UART, feeds received bytes to the receive node, spaces transfers, lets the line sleep
// again and tries a failed wake again within a budget.
//
// A table-driven state machine of eight states whose handlers take numbered events. Everything
// runs on the loop given to BasebandLink_start; requests may be queued from any loop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lumo/abi/baseband.h"
#include "lumo/kalp/GpioRunLoopEventSource.h"
#include "lumo/kalp/RunLoop.h"
#include "lumo/kalp/callback.h"
#include "lumo/sensors/baseband/link/uart.h"
#include "lumo/sensors/baseband/packet.h"

namespace lumo {

/// One transfer: a packet to send, or room to receive packets into.
class BasebandRequest {
 public:
  using Completion = Callback<void(KalpStatus status, BasebandRequest& node)>;
  /// Writes a link command (baseband::LinkCommand) into the node's packet.
  using Composer = Callback<KalpStatus(uint8_t command, UartBasebandPacket& packet)>;

  enum ResultKind : uint8_t { kPeerMessage = 0, kPeerSleep = 1 };

  constexpr BasebandRequest(UartBasebandPacket& packet, bool receives)
      : packet_(packet), receives_(receives) {}

  KalpStatus prepareControlMessage(uint8_t command) const;
  UartBasebandPacket::Step step() { return packet_.receiveStep(); }
  /// A node that is full before its message is complete gives the message up.
  void finish() { packet_.abort(); }
  /// What a complete received message asks of the link.
  ResultKind resultKind() const;
  /// Drops the decided message and looks at what is left.
  void reset() { packet_.consume(); }

  bool receives() const { return receives_; }
  bool full() const { return packet_.held() == packet_.capacity(); }
  UartBasebandPacket& packet() const { return packet_; }

  BasebandRequest* next = nullptr;
  Callback<void(BasebandRequest&)> prepare;  // when the node becomes current
  Completion completion;
  Composer composer;
  KalpStatus lastStatus = KALP_ST_OK;

 private:
  UartBasebandPacket& packet_;
  bool receives_;
};

class BasebandLink {
 public:
  enum State : uint8_t {
    kIdle,
    kWakingPeer,
    kPeerWake,
    kActive,
    kActivePeer,
    kSleeping,
    kSleepAck,
    kDisabled,
    kStateCount,
  };
  enum Event : uint8_t {
    kEnter,
    kRequestQueued,
    kPeerLine,
    kTimeout,
    kPeerSleep,
    kTransferFinished,
    kEnable,
    kDisable,
    kWakeSent,
    kSleepSent,
  };

  /// The wake lines, both on the first GPIO controller.
  struct Lines {
    uint16_t wake;  // ours to the peer
    uint16_t peer;  // the peer's to us; its rising edge interrupts
  };

  struct Tunables {
    uint32_t wakeTimeout = 50'000;  // the handshake's and the sleep's, µs
    uint32_t answerDelay = 2'000;
    uint32_t transferGap = 500;
    uint32_t peerActiveTimeout = 50'000;
    uint32_t activePeriod = 40'000;
    uint32_t receiveIdleWait = 0;
    uint32_t sendIdleWait = 5'000;
    uint32_t retryReload = 0;
  };

  constexpr BasebandLink(ULX_dev_samsunguart& uart, Lines lines, bool builtDisabled)
      : uart_(uart), lines_(lines), builtDisabled_(builtDisabled) {}
  BasebandLink(const BasebandLink&) = delete;
  BasebandLink& operator=(const BasebandLink&) = delete;

  State state() const { return state_; }
  BasebandUart& uart() { return uart_; }
  /// Takes the wake and sleep messages; without one the link never wakes.
  void setControlNode(BasebandRequest* node) { control_ = node; }
  /// Takes every received message unless the current request is a receive.
  void setReceiveNode(BasebandRequest* node) { receiver_ = node; }

  friend void BasebandLink_start(BasebandLink& link, RunLoop& loop);
  friend void BasebandLink_send(BasebandLink& link, BasebandRequest& node);
  friend void BasebandLink_enable(BasebandLink& link, bool on);
  friend bool BasebandLink_isDisabled(const BasebandLink& link);
  friend void BasebandLink_reset(BasebandLink& link);
  friend void BasebandLink_received(BasebandLink& link, const uint8_t* bytes, size_t count);
  friend void BasebandLink_transferDone(BasebandLink& link, KalpStatus status);
  friend KalpStatus BasebandLink_getProperty(BasebandLink& link, uint32_t id, Reply& out);
  friend KalpStatus BasebandLink_setProperty(BasebandLink& link, uint32_t id, Bytes value);

 private:
  using Handler = void (BasebandLink::*)(Event event);
  struct StateRow {
    State state;
    const char* name;
    Handler handler;
  };
  static const StateRow kStates[kStateCount];

  /// What the control node's completion does: an event, or a state to enter.
  struct ControlAction {
    bool enters;
    uint8_t value;
  };

  enum Counter : uint8_t {
    kAttempts,
    kHandshakes,
    kTimeouts,
    kFailures,
    kDisabledEntries,
    kPeerWakes,
  };

  void enter(State state);
  void dispatch(Event event);
  void armTimer(uint64_t us);
  void whenBothArrived(Event event, Event other, State next);

  void idle(Event event);
  void wakingPeer(Event event);
  void peerWake(Event event);
  void active(Event event);
  void activePeer(Event event);
  void sleeping(Event event);
  void sleepAck(Event event);
  void disabled(Event event);
  /// Active's and ActivePeer's shared part.
  void serve(bool checkDeadline);

  void startNext();
  void sendControl(uint8_t command, ControlAction action);
  void onControlDone(KalpStatus status, BasebandRequest& node);
  void finishRequest(KalpStatus status);
  void resetUart();
  void abort(BasebandRequest& node);
  BasebandRequest* popHead();
  void pushHead(BasebandRequest& node);
  void pushTail(BasebandRequest& node);
  void unlink(BasebandRequest& node);

  void onStep();
  void onPeerLine();
  void onQueued();
  void onTimeout();

  /// A tunable or a counter by its property id; null for the UART's.
  uint32_t* parameter(uint32_t id);
  void wakeLine(bool asserted);
  void peerLineInterrupts(bool on);
  bool peerLineRaised() const;

  BasebandUart uart_;
  Lines lines_;
  bool builtDisabled_;
  State state_ = kDisabled;
  uint32_t waiting_ = 0;  // bits of the events the state still waits for
  uint32_t retriesLeft_ = 0;
  Tunables tunables_ = {};
  uint32_t counters_[baseband::kLinkCounters] = {};

  BasebandRequest* head_ = nullptr;
  BasebandRequest* tail_ = nullptr;
  BasebandRequest* current_ = nullptr;
  BasebandRequest* control_ = nullptr;
  BasebandRequest* receiver_ = nullptr;
  ControlAction controlAction_ = {};

  RunLoopEventSource queued_;
  TimerEventSource timeout_;
  TimerEventSource step_;
  GpioRunLoopEventSource peerLine_;

  uint64_t activeDeadline_ = 0;
  uint64_t nextTransfer_ = 0;
  const uint8_t* pendingData_ = nullptr;
  size_t pendingLength_ = 0;
  bool lastReceived_ = false;  // the direction of the last request
};

void BasebandLink_start(BasebandLink& link, RunLoop& loop);
void BasebandLink_send(BasebandLink& link, BasebandRequest& node);
void BasebandLink_enable(BasebandLink& link, bool on);
bool BasebandLink_isDisabled(const BasebandLink& link);
void BasebandLink_reset(BasebandLink& link);
void BasebandLink_received(BasebandLink& link, const uint8_t* bytes, size_t count);
void BasebandLink_transferDone(BasebandLink& link, KalpStatus status);
KalpStatus BasebandLink_getProperty(BasebandLink& link, uint32_t id, Reply& out);
KalpStatus BasebandLink_setProperty(BasebandLink& link, uint32_t id, Bytes value);

}  // namespace lumo
