/*
 * Simulates the I2C master by timing command words and running them on the simulated bus. Push
 * queues a word, word_timer_ waits out its bus time, and FinishWord executes it, raises status
 * bits and starts the next. Status and mask changes go through Update, which alone sets the
 * interrupt line.
 */
#include "sim/devices/lumo_i2c/lumo_i2c.h"

#include "lumo/sensors/i2c/i2c_registers.h"

namespace sim {

using namespace lumo::i2c;

LumoI2cMaster::LumoI2cMaster(Clock& clock)
    : word_timer_(clock, [this] { FinishWord(); }),
      stop_timer_(clock, [this] { Raise(status::kIdle); }) {
  OnWrite(kTransmitFifo, [this](uint64_t word) { Push(static_cast<uint32_t>(word)); });
  OnRead(kReceiveFifo, [this] {
    uint8_t byte = 0;
    if (!received_.empty()) {
      byte = received_.front();
      received_.pop_front();
    }
    return byte;
  });
  OnRead(kFifoLevels, [this] {
    return levels::kTransmitWaiting(commands_.size()) | levels::kReceiveWaiting(received_.size());
  });
  OnWrite(kStatus, [this](uint64_t bits) {
    // Writing a one clears that bit: 0b001 written to 0b101 leaves 0b100.
    Word(kStatus) &= ~static_cast<uint32_t>(bits);
    Update();
  });
  AfterWrite(kInterruptMask, [this](uint64_t) { Update(); });
  OnWrite(kFifoControl, [this](uint64_t value) {
    if ((value & fifo_control::kFlush) != 0) {
      Flush();
    }
  });
}

Time LumoI2cMaster::Duration(uint32_t word) {
  // A read word holds its byte count where others hold a data byte, so reading 6 bytes takes 135
  // µs and any other word 22.5 µs.
  return kByteTime * ((word & command::kRead) != 0 ? command::kByte.Get(word) : 1);
}

void LumoI2cMaster::Push(uint32_t word) {
  commands_.push_back(word);
  // A running timer is left alone, since FinishWord starts the following word. After a stall has
  // stopped the chain, the next Push restarts it with the oldest word.
  if (!word_timer_.IsRunning() && !stalled) {
    word_timer_.Start(Duration(commands_.front()));
  }
}

void LumoI2cMaster::FinishWord() {
  if (stalled || commands_.empty()) {
    return;
  }
  const uint32_t word = commands_.front();
  commands_.pop_front();
  // Recorded before execution, so refused words appear in sent() too.
  sent_.push_back(word);
  if (!Execute(word)) {
    commands_.clear();
    ReleaseBus();
  }
  uint32_t raised = 0;
  // A count of 0 turns this status off. It is checked after each word, so it rises again while
  // enough bytes remain unread.
  const uint32_t wanted = Get(kControl, control::kReceiveCount);
  if (wanted != 0 && received_.size() >= wanted) {
    raised |= status::kReceiveCount;
  }
  if (commands_.empty()) {
    raised |= status::kTransmitEmpty;
  } else {
    word_timer_.Start(Duration(commands_.front()));
  }
  if ((word & command::kStop) != 0) {
    raised |= status::kTransferDone;
    stop_timer_.Start(kStopTime);
  }
  Raise(raised);
}

// False tells FinishWord to drop the queued words and release the bus.
bool LumoI2cMaster::Execute(uint32_t word) {
  const uint8_t byte = command::kByte.Get(word);
  if ((word & command::kStart) != 0) {
    if (arbitrations_to_lose > 0) {
      --arbitrations_to_lose;
      Abandon();
      Raise(status::kArbitrationLost);
      return false;
    }
    if (!Address(byte)) {
      Abandon();
      Raise(status::kNoAcknowledge);
      return false;
    }
  } else if (!IsAddressed()) {
    Raise(status::kNoAcknowledge);
    return false;
  } else if ((word & command::kRead) != 0) {
    ReadBytes(byte, received_);
  } else if (!SendByte(byte)) {
    Raise(status::kNoAcknowledge);
    return false;
  }
  if ((word & command::kStop) != 0) {
    ReleaseBus();
  }
  return true;
}

void LumoI2cMaster::Flush() {
  // Without these, a timer of the dropped program could still raise status bits later.
  word_timer_.Cancel();
  stop_timer_.Cancel();
  commands_.clear();
  received_.clear();
  ReleaseBus();
}

void LumoI2cMaster::Raise(uint32_t bits) {
  Word(kStatus) |= bits;
  Update();
}

void LumoI2cMaster::Update() { interrupt.Set((Get(kStatus) & Get(kInterruptMask)) != 0); }

}  // namespace sim
