// The board's system configurator in the probe: its requests to the power manager, the rows of its
// GPIO map and transfers on the ISP's own I2C buses. It is made on the first board command, on a
// task whose stack has room for it.

#include <algorithm>

#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/board/CSystemConfiguratorWexa.h"
#include "irisk/drivers/buses/CSpmiController.h"
#include "tests/images/irisk_probe/probe.h"
#include "vrm/control/CController.h"
#include "vrm/pools/CRTOSObjectPool.h"
#include "vrm/pools/CTaskPool.h"
#include "vrm/pools/pooled.h"

namespace irisk_probe {
namespace {

using namespace vrm;

// Runs board commands one at a time on a worker task. BoardStart makes the worker and has to come
// before the first BoardPut, which queues a request; Serve takes it, executes it and posts the
// same header back to the controller. A command's words carry the arguments in and the results
// out, so handlers copy what they still need before they overwrite a word. A non-zero return from
// a handler becomes kFailed in the header, while driver results travel in the words.
constexpr size_t kBoardStackSize = 16 * 1024;

// A borrowed command: the header goes back to the controller in the reply, and length is carried
// along to that post unchanged.
struct sRequest {
  Header* header;
  uint32_t length;
};

// Takes three words in a row, so kEnrikControl fills its clock descriptor from words 0 to 2 and
// its bandwidth descriptor from words 3 to 5.
irisk::sCIspENRIKControlDescriptor Descriptor(const uint64_t* words) {
  return {.scratchRegister = words[0],
          .interruptSetRegister = words[1],
          .interruptBit = static_cast<uint32_t>(words[2])};
}

/// A sensor driver with nothing of its own but its bus and address: it writes register lists as
/// every driver does.
class CListSensor final : public irisk::CImageSensorPlaceholder {
 public:
  CListSensor(CObject* parent, irisk::CSMBusController* bus, uint16_t address)
      : CImageSensorPlaceholder("ListSensor", parent, false, nullptr) {
    deviceAddress = address;
    BusReplace(bus);
  }
  /// No modes.
  const irisk::sCImageSensorConfig* ConfigGet(uint32_t) override { return nullptr; }
  int ConfigSet(uint32_t) override { return 1; }
  int StreamingStart() override { return 0; }
  int StreamingStop() override { return 0; }
};

class CBoardWorker : public CObject {
 public:
  // The task is spawned in the body, after the member initialisers have run, so the queue and the
  // null configurator_ are ready however soon Serve starts.
  explicit CBoardWorker(CController* controller)
      : CObject("BoardWorker", controller), controller_(controller) {
    CTaskPool::instance->SpawnMethod<&CBoardWorker::Serve>(this, kWorkerPriority, kBoardStackSize);
  }

  void Put(sRequest request) { requests_.Put(request); }

 private:
  void Serve() {
    for (;;) {
      const auto [header, length] = requests_.Take();
      // Kept for later commands, so what one request sets up in the configurator is still there
      // for the next. Execute and its helpers use configurator_ without a test because this comes
      // first.
      if (configurator_ == nullptr) {
        configurator_ = new irisk::CSystemConfiguratorWexa("SysConfigurator", this, false);
      }
      if (Execute(*reinterpret_cast<Command*>(header)) != 0) {
        // Written on failure only; a command that succeeds goes back with the status it came with.
        header->status = kFailed;
      }
      // The reply is the last use of the header here: from this point the controller may reuse it.
      controller_->Post(header, length);
    }
  }

  // Returns 0 for success. Ids without a case of their own are offered to the engine commands,
  // then to the ISP event commands, and fail with -1 when neither knows them.
  int Execute(Command& command) {
    const uint64_t* words = command.words;
    switch (command.header.id) {
      case Id::kEnrikControl: {
        const irisk::sCIspENRIKControlDescriptor clock = Descriptor(&words[0]);
        const irisk::sCIspENRIKControlDescriptor bandwidth = Descriptor(&words[3]);
        return configurator_->ENRIKControlSetup(&clock, &bandwidth);
      }
      case Id::kEnrikClock:
        return configurator_->ENRIKFrequencyRequest(static_cast<irisk::eISPClock>(words[0]));
      case Id::kEnrikBandwidth:
        return configurator_->ENRIKBandWidthRequest(static_cast<uint32_t>(words[0]),
                                                    static_cast<uint32_t>(words[1]));
      case Id::kPowerRow:
        // Any non-zero words[1] switches the row on, and the command answers 0 whatever the row.
        configurator_->GpioSet(static_cast<uint32_t>(words[0]), words[1] != 0);
        return 0;
      case Id::kSmbWrite:
      case Id::kSmbRead:
      case Id::kSmbReset:
      case Id::kSmbBatch:
      case Id::kSmbSensorList:
        return SmbExecute(command);
      case Id::kBusTransfer:
        return Transfer(command);
      default:
        if (IsEngineCommand(command.header.id)) {
          return EngineExecute(*configurator_, command);
        }
        return IsIspEventCommand(command.header.id) ? IspEventExecute(*configurator_, command) : -1;
    }
  }

  /// The bus, when the board wires it.
  irisk::CSMBusController* Smb(uint64_t bus) const {
    // A missing bus and a dummy one both come out as null, so SmbExecute needs one test. Transfer
    // asks the configurator directly and so does accept a dummy.
    irisk::CSMBusController* smb = configurator_->SMBInstanceGet(static_cast<uint32_t>(bus));
    return smb != nullptr && !smb->IsDummy() ? smb : nullptr;
  }

  int SmbExecute(Command& command) {
    uint64_t* words = command.words;
    irisk::CSMBusController* smb = Smb(words[0]);
    if (smb == nullptr) {
      return -1;
    }
    const auto address = static_cast<uint16_t>(words[1]);
    // The register number goes out high byte first: 0x3012 becomes 0x30, 0x12.
    const uint8_t reg[2] = {static_cast<uint8_t>(words[2] >> 8), static_cast<uint8_t>(words[2])};
    constexpr uint32_t kTimeout = irisk::CIOController::kDefaultTimeout;
    switch (command.header.id) {
      case Id::kSmbWrite: {
        // A longer length is cut to the size of data, not refused.
        const uint64_t length = std::min<uint64_t>(words[4], 4);
        uint8_t data[4];
        for (uint64_t i = 0; i < length; ++i) {
          // Sends the low bytes of words[3], highest first: 0x1234 with length 2 gives 0x12, 0x34.
          data[i] = static_cast<uint8_t>(words[3] >> (8 * (length - 1 - i)));
        }
        // The driver's result goes into words[0] and the command itself answers 0, so a caller
        // learns of a bus error from the word and not from the status.
        words[0] = smb->Write(address, reg, sizeof reg, data, length, kTimeout);
        words[1] = smb->CounterGet();
        return 0;
      }
      case Id::kSmbRead: {
        const uint64_t length = std::min<uint64_t>(words[3], 8);
        // Zeroed so that bytes the driver leaves unwritten read back as 0.
        uint8_t data[8] = {};
        words[0] = smb->Read(address, reg, sizeof reg, data, length, kTimeout);
        words[1] = 0;
        for (uint64_t i = 0; i < length; ++i) {
          // The first byte read ends up highest: 0x12, 0x34 gives 0x1234. Eight bytes fill the
          // word, hence the limit on length.
          words[1] = words[1] << 8 | data[i];
        }
        words[2] = smb->CounterGet();
        return 0;
      }
      case Id::kSmbReset:
        words[0] = static_cast<uint64_t>(smb->Reset());
        words[1] = smb->SmbHwOK() ? 1 : 0;
        return 0;
      case Id::kSmbSensorList:
        return SensorList(*smb, address, command);
      default:
        return SmbBatch(*smb, address, command);
    }
  }

  // Queues one-byte writes to consecutive registers, then triggers them together. With words[2] =
  // 0x100 and words[3] = 3, registers 0x100 to 0x102 get 0xA0 to 0xA2; a non-zero words[4] adds a
  // two-byte write at the next register, 0x103.
  static int SmbBatch(irisk::CSMBusController& smb, uint16_t address, Command& command) {
    uint64_t* words = command.words;
    static const uint8_t kWide[2] = {0x5A, 0xA5};
    const auto first = static_cast<uint16_t>(words[2]);
    for (uint64_t i = 0; i < words[3]; ++i) {
      smb.EnqueueQuickWrite(address, static_cast<uint16_t>(first + i), 2,
                            static_cast<uint8_t>(0xA0 + i), 1, 0);
    }
    if (words[4] != 0) {
      const auto last = static_cast<uint16_t>(first + words[3]);
      const uint8_t reg[2] = {static_cast<uint8_t>(last >> 8), static_cast<uint8_t>(last)};
      smb.EnqueueWrite(address, reg, sizeof reg, kWide, sizeof kWide, 0);
    }
    const Semaphore done = CSemaphorePool::instance->Acquire();
    words[0] = smb.Trigger(false, irisk::kI2CUpdateNone, done);
    constexpr int kBatchTicks = 100;
    // The semaphore is waited for only when the trigger returned 0. The word is 1 only if the
    // batch signalled within the wait.
    words[1] = words[0] == 0 && os::SemaphoreWait(done, kBatchTicks) ? 1 : 0;
    CSemaphorePool::instance->Return(done);
    return 0;
  }
  int SensorList(irisk::CSMBusController& smb, uint16_t address, Command& command) {
    constexpr uint64_t kMostRegisters = 64;
    uint64_t* words = command.words;
    const uint64_t count = words[3];
    // The upper limit keeps the pairs within their stack array; an empty list is refused as well.
    if (count == 0 || count > kMostRegisters) {
      return -1;
    }
    uint16_t pairs[2 * kMostRegisters];
    for (uint64_t i = 0; i < count; ++i) {
      // Register and value alternate: words[2] = 0x200 with a count of 2 gives 0x200, 0xB0, 0x201,
      // 0xB1.
      pairs[2 * i] = static_cast<uint16_t>(words[2] + i);
      pairs[2 * i + 1] = static_cast<uint16_t>(0xB0 + i);
    }
    auto* sensor = new CListSensor(this, &smb, address);
    const auto n = static_cast<uint32_t>(count);
    words[0] = words[4] != 0 ? sensor->sendSensorConfigQueued(n, pairs)
                             : sensor->sendSensorConfig(n, pairs);
    if (words[4] != 0 && words[0] == 0) {
      // The queued writes run on the bus's own time; the sensor's pairs hold them until then.
      constexpr int kBatchTicks = 100;
      // words[0] ends as the queueing result when that is non-zero, and otherwise as the result of
      // this wait.
      words[0] = smb.Wait(kBatchTicks, 0);
    }
    delete sensor;
    return 0;
  }

  /// The sizes are the host's, checked against this probe's own buffers only; the rest goes to the
  /// driver as it came.
  int Transfer(Command& command) {
    uint64_t* words = command.words;
    const uint64_t subAddressLength = words[3], length = words[4];
    // Sizes over the limits are refused, not cut as in SmbExecute, and the words stay as they
    // came.
    if (subAddressLength > sizeof(uint64_t) || length > kBusBytes) {
      return -1;
    }
    uint8_t subAddress[sizeof(uint64_t)];
    for (uint64_t i = 0; i < subAddressLength; ++i) {
      subAddress[i] = static_cast<uint8_t>(words[2] >> (8 * (subAddressLength - 1 - i)));
    }
    for (uint64_t i = 0; i < kBusBytes; ++i) {
      // Repeats words[5] through the whole buffer, lowest byte first. Reads get the fill too, so
      // bytes that the driver did not write show the pattern.
      data_[i] = static_cast<uint8_t>(words[5] >> (8 * (i % 8)));
    }
    const uint32_t bus = static_cast<uint32_t>(words[0] & 0xFF);
    const uint16_t address = static_cast<uint16_t>(words[1]);
    const bool write = (words[0] & kBusWrite) != 0;
    irisk::CIOController* driver = nullptr;
    irisk::CSMBusController* smb = nullptr;
    if (words[0] & kBusSpmi) {
      driver = configurator_->SpmiInstanceGet(bus);
    } else {
      // smb stays null for an SPMI bus, so the high-priority flag has an effect on SMBus transfers
      // only.
      driver = smb = configurator_->SMBInstanceGet(bus);
    }
    if (driver == nullptr) {
      return -1;
    }
    uint32_t result = 0;
    if (smb != nullptr && (words[0] & kBusHighPriority) != 0) {
      result = write ? smb->WriteWithPriority(address, subAddress, subAddressLength, data_, length,
                                              1, kTimeoutTicks)
                     : smb->ReadWithPriority(address, subAddress, subAddressLength, data_, length,
                                             1, kTimeoutTicks);
    } else {
      result =
          write ? driver->Write(address, subAddress, subAddressLength, data_, length, kTimeoutTicks)
                : driver->Read(address, subAddress, subAddressLength, data_, length, kTimeoutTicks);
    }
    words[0] = result;
    words[5] = 0;
    // Returns the first eight bytes of a read, lowest byte first, the reverse of kSmbRead's order.
    // A write returns 0 here.
    for (uint64_t i = 0; i < sizeof(uint64_t) && !write; ++i) {
      words[5] |= uint64_t{data_[i]} << (8 * i);
    }
    // Unlike the kSmb commands, a driver error also fails the command; words[0] still holds the
    // driver's code.
    return result == 0 ? 0 : -1;
  }

  static constexpr uint32_t kTimeoutTicks = 10;

  CController* const controller_;
  // One buffer is enough for every transfer, as only the worker's task uses it and requests run
  // one after another.
  uint8_t data_[kBusBytes];
  irisk::CSystemConfiguratorWexa* configurator_ = nullptr;  // a child, deleted with this object
  CPooledQueue<sRequest> requests_{4};
};

CBoardWorker* gWorker;

}  // namespace

// Has to name each id that Execute handles: a new case there needs its id here too.
bool IsBoardCommand(Id id) {
  return id == Id::kEnrikControl || id == Id::kEnrikClock || id == Id::kEnrikBandwidth ||
         id == Id::kPowerRow || id == Id::kSmbWrite || id == Id::kSmbRead || id == Id::kSmbReset ||
         id == Id::kSmbBatch || id == Id::kSmbSensorList || id == Id::kBusTransfer ||
         IsIspEventCommand(id) || IsEngineCommand(id);
}

void BoardStart(CController* controller) { gWorker = new CBoardWorker(controller); }

void BoardPut(Header* header, uint32_t length) { gWorker->Put({header, length}); }

}  // namespace irisk_probe
