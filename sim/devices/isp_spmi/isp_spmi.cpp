/*
 * Carries out the requests that several masters queue for the chips on one SPMI bus. Words written
 * to a master's request queue gather in Push until a request is whole; Kick then picks a master in
 * turn and starts the frame timer, and when it expires SendFront takes the request off and Execute
 * performs it. An answered request puts words in that master's response queue, an unanswered one
 * an entry in the fault queue that the masters share. Latch records interrupt vectors for each
 * master, and UpdateLine folds them into one line. Events that may unblock a request, such as a
 * response being read, call Kick again.
 */
#include "sim/devices/isp_spmi/isp_spmi.h"

#include <algorithm>

#include "sim/core/error.h"

namespace sim {

using namespace irisk::spmi;

namespace {

/// What a request's header asks of the bus.
struct Frame {
  // Has no default, so each result of Decode must name it. kNoData is still answered, but moves no
  // register data.
  enum Kind { kWrite, kRead, kNoData, kUnknown } kind;
  unsigned bytes = 0;
  uint32_t address = 0;
  uint32_t address_mask = 0xFF;  // extended reads and writes step the address within this
  unsigned data_words = 0;       // that follow the header in the request queue
  bool to_master = false;        // master read and write name a master, not a slave
  uint32_t answer = 0;           // the command byte as the answering frame carries it
};

// Sorts the command byte by ranges in ascending order, so each test relies on the ones above it
// having returned. The length sits in the low bits: 0x05 writes 6 bytes from 2 data words, and
// 0x3B reads 4 bytes at a 16-bit address. Writes with data_words 0 carry their byte in the header.
Frame Decode(uint32_t header) {
  const uint32_t command = request::kCommand.Get(header);
  const uint32_t address8 = request::kAddress8.Get(header);
  if (command < 0x10) {
    const unsigned bytes = command % 16 + 1;
    return {Frame::kWrite, bytes,  address8, 0xFF, base::DivideRoundingUp(bytes, 4u),
            false,         command};
  }
  if (command <= 0x14) {  // reset, sleep, shutdown, wakeup, authenticate
    return {Frame::kNoData, 0, 0, 0, 0, false, command};
  }
  if (command == 0x15 || command == 0x16) {
    return {command == 0x15 ? Frame::kRead : Frame::kWrite, 1, address8, 0xFF, 0, true, command};
  }
  if (command < 0x20) {
    return {Frame::kUnknown};
  }
  if (command < 0x30) {
    return {Frame::kRead, command % 16 + 1, address8, 0xFF, 0, false, command};
  }
  if (command < 0x40) {
    const unsigned bytes = command % 8 + 1;
    const uint32_t address16 = request::kAddress16.Get(header);
    if (command < 0x38) {
      return {Frame::kWrite, bytes,  address16, 0xFFFF, base::DivideRoundingUp(bytes, 4u),
              false,         command};
    }
    return {Frame::kRead, bytes, address16, 0xFFFF, 0, false, command};
  }
  const uint32_t address5 = request::kAddress5.Get(header);
  // The answer has the register address in its low five bits: register 0x12 is answered with 0x52
  // for a write and 0x72 for a read.
  if (command < 0x60) {
    return {Frame::kWrite, 1, address5, 0x1F, 0, false, 0x40 | address5};
  }
  if (command < 0x80) {
    return {Frame::kRead, 1, address5, 0x1F, 0, false, 0x60 | address5};
  }
  // Commands from 0x80 up write seven bits to register 0, and the answer repeats those bits.
  return {Frame::kWrite, 1, 0, 0, 0, false, 0x80 | request::kData7.Get(header)};
}

/// The data byte that a write carries in its header.
uint8_t InlineByte(uint32_t header) {
  return static_cast<uint8_t>(request::kCommand.Get(header) >= 0x80 ? request::kData7.Get(header)
                                                                    : request::kData.Get(header));
}

/// The register after `address` in a burst.
uint32_t Step(const SpmiSlave* chip, uint32_t address, uint32_t mask) {
  // A chip may hold an address still, and then a burst touches the same register again and again.
  // Otherwise the mask wraps it: 0xFF is followed by 0x00 under 0xFF, but by 0x100 under 0xFFFF.
  const bool steps = chip == nullptr || chip->Increments(static_cast<uint16_t>(address));
  return steps ? (address + 1) & mask : address;
}

Time Duration(const Frame& frame) { return IspSpmi::kFrameTime + frame.bytes * IspSpmi::kByteTime; }

base::Register32 Status(unsigned master, unsigned word) {
  return kInterruptStatus.At(master, kMasterStride)[word];
}
base::Register32 Enable(unsigned master, unsigned word) {
  return kInterruptEnable.At(master, kMasterStride)[word];
}

}  // namespace

// The timer's callback uses sending_ as Kick left it; Kick returns early while the timer runs, so
// the choice holds until the frame ends.
IspSpmi::IspSpmi(Clock& clock, unsigned bus, const RegisterFile& csr)
    : clock_(clock), bus_(bus), csr_(csr), frame_timer_(clock, [this] { SendFront(sending_); }) {
  for (unsigned master = 0; master < kMasters; ++master) {
    InstallRegisters(master);
  }
  // Either register can hold back requests that are already queued, so a write to it looks for
  // work again.
  AfterWrite(kMasterSelect, [this](uint64_t) { Kick(); });
  AfterWrite(kBasesSet, [this](uint64_t) { Kick(); });
  OnRead(kFaultStatus, [this] { return FaultStatus(); });
  OnRead(kFaultQueue, [this] { return PopFault(); });
}

void IspSpmi::InstallRegisters(unsigned master) {
  OnRead(kQueueStatus.At(master, kMasterStride), [this, master] { return QueueStatus(master); });
  OnWrite(kRequestQueue.At(master, kMasterStride),
          [this, master](uint64_t word) { Push(master, static_cast<uint32_t>(word)); });
  OnRead(kResponseQueue.At(master, kMasterStride), [this, master] {
    Master& queues = masters_[master];
    if (queues.responses.empty()) {
      Fail("read of SPMI {} master {}'s empty response queue", bus_, master);
    }
    const uint32_t word = queues.responses.front();
    queues.responses.pop_front();
    Kick();  // a request may have waited for room
    return word;
  });
  // The counts go with the words: MayRun reads the front request once complete_words is not 0, so
  // a stale count would reach into an empty queue. Latched vectors and queued faults stay.
  AfterWrite(kMasterReset[master], [this, master](uint64_t value) {
    if ((value & 1) != 0) {
      Master& queues = masters_[master];
      queues.requests.clear();
      queues.responses.clear();
      queues.data_words_due = 0;
      queues.complete_words = 0;
    }
  });
  for (unsigned word = 0; word < kInterruptWords; ++word) {
    AfterWrite(Enable(master, word), [this](uint64_t) { UpdateLine(); });
    OnWrite(Status(master, word), [this, master, word](uint64_t bits) {
      // Vectors are cleared by writing 1: status 0b0110 written with 0b0010 leaves 0b0100.
      Word(Status(master, word)) &= ~static_cast<uint32_t>(bits);
      UpdateLine();
    });
  }
}

void IspSpmi::RaiseSlaveVector(unsigned slave, unsigned vector) {
  if (vector >= kVectorCount || (vector >= kSlaveVectorsLow && vector < kSlaveVectorsHigh)) {
    Fail("SPMI vector {} is not a slave's", vector);
  }
  const uint32_t enabled = Get(kExternalInterruptEnable);
  // Either the group bit or the slave's own bit lets the vector through. With both clear it is
  // dropped, not kept for later.
  if ((enabled & kExternalGroupEnable) == 0 && (enabled & base::Bit(slave)) == 0) {
    clock_.Trace("spmi", "bus {}: slave {}'s vector {} while external interrupts are off", bus_,
                 slave, vector);
    return;
  }
  for (unsigned master = 0; master < kMasters; ++master) {
    Latch(master, vector);
  }
}

void IspSpmi::Stall(bool on) {
  // A frame already on its way is not lost: SendFront finds the stall and leaves the request at
  // the front, and it starts afresh with its full time once the stall ends.
  stalled_ = on;
  Kick();
}

void IspSpmi::Push(unsigned master, uint32_t word) {
  Master& queues = masters_[master];
  // The limit here is the real capacity; QueueStatus reports full earlier, while fewer words than
  // the largest request still fit.
  if (requests_full || queues.requests.size() >= kRequestWords) {
    Fail("push into SPMI {} master {}'s full request queue", bus_, master);
  }
  queues.pushed.push_back(word);
  queues.requests.push_back(word);
  // A word is data while the last header still has some due, and otherwise a new header. A 6-byte
  // write sets 2 here, and the next two words count it down.
  if (queues.data_words_due > 0) {
    --queues.data_words_due;
  } else {
    queues.data_words_due = Decode(word).data_words;
  }
  if (queues.data_words_due == 0) {
    // Marks everything queued so far as whole requests, so a request whose data is still being
    // pushed cannot start.
    queues.complete_words = queues.requests.size();
  }
  Kick();
}

bool IspSpmi::MayRun(unsigned master) const {
  const Master& queues = masters_[master];
  // complete_words is tested first, as it guarantees that front() below has a request to read.
  // Each master's select bit is the lowest of its own group of four: master 2 has bit 8.
  if (queues.complete_words == 0 || (Get(kBasesSet) & 1) == 0 ||
      (Get(kMasterSelect) & base::Bit(4 * master)) == 0) {
    return false;
  }
  // An answer waits in the bus until the response queue has room for it.
  const Frame frame = Decode(queues.requests.front());
  // One word for the answer itself and one for each four bytes read, rounded up: a 5-byte read
  // needs 1 + 2 = 3.
  const size_t answer_words = 1 + (frame.kind == Frame::kRead ? (frame.bytes + 3) / 4 : 0);
  return queues.responses.size() + answer_words <= kResponseWords;
}

void IspSpmi::Kick() {
  // A running timer means that the bus is taken, so one frame is sent at a time for all masters
  // together.
  if (frame_timer_.IsRunning() || stalled_ || requests_full) {
    return;
  }
  for (unsigned turn = 0; turn < kMasters; ++turn) {
    // The search starts after the master served last, so a busy one cannot shut out the others:
    // after master 1, it begins at 2 and comes to 1 last.
    const unsigned master = (next_master_ + turn) % kMasters;
    if (MayRun(master)) {
      sending_ = master;
      next_master_ = (master + 1) % kMasters;
      // The request stays in its queue for the length of the frame; SendFront removes it, which
      // lets a reset in between still drop it.
      frame_timer_.Start(Duration(Decode(masters_[master].requests.front())));
      return;
    }
  }
}

void IspSpmi::SendFront(unsigned master) {
  Master& queues = masters_[master];
  if (!MayRun(master) || stalled_) {  // reset or stalled while the frame was on its way
    Kick();
    return;
  }
  const uint32_t header = queues.requests.front();
  queues.requests.pop_front();
  std::vector<uint32_t> data;
  // MayRun has shown the request to be whole, so its data words are all there to pop.
  for (unsigned i = 0; i < Decode(header).data_words; ++i) {
    data.push_back(queues.requests.front());
    queues.requests.pop_front();
  }
  // Takes off the header and its data, so that the count again covers the whole requests left,
  // without a half-pushed one behind them.
  queues.complete_words -= 1 + data.size();
  Execute(master, header, data);
  Kick();
}

SpmiSlave* IspSpmi::Answering(unsigned slave) const {
  const auto found = slaves_.find(slave);
  // A slave that is not attached, one that a test has silenced and one whose chip does not answer
  // now look the same to the caller.
  if (found == slaves_.end() || silent.contains(slave) || !found->second->Answers()) {
    return nullptr;
  }
  return found->second;
}

void IspSpmi::Execute(unsigned master, uint32_t header, const std::vector<uint32_t>& data) {
  const Frame frame = Decode(header);
  const unsigned slave = request::kSlave.Get(header);
  SpmiSlave* chip = frame.to_master ? nullptr : Answering(slave);
  // No response word is queued for an unanswered request, and the notify bit is not looked at; the
  // fault entry and its vector tell of it instead.
  if (frame.kind == Frame::kUnknown || (!frame.to_master && chip == nullptr)) {
    clock_.Trace("spmi", "bus {}: {:#x} to slave {} unanswered", bus_, header, slave);
    PutFault(master, header);
    return;
  }
  // The other masters keep no registers that the ISP may reach: their reads give 0.
  const uint32_t id =
      frame.to_master ? response::kMaster(request::kMaster.Get(header)) : response::kSlave(slave);
  Master& queues = masters_[master];
  queues.responses.push_back(frame.answer | id);
  if (frame.kind == Frame::kRead) {
    uint32_t address = frame.address;
    for (unsigned i = 0; i < frame.bytes; ++i) {
      // Bytes fill each word from the low end, and every fourth one opens a new word: byte 5 lands
      // in bits 8-15 of the second data word.
      if (i % 4 == 0) {
        queues.responses.push_back(0);
      }
      const uint8_t byte = chip != nullptr ? chip->ReadRegister(static_cast<uint16_t>(address)) : 0;
      queues.responses.back() |= uint32_t{byte} << 8 * (i % 4);
      address = Step(chip, address, frame.address_mask);
    }
  } else if (frame.kind == Frame::kWrite && chip != nullptr) {
    uint32_t address = frame.address;
    for (unsigned i = 0; i < frame.bytes; ++i) {
      const uint8_t byte = frame.data_words > 0 ? static_cast<uint8_t>(data[i / 4] >> 8 * (i % 4))
                                                : InlineByte(header);
      chip->WriteRegister(static_cast<uint16_t>(address), byte);
      address = Step(chip, address, frame.address_mask);
    }
  }
  // Latched after the response words are queued, so that whoever the interrupt wakes finds the
  // whole answer.
  if (request::kNotify.Get(header) != 0) {
    Latch(master, kResponseVector);
  }
}

void IspSpmi::PutFault(unsigned master, uint32_t header) {
  ++faults_;
  // A full queue keeps its oldest entries and loses the new one. faults_ counts both kinds, and
  // the vector is latched either way.
  if (faults_queue_.size() < kFaultWords) {
    const bool to_master = Decode(header).to_master;
    faults_queue_.push_back(
        fault::kType(1) | fault::kCommand(request::kCommand.Get(header)) |
        (to_master ? fault::kIsMaster(1) | fault::kMaster(request::kMaster.Get(header))
                   : fault::kSlave(request::kSlave.Get(header))) |
        fault::kAddress(request::kAddress8.Get(header)) | fault::kError(kNoAcknowledge) |
        fault::kQueue(master));
  } else {
    ++faults_lost_;
  }
  Latch(master, kFirstFaultVector + master);
}

uint32_t IspSpmi::PopFault() {
  if (faults_queue_.empty()) {
    Fail("read of SPMI {}'s empty fault queue", bus_);
  }
  const uint32_t word = faults_queue_.front();
  faults_queue_.pop_front();
  return word;
}

void IspSpmi::Latch(unsigned master, unsigned vector) {
  // Vector 37 is bit 5 of word 1. It is recorded even when it is not enabled, and a later write to
  // the enable register can then raise the line.
  Word(Status(master, vector / 32)) |= base::Bit(vector % 32);
  UpdateLine();
}

void IspSpmi::UpdateLine() {
  // The CSR block is plain storage that tells nothing of its writes; the routing is set up before
  // any vector can be latched.
  const uint32_t routing = csr_.Get(kRouteWexa[bus_]);
  bool pending = false;
  for (unsigned master = 0; master < kMasters && !pending; ++master) {
    // Each bus has four routing bits, one for each master: master 2 on bus 1 is bit 6. A master
    // that is not routed keeps its status but does not drive the line.
    if ((routing & base::Bit(master + 4 * bus_)) == 0) {
      continue;
    }
    for (unsigned word = 0; word < kInterruptWords; ++word) {
      pending = pending || (Get(Status(master, word)) & Get(Enable(master, word))) != 0;
    }
  }
  interrupt.Set(pending);
}

uint32_t IspSpmi::QueueStatus(unsigned master) const {
  const Master& queues = masters_[master];
  // Full is reported as soon as the largest request would not fit, so one check before the header
  // covers the data words too.
  const bool full = requests_full || queues.requests.size() + kLargestRequest > kRequestWords;
  return (full ? queue_status::kRequestsFull : 0) |
         queue_status::kResponseWords(std::min(queues.responses.size(), kShownResponseWords)) |
         (queues.responses.empty() ? queue_status::kResponsesEmpty : 0);
}

uint32_t IspSpmi::FaultStatus() const {
  return fault_status::kWords(faults_queue_.size()) |
         (faults_queue_.empty() ? fault_status::kEmpty : 0);
}

void IspSpmi::LosePower() {
  // Cancelled first, so that no frame ends on the emptied queues. The fault counts and the record
  // of pushed words are kept.
  frame_timer_.Cancel();
  for (Master& queues : masters_) {
    queues.requests.clear();
    queues.responses.clear();
    queues.data_words_due = 0;
    queues.complete_words = 0;
  }
  faults_queue_.clear();
  ForgetRegisters();
  // Comes after the registers are forgotten, so that the line follows what they now hold.
  UpdateLine();
}

}  // namespace sim
