// One of the ISP's two PIO DMA engines: hardware that walks a packet list in memory and performs
// the register writes (or reads) it describes, or copies a block of memory.
//
// Submissions serialise on the engine's lock. A command that asks to be told of its completion
// takes a slot of a 128-entry ring; the engine counts completions of such commands modulo 64 and
// the interrupt handler retires that many slots, calling their callbacks in interrupt context. At
// most one signalled command is outstanding: the submitter after it waits for it (the flow rule).
// Submissions block and may not be made from an interrupt handler; the packet builders are plain
// functions that any context may call.

#pragma once

#include <cstdint>

#include "base/registers.h"
#include "irisk/bases/CDeviceDriver.h"
#include "irisk/engine/CSignalSemaphore.h"
#include "irisk/engine/pio_packets.h"
#include "vrm/pools/pooled.h"

namespace irisk {

namespace pio {
inline constexpr base::Register32 kInterruptStatus{0x04};  // written back to acknowledge
inline constexpr base::Register32 kInterruptEnable{0x08};
inline constexpr base::Register32 kStatus{0x0C};
inline constexpr base::Field kQueueState{.shift = 0, .width = 6};
inline constexpr base::Field kCompletionCount{.shift = 16, .width = 6};
/// Window bases, address >> 4: bank 0, bank 1, the face-detection bank (base 1), and a fourth.
inline constexpr base::Register32 kWindowBase{0x24};
inline constexpr uint32_t kWindowBases[4] = {0x22B80000, 0x22B90000, 0x22BA0000, 0x22B40000};
inline constexpr base::Register32 kClearedAtInit{0x34};  // four registers
inline constexpr base::Register32 kDestinationLow{0x44};
inline constexpr base::Register32 kDestinationHigh{0x48};
inline constexpr base::Register32 kSourceLow{0x4C};
inline constexpr base::Register32 kSourceHigh{0x50};
inline constexpr base::Register32 kCommand{0x54};
inline constexpr uint32_t kCommandStart = base::Bit(0);
inline constexpr uint32_t kCommandReadback = base::Bit(1);
inline constexpr uint32_t kCommandMemoryCopy = base::Bit(2);
inline constexpr uint32_t kCommandNotify = base::Bit(4);
inline constexpr base::Field kCommandLength{.shift = 8, .width = 22};
inline constexpr uint32_t kAllInterrupts = 0x3F;

/// Queue states: 0 accepts nothing; under 2 a command may ask for a signal.
inline constexpr uint32_t kQueueFull = 0;
inline constexpr uint32_t kQueueSignalled = 2;

inline constexpr uint64_t kFirstEngine = 0x2'2BAC'4000;
inline constexpr uint64_t kSecondEngine = 0x2'2BAC'6000;
inline constexpr int kFirstEngineInterrupt = 20;
inline constexpr int kSecondEngineInterrupt = 21;
/// Where the register banks lie as the 32-bit bus addresses that GenPIOOneWrite takes.
inline constexpr uint32_t kBank0BusAddress = 0x2B800000;
inline constexpr uint32_t kBank1BusAddress = 0x2B900000;
}  // namespace pio

class CPIODMA : public CDeviceDriver {
 public:
  enum pioDmaBase_e : uint32_t { kBase0 = 0, kBase1 = 1 };
  enum _eSrcTableElementSize : uint32_t { kElement8 = 0, kElement16 = 1, kElement32 = 2 };
  using Callback = void (*)(void*);

  static constexpr uint32_t kSlotCount = 128;

  /// The first engine and the second; each is set while its object lives.
  static inline CPIODMA* pInstance = nullptr;
  static inline CPIODMA* pInstance2 = nullptr;

  CPIODMA(const char* name, vrm::CObject* parent, uint64_t registerBase);
  ~CPIODMA() override;

  int Reset() override;
  int Standby(bool enter) override;
  void Info() const override;

  /// Takes the interrupt and programs the windows; `reinit` first drops the earlier registration
  /// (the resume path).
  virtual void Init(bool reinit);

  /// Runs the packet list of `words` words at bus address `packets`. 0 when submitted, -1 when the
  /// engine accepts nothing (and nothing was written).
  int UpdatePIO(uint64_t packets, uint32_t words, void* data, Callback callback, bool cleanCache);
  /// The same list as a readback: the words that the registers give go to `destination`.
  int ReadbackPIO(uint64_t packets, uint32_t words, uint64_t destination, uint32_t destinationWords,
                  void* data, Callback callback, bool cleanPackets, bool invalidateDestination);
  /// Copies `words` words from memory to memory; with `wait`, returns when they have arrived.
  int Memcpy(uint64_t source, uint64_t destination, uint32_t words, void* data, Callback callback,
             bool cleanSource, bool invalidateDestination, bool wait);

  /// The address by which the engine reaches memory that the firmware reaches at `pointer`: the
  /// cached alias of host memory (address bit 32) means nothing to the engine.
  static uint64_t BusAddress(const void* pointer);

  /// The engine's interrupt handler. Returns 1.
  static int isrHandler(void* self);

  // Packet builders.

  static void GeneratebackPIO(uint32_t words, uint32_t offset, bool advance, bool flag2,
                              PIODMA_PacketHeader_u& header, pioDmaBase_e base);
  static void GeneratebackGenericPIO(PIODMA_Generic_PacketHeader_u* header, bool sourceAdvance,
                                     bool destinationAdvance, bool sourceIsRegister,
                                     bool destinationIsRegister, uint64_t source,
                                     uint64_t destination, uint32_t bytes, pioDmaBase_e base);
  /// Points a classic header at bank 0 or bank 1.
  static void PacketPIOUpdateBank(uint32_t bank, PIODMA_PacketHeader_u& header);
  /// Classic packets for `words` words at the bus address `address` of a live bank, in chunks of at
  /// most 4096 words. Returns the words written. `room` is the caller's promise, not checked.
  static uint32_t GenPIOOneWrite(uint32_t* out, uint32_t room, const uint32_t* source,
                                 uint32_t words, uint64_t address);
  /// Writes nothing and returns 0: no packet list for a single copy of a table is made.
  static uint32_t GenPIOOneCompOfTableWrite(uint32_t* out, uint32_t room, void* source,
                                            _eSrcTableElementSize size, uint32_t, uint32_t,
                                            uint32_t, uint32_t& packets);
  /// The bytes that the packet list of every copy of table `table` may take.
  static uint32_t GenPIOTableWriteMaximumSize(uint32_t table);

 private:
  enum class eKind { kUpdate, kReadback, kCopy };
  struct sCommand {
    eKind kind;
    uint64_t source;
    uint64_t destination;
    uint32_t length;  // words, or bytes for a copy
    void* data;
    Callback callback;
    bool wait;  // a copy that returns only when done
  };

  int Submit(const sCommand& command);
  void Retire(uint32_t count);
  void Unregister();

  base::RegisterBlock registers_;
  uint32_t isSecond_ = 0;
  int isrHandle_ = 0;
  uint32_t consumer_ = 0;
  uint32_t producer_ = 0;
  uint32_t lastCount_ = 0;
  uint32_t lastStatus_ = 0;
  Callback callbacks_[kSlotCount] = {};
  void* callbackData_[kSlotCount] = {};
  uint8_t signals_[kSlotCount] = {};
  uint32_t pendingWait_ = 0;
  vrm::CPooledResource lock_;
  CSignalSemaphore semaphore_;
};

}  // namespace irisk
