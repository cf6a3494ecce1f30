/*
 * Plays command words onto the I2C bus at the pace of the wire. Words written to the command
 * register queue in commands_, and the word timer runs for the front one only; when it ends,
 * FinishWord takes the word off and Execute carries it out. Bytes that come in wait in received_
 * until the receive register is read. Status bits go through SetStatus, which also works out the
 * interrupt line.
 */
#include "sim/devices/smbus/smbus_block.h"

#include "ulmex/drivers/smb/smb_registers.h"

namespace sim {

using namespace ulmex::smb;
namespace status = ulmex::smb::interrupt;

SmbusBlock::SmbusBlock(Clock& clock) : word_timer_(clock, [this] { FinishWord(); }) {
  OnWrite(kCommandFifo, [this](uint64_t word) { Push(word); });
  OnRead(kReceiveFifo, [this] {
    uint8_t byte = 0;
    // An empty FIFO reads as zero.
    if (!received_.empty()) {
      byte = received_.front();
      received_.pop_front();
    }
    return byte;
  });
  OnRead(kTransferStatus, [this] {
    return transfer_status::kUnsent(commands_.size()) |
           transfer_status::kReceived(received_.size());
  });
  OnWrite(kInterruptStatus, [this](uint64_t bits) { SetStatus(bits, false); });
  // Clears no bit, but works out the interrupt line again under the new mask.
  AfterWrite(kInterruptEnable, [this](uint64_t) { SetStatus(0, false); });
  OnWrite(kControl, [this](uint64_t value) {
    Set(kControl, value & ~control::kFlushFifos);
    if ((value & control::kFlushFifos) != 0) {
      Flush();
    }
  });
}

Time SmbusBlock::Duration(uint32_t word) {
  // In a read word the byte field is a count: a read of 4 takes four byte times, 90 us.
  return kByteTime * ((word & command::kRead) != 0 ? command::kByte.Get(word) : 1);
}

bool SmbusBlock::Execute(uint32_t word, std::deque<uint8_t>& received) {
  const uint8_t byte = command::kByte.Get(word);
  bool acknowledged = IsAddressed();
  // Start is tested first, because its byte is an address and not data.
  if ((word & command::kStart) != 0) {
    acknowledged = Address(byte);
  } else if (acknowledged && (word & command::kRead) != 0) {
    ReadBytes(byte, received);
  } else if (acknowledged) {
    acknowledged = SendByte(byte);
  }
  // A refusal frees the bus even when the word has no stop.
  if (!acknowledged || (word & command::kStop) != 0) {
    ReleaseBus();
  }
  if (!acknowledged) {
    SetStatus(status::kNoAcknowledge, true);
  }
  return acknowledged;
}

void SmbusBlock::Push(uint32_t word) {
  SetStatus(status::kDone, false);
  commands_.push_back(word);
  if (!word_timer_.IsRunning()) {
    word_timer_.Start(Duration(commands_.front()));
  }
}

void SmbusBlock::FinishWord() {
  // The word stays at the front of the queue and the timer stays off.
  if (stalled) {
    return;
  }
  const uint32_t word = commands_.front();
  commands_.pop_front();
  // After a refusal the rest of the transaction is dropped.
  if ((Get(kInterruptStatus) & status::kNoAcknowledge) == 0) {
    Execute(word, received_);
  }
  if (!commands_.empty()) {
    // Dropped words still take their time on the bus.
    word_timer_.Start(Duration(commands_.front()));
  } else if ((word & (command::kStop | command::kRead)) != 0) {
    SetStatus(status::kDone | (received_.empty() ? 0 : status::kReceiveData), true);
  }
}

void SmbusBlock::Flush() {
  word_timer_.Cancel();
  commands_.clear();
  received_.clear();
  ReleaseBus();
}

void SmbusBlock::Reset() {
  Flush();
  ForgetRegisters();
  interrupt.Lower();
}

void SmbusBlock::SetStatus(uint32_t bits, bool on) {
  uint32_t& raised = Word(kInterruptStatus);
  raised = on ? raised | bits : raised & ~bits;
  interrupt.Set((raised & Get(kInterruptEnable)) != 0);
}

}  // namespace sim
