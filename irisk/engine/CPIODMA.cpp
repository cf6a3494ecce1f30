/*
 * Queues register packets, read-backs and memory copies on one of two hardware engines and retires
 * them from an interrupt. The public calls do the requested cache upkeep and then meet in Submit,
 * which under the lock fills a slot of a ring with the callback and signal, and writes the command
 * registers. The handler turns the engine's completion count into a number of slots, and Retire
 * empties them in the same order, running callbacks and signalling the semaphore that Submit waits
 * on. Static helpers build the packet headers in memory and do not touch the engine.
 */
#include "irisk/engine/CPIODMA.h"

#include "base/address.h"
#include "irisk/regmap/isp_map.h"
#include "vrm/bsp/build_info.h"
#include "vrm/bsp/processor.h"
#include "vrm/hw/CISRManager.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/mmu/CMMU.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {

namespace {

using Header = PIODMA_PacketHeader_u;
using Generic = PIODMA_Generic_PacketHeader_u;

/// A register offset from bank 0 in the engine's terms, for base 0: below 1 MiB as it is, in the
/// second megabyte through window 1, and beyond that nothing (offset 0, no window).
struct sWindowed {
  uint32_t offset;
  bool window1;
};
// For example, 0x123456 lies in the second megabyte and becomes offset 0x23456 with window 1.
constexpr sWindowed Windowed(uint64_t offset) {
  if (offset < kPioWindowBytes) {
    return {static_cast<uint32_t>(offset), false};
  }
  if (offset < 2 * kPioWindowBytes) {
    return {static_cast<uint32_t>(offset - kPioWindowBytes), true};
  }
  return {0, false};
}

const void* Pointer(uint64_t address) { return base::ToPointer(address); }

}  // namespace

CPIODMA::CPIODMA(const char* name, vrm::CObject* parent, uint64_t registerBase)
    : CDeviceDriver(name, parent, registerBase),
      registers_(registerBase),
      isSecond_(registerBase != pio::kFirstEngine ? 1 : 0) {
  Init(false);
}

CPIODMA::~CPIODMA() {
  Unregister();
  CPIODMA*& slot = isSecond_ != 0 ? pInstance2 : pInstance;
  if (slot == this) {
    slot = nullptr;
  }
}

void CPIODMA::Unregister() {
  vrm::CISRManager* manager = vrm::CISRManager::instance;
  if (manager == nullptr || isrHandle_ == 0) {
    return;
  }
  // The line is masked before its handler goes, so that no interrupt arrives without one.
  manager->Mask(isSecond_ != 0 ? pio::kSecondEngineInterrupt : pio::kFirstEngineInterrupt);
  manager->Unregister(isrHandle_);
  isrHandle_ = 0;
}

void CPIODMA::Init(bool reinit) {
  // The count is read before the interrupt is unmasked, so the handler measures only completions
  // from here on. From an outdated count it would retire slots that were never filled.
  lastCount_ = registers_.Read(pio::kStatus, pio::kCompletionCount);
  if (reinit) {
    Unregister();
  }
  const int line = isSecond_ != 0 ? pio::kSecondEngineInterrupt : pio::kFirstEngineInterrupt;
  if (vrm::CISRManager* manager = vrm::CISRManager::instance; manager != nullptr) {
    isrHandle_ = manager->Register(line, &CPIODMA::isrHandler, this);
    manager->Unmask(line);
  }
  (void)registers_.Read(pio::kInterruptEnable);
  registers_.Write(pio::kInterruptEnable, pio::kAllInterrupts);
  for (uint32_t n = 0; n < 4; ++n) {
    registers_.Write(pio::kWindowBase[n], pio::kWindowBases[n]);
    registers_.Write(pio::kClearedAtInit[n], 0);
  }
  (isSecond_ != 0 ? pInstance2 : pInstance) = this;
}

int CPIODMA::Reset() {
  Init(true);
  return 0;
}

// The engine has no low-power state of its own: it goes with the ISP.
int CPIODMA::Standby(bool) { return -1; }

void CPIODMA::Info() const {
  CDeviceDriver::Info();
  InfoPrint("  slots: consumer %u producer %u, last count %u, last status 0x%x, wait %s\n",
            consumer_, producer_, lastCount_, lastStatus_, vrm::YesNo(pendingWait_ != 0));
}

int CPIODMA::UpdatePIO(uint64_t packets, uint32_t words, void* data, Callback callback,
                       bool cleanCache) {
  if (cleanCache) {
    // The engine reads memory, not the processor's cache, so freshly written packets must be
    // written back before the command starts. This covers only the packets themselves; data that
    // generic packets point to is not included.
    vrm::WriteBackDataCacheRange(Pointer(packets), uint64_t{words} * 4);
  }
  return Submit({eKind::kUpdate, packets, 0, words, data, callback, false});
}

int CPIODMA::ReadbackPIO(uint64_t packets, uint32_t words, uint64_t destination,
                         uint32_t destinationWords, void* data, Callback callback,
                         bool cleanPackets, bool invalidateDestination) {
  if (cleanPackets) {
    vrm::WriteBackDataCacheRange(Pointer(packets), uint64_t{words} * 4);
  }
  if (invalidateDestination) {
    // Cached lines of the destination are dropped before the engine writes there; otherwise the
    // processor could read old data, or a dirty line could later overwrite the result.
    vrm::WriteBackInvalidateDataCacheRange(Pointer(destination), uint64_t{destinationWords} * 4);
  }
  return Submit({eKind::kReadback, packets, destination, words, data, callback, false});
}

int CPIODMA::Memcpy(uint64_t source, uint64_t destination, uint32_t words, void* data,
                    Callback callback, bool cleanSource, bool invalidateDestination, bool wait) {
  if (cleanSource) {
    vrm::WriteBackDataCacheRange(Pointer(source), uint64_t{words} * 4);
  }
  if (invalidateDestination) {
    vrm::WriteBackInvalidateDataCacheRange(Pointer(destination), uint64_t{words} * 4);
  }
  // A copy gives its length in bytes, whereas packet runs give theirs in words.
  return Submit({eKind::kCopy, source, destination, words * 4, data, callback, wait});
}

int CPIODMA::Submit(const sCommand& command) {
  vrm::CScopedLock hold(lock_);
  const uint32_t state = registers_.Read(pio::kStatus, pio::kQueueState);
  // A full queue is refused before any slot is taken, so the callback will not run and the caller
  // must submit again.
  if (state == pio::kQueueFull) {
    return -1;
  }
  // A copy that waits for itself first takes the signal of the command before it. Taking it
  // only after its own copy has been issued would lose one of the two signals when both had come
  // before the first wait, and the second wait would never end.
  if (command.wait && pendingWait_ != 0) {
    semaphore_.Wait();
    pendingWait_ = 0;
  }
  // A waiting copy always signals. Another command signals only when the queue reports
  // kQueueSignalled and no earlier signal is still to be taken, which keeps the semaphore to one
  // outstanding signal.
  const bool signal = command.wait || (state == pio::kQueueSignalled && pendingWait_ == 0);
  uint32_t notify = 0;
  if (command.callback != nullptr || signal) {
    VRM_ASSERT(producer_ < kSlotCount);
    // The slot is filled before the command is written, because the handler may retire it as soon
    // as the engine starts. A command with neither callback nor signal takes no slot and asks for
    // no notification.
    callbacks_[producer_] = command.callback;
    callbackData_[producer_] = command.data;
    signals_[producer_] = signal ? 1 : 0;
    producer_ = (producer_ + 1) % kSlotCount;
    notify = pio::kCommandNotify;
  }
  registers_.Write(pio::kSourceLow, base::Low32(command.source));
  registers_.Write(pio::kSourceHigh, 0);
  uint32_t kind = 0;
  if (command.kind != eKind::kUpdate) {
    registers_.Write(pio::kDestinationLow, base::Low32(command.destination));
    registers_.Write(pio::kDestinationHigh, 0);
    kind = command.kind == eKind::kReadback ? pio::kCommandReadback : pio::kCommandMemoryCopy;
  }
  // This write starts the engine, so the source and destination registers must already hold their
  // values.
  registers_.Write(pio::kCommand,
                   pio::kCommandLength(command.length) | kind | notify | pio::kCommandStart);

  // At most one signalled command is outstanding: the next submitter waits for it here.
  if (pendingWait_ != 0) {
    // Suppose command A was signalled and left pendingWait_ at 1. Command B then does not signal;
    // it is issued first, waits here for A, and clears the flag, so a later command may signal
    // again.
    semaphore_.Wait();
    pendingWait_ = 0;
  } else if (signal && !command.wait) {
    pendingWait_ = 1;
  }
  if (command.wait) {
    // The lock is still held, so other submitters stay out until the copy is done. The handler
    // does not take the lock and can therefore still signal.
    semaphore_.Wait();
  }
  return 0;
}

uint64_t CPIODMA::BusAddress(const void* pointer) {
  const uint64_t address = base::ToAddress(pointer);
  const uint64_t plain = address & ~vrm::kSharedAliasBit;
  // The alias bit is removed only when the address without it lies in the shared region; any other
  // address with that bit set is returned unchanged. Subtracting the base avoids an overflow at
  // the region's end.
  const bool shared =
      plain >= vrm::sys_shared_base && plain - vrm::sys_shared_base < vrm::sys_shared_size;
  return (address & vrm::kSharedAliasBit) != 0 && shared ? plain : address;
}

int CPIODMA::isrHandler(void* self) {
  auto* engine = static_cast<CPIODMA*>(self);
  const base::RegisterBlock& registers = engine->registers_;
  engine->lastStatus_ = registers.Read(pio::kInterruptStatus);
  registers.Write(pio::kInterruptStatus, engine->lastStatus_);
  const uint32_t count = registers.Read(pio::kStatus, pio::kCompletionCount);
  // The completion count wraps at 64, and adding 64 keeps the difference positive: from 62 to 1
  // gives (1 + 64 - 62) % 64 = 3. When an earlier interrupt has already counted everything, the
  // difference is 0 and nothing is retired.
  engine->Retire((count + 64 - engine->lastCount_) % 64);
  engine->lastCount_ = count;
  return 1;
}

void CPIODMA::Retire(uint32_t count) {
  for (uint32_t n = 0; n < count; ++n) {
    VRM_ASSERT(consumer_ < kSlotCount);
    // Callbacks run in the interrupt handler and must suit that. Each runs before its slot's
    // signal, so a waiter wakes with the callback finished. A null callback marks a slot taken for
    // the signal alone.
    if (callbacks_[consumer_] != nullptr) {
      callbacks_[consumer_](callbackData_[consumer_]);
    }
    if (signals_[consumer_] != 0) {
      semaphore_.Signal();
    }
    consumer_ = (consumer_ + 1) % kSlotCount;
  }
}

void CPIODMA::GeneratebackPIO(uint32_t words, uint32_t offset, bool advance, bool flag2,
                              PIODMA_PacketHeader_u& header, pioDmaBase_e base) {
  if (base == kBase1) {
    header.word = Header::kBase1(1) | (offset & Header::kOffsetMask);
  } else {
    const sWindowed at = Windowed(offset);
    header.word = Header::kWindow1(at.window1) | (at.offset & Header::kOffsetMask);
  }
  // The count is stored less one, so a packet must have at least one word; zero would wrap round.
  header.word |=
      Header::kAdvance(advance) | Header::kSecondFlag(flag2) | Header::kWordsMinusOne(words - 1);
}

void CPIODMA::GeneratebackGenericPIO(PIODMA_Generic_PacketHeader_u* header, bool sourceAdvance,
                                     bool destinationAdvance, bool sourceIsRegister,
                                     bool destinationIsRegister, uint64_t source,
                                     uint64_t destination, uint32_t bytes, pioDmaBase_e base) {
  uint32_t flags = Generic::kMarker(Generic::kMarkerValue) |
                   Generic::kSourceAdvances(sourceAdvance) |
                   Generic::kDestinationAdvances(destinationAdvance) |
                   Generic::kSourceIsRegister(sourceIsRegister) |
                   Generic::kDestinationIsRegister(destinationIsRegister);
  if (!sourceIsRegister) {
    flags |= Generic::kSourceIsMemory(1);
  } else if (base == kBase1) {
    flags |= Generic::kSourceBase1(1);
  } else {
    const sWindowed at = Windowed(source);
    flags |= Generic::kSourceWindow1(at.window1);
    source = at.offset;
  }
  if (!destinationIsRegister) {
    flags |= Generic::kDestinationIsMemory(1);
  } else if (base == kBase1) {
    flags |= Generic::kDestinationBase1(1);
    // A base 1 destination is passed as an offset from bank 0 and stored relative to 2 MiB:
    // 0x200040 becomes 0x40.
    destination -= 2 * kPioWindowBytes;
  } else {
    const sWindowed at = Windowed(destination);
    flags |= Generic::kDestinationWindow1(at.window1);
    destination = at.offset;
  }
  // The addresses straddle the words: the source's low 8 bits go in word 0 and the rest in word 1,
  // which also takes the destination's low 4 bits; word 2 holds the destination from bit 4. Source
  // 0x12345678 is split into 0x78 and 0x123456.
  header->words[0] = flags | Generic::kSourceLow(source);
  header->words[1] = Generic::kSourceHigh(source >> 8) | Generic::kDestinationLow(destination);
  header->words[2] = static_cast<uint32_t>(destination >> 4);
  header->words[3] = bytes;
}

void CPIODMA::PacketPIOUpdateBank(uint32_t bank, PIODMA_PacketHeader_u& header) {
  // The top two bits are cleared first, so that a later call with bank 0 undoes the marking; the
  // rest of the header is kept.
  header.word = (header.word & 0x3FFFFFFF) | Header::kWindow1(bank != 0);
}

uint32_t CPIODMA::GenPIOOneWrite(uint32_t* out, uint32_t, const uint32_t* source, uint32_t words,
                                 uint64_t address) {
  const auto bus = static_cast<uint32_t>(address);
  uint32_t header = 0;
  if (bus >= pio::kBank0BusAddress && bus < pio::kBank0BusAddress + kPioWindowBytes) {
    header = bus & Header::kOffsetMask;
  } else if (bus >= pio::kBank1BusAddress && bus < pio::kBank1BusAddress + kPioWindowBytes) {
    header = (bus & Header::kOffsetMask) | Header::kWindow1(1);
  }
  uint32_t written = 0;
  for (uint32_t done = 0; done < words;) {
    const uint32_t chunk = words - done < kPioMaxPacketWords ? words - done : kPioMaxPacketWords;
    out[written++] = header | Header::kAdvance(1) | Header::kWordsMinusOne(chunk - 1);
    for (uint32_t n = 0; n < chunk; ++n) {
      out[written++] = source[done + n];
    }
    done += chunk;
  }
  // The result counts headers as well as data: ten words that fit one packet give 11, and no words
  // give 0. `out` must have room for both.
  return written;
}

uint32_t CPIODMA::GenPIOOneCompOfTableWrite(uint32_t*, uint32_t, void*, _eSrcTableElementSize,
                                            uint32_t, uint32_t, uint32_t, uint32_t&) {
  return 0;
}

uint32_t CPIODMA::GenPIOTableWriteMaximumSize(uint32_t table) {
  VRM_ASSERT(table < regmap::kTableCount);
  const regmap::sIspMemTable& t = regmap::kMemTables[table];
  const uint32_t w = t.wordsPerCopy;
  // Each copy needs its data, one header per packet and two further words, and the total is in
  // bytes. Three copies of ten words, each fitting one packet, give 3 * (10 + 1 + 2) * 4 = 156.
  return t.copies * (w + base::DivideRoundingUp(w, kPioMaxPacketWords) + 2) * 4;
}

}  // namespace irisk
