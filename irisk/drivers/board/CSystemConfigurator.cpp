// The configurator's construction and teardown, its host properties, timers, debug functions and
// information page.

#include "irisk/drivers/board/CSystemConfigurator.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CMemoryDump.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/TunableManager.h"
#include "irisk/drivers/frontend/CConfigDrv.h"
#include "irisk/drivers/frontend/CISPTimer.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/records/coefficients/AlgoMisc.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/debug/CTimeProfiler.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

/// Five records of three words, for the stream-id kinds 0 to 4: a count in the low byte of the
/// middle word and up to three ids above it.
constexpr uint32_t kStreamIds[CSystemConfigurator::kStreamIdWords] = {
    0, 0x401, 0, 0, 0x0C0B0A03, 0, 0, 0x401, 0, 0, 0x401, 0, 0, 0xD01, 0};

constexpr uint32_t kBoardWithoutRailsAtStart = kBoardVq918;
// SpecialFn's kGpioDump compares its first argument with these two codes to choose between
// GpioInfo() and a listing of the levels; any other value prints nothing.
constexpr uint64_t kGpioInfoCode = 0x20180323;
constexpr uint64_t kGpioListCode = 0x20180322;

/// Fills a fixed buffer with formatted pieces, cutting off what does not fit.
class CLineBuilder {
 public:
  // The size must be at least 1, since the terminator is written at once and the buffer is a valid
  // empty string even if nothing is appended.
  CLineBuilder(char* buffer, size_t size) : buffer_(buffer), size_(size) { buffer_[0] = 0; }

  template <typename... Arguments>
  void Append(const char* format, Arguments... arguments) {
    if (used_ + 1 >= size_) {
      return;
    }
    const int written = snprintf(buffer_ + used_, size_ - used_, format, arguments...);
    if (written > 0) {
      // snprintf returns the length that the whole piece needed, not what it stored, so the sum is
      // capped at the terminator's place. With 256 bytes and 250 used, a piece of 10 characters
      // gives min(255, 260) = 255, and later calls return at the check above.
      used_ = std::min(size_ - 1, used_ + static_cast<size_t>(written));
    }
  }

 private:
  char* buffer_;
  size_t size_;
  size_t used_ = 0;
};

// Operation numbers for SpecialFn. kSetAux takes a channel and a value, kGpioSetOp a row and a
// level, kGpioReadOp a row, and kGpioDump one of the two codes above.
enum eSpecialFn : uint64_t {
  kSetAux = 1010,
  kGpioSetOp = 9910,
  kGpioReadOp = 9911,
  kGpioDump = 9918,
};

}  // namespace

void CSystemConfigurator::TracePoint(uint64_t event) { BoardTracePoint(event); }

// Each record is {size, count | ids << 8, valid}.
CSystemConfigurator::sMCacheEntry CSystemConfigurator::MCacheEntryGet(uint32_t stream) const {
  if (stream >= kMCacheStreams) {
    return {};
  }
  const uint32_t* record = streamIdTable_ + stream * 3;
  sMCacheEntry entry{.size = record[0],
                     .count = static_cast<uint8_t>(record[1]),
                     .values = {},
                     .valid = record[2] != 0};
  for (int n = 0; n < 3; ++n) {
    // Id n sits in byte n + 1 of the middle word. The default 0x0C0B0A03 reads as count 3 with ids
    // 0x0A, 0x0B and 0x0C. All three bytes are copied whatever the count, so callers must use only
    // the first `count` of them.
    entry.values[n] = static_cast<uint8_t>(record[1] >> (8 * (n + 1)));
  }
  return entry;
}

void CSystemConfigurator::MCacheEntrySet(uint32_t stream, const sMCacheEntry& entry) {
  if (stream >= kMCacheStreams) {
    return;
  }
  uint32_t* record = streamIdTable_ + stream * 3;
  record[0] = entry.size;
  // The cap keeps the count within the three id bytes that the word has room for. The assignment
  // also clears the old ids, which the loop below relies on because it only ORs the new ones in.
  record[1] = std::min<uint32_t>(entry.count, 3);
  for (int n = 0; n < 3; ++n) {
    record[1] |= uint32_t{entry.values[n]} << (8 * (n + 1));
  }
  record[2] = entry.valid ? 1 : 0;
}

CSystemConfigurator::CSystemConfigurator(const char* name, vrm::CObject* parent,
                                         bool restoreTunables)
    : CObject(name, parent) {
  // The object works on its own copy of the defaults because MCacheEntrySet overwrites records.
  // Every default record has 0 in its third word, so it reads as not valid until it is set.
  std::copy(std::begin(kStreamIds), std::end(kStreamIds), streamIdTable_);
  lpdp_ = nullptr;
  busUsedMask_ = 0;
  instance = this;
  restoreTunablesAtStart_ = restoreTunables ? 1 : 0;

  char child[kNameSize];
  memDump_ = new CMemoryDump(NameAppend(child, "MemDump"), this, kMemDumpSize);
  // It is given this object's parent rather than this object, yet the destructor here deletes it.
  configDrv_ = CConfigDrv::Instance(parent);
  TracePoint(kTraceConfigDrvAvailable);

  // Two restore lists, one per pipe. A chip without tunables has no manager, and the tunable
  // operations here then do nothing.
  tunableManager_ = TunableManager::Create(ChipIDGet(), 2, this);
  TracePoint(kTraceTunablesDone);

  for (sTimerSlot& slot : timer_) {
    // An empty slot is marked as not free, so ISPTimerGet hands nothing out until a slot has
    // received a timer and its flag.
    slot = {.timer = nullptr, .free = 0};
  }
  sysConfig_ = sSystemConfig{};

  // Construction runs these as the base's, whatever the class being built.
  ChannelMappingInit();
  CSystemConfigurator::SmbChannelInit();

  dummySmb_ = new CSMBusControllerDummy(NameAppend(child, "DummySmb"), this);
  TracePoint(kTraceSmbDone);
  powerSupply_ = nullptr;
  TracePoint(kTraceLpdpDone);

  // The discovery may leave this null, so each later use in this file checks it first.
  powerSupply_ = PowerDiscoverSMB("PowerSupplyDrv", this);

  gpio_ = sGPIOConfig{};
  CSystemConfigurator::GeneralGpioInit();

  if (powerSupply_ != nullptr) {
    // The supply's task has to be ready before the rails are requested. One platform is left out
    // and keeps its rails as they are at this point.
    powerSupply_->WaitTaskReady();
    if (vrm::CEnvironment::instance->PlatformId() != kBoardWithoutRailsAtStart) {
      powerSupply_->TurnOnAllRail();
    }
  }

  enrikCtrlEnabled_ = 0;
  ResetParams();

  // This comes after the rails have been turned on and the parameters reset. It needs both the
  // creation argument and a manager; the destructor's restore depends on the manager alone.
  if (restoreTunablesAtStart_ != 0 && tunableManager_ != nullptr) {
    tunableManager_->RestoreTunables(0);
    tunableManager_->RestoreTunables(1);
  }

  AlgoMisc::CreateInstance();
  streamIdRotation_ = 0;
  std::fill(std::begin(dsIdClrRegBase_), std::end(dsIdClrRegBase_), 0);
  optimizationEnable_ = 0;
}

// Teardown order matters: the tunables are written while their manager still exists, the GPIO
// teardown runs before the power supply and the bus controllers are deleted, and `instance` is
// cleared only after the children are gone, so that code running in their destructors can still
// reach the configurator.
CSystemConfigurator::~CSystemConfigurator() {
  if (powerSupply_ != nullptr) {
    powerSupply_->WaitHWReady();
  }
  delete[] vcList;
  vcList = nullptr;
  // The channel and group lists are static and outlive the object, so the counts go to 0 with the
  // pointers; loops and range checks against them then never touch a freed table.
  totVCs = 0;
  delete[] multiChannelList;
  multiChannelList = nullptr;
  totMultiChannels = 0;
  if (tunableManager_ != nullptr) {
    tunableManager_->RestoreTunables(0);
    tunableManager_->RestoreTunables(1);
  }
  for (sTimerSlot& slot : timer_) {
    delete slot.timer;
    slot = {.timer = nullptr, .free = 0};
  }
  GeneralGpioDeinit();
  delete powerSupply_;
  powerSupply_ = nullptr;
  delete lpdp_;
  lpdp_ = nullptr;
  for (CSMBusController*& smb : smb_) {
    delete smb;
    smb = nullptr;
  }
  delete dummySmb_;
  dummySmb_ = nullptr;
  delete tunableManager_;
  tunableManager_ = nullptr;
  delete configDrv_;
  configDrv_ = nullptr;
  delete memDump_;
  memDump_ = nullptr;
  delete AlgoMisc::mpInstance;
  AlgoMisc::mpInstance = nullptr;
  streamIdRotation_ = 0;
  instance = nullptr;
  std::fill(std::begin(dsIdClrRegBase_), std::end(dsIdClrRegBase_), 0);
}

// Covers the clock, bandwidth and statistics state only. The optimization flag, the stream-id
// rotation and the control-enabled flag are not reset here, so the constructor sets them itself.
void CSystemConfigurator::ResetParams() {
  defaultClock_ = 0;
  defaultClockMHz_ = 0;
  lastClockSent_ = 0;
  lastDitherSent_ = 0;
  freqDitherMode_ = 0;
  totalBandWidth_ = 0;
  lastReadBW_ = 0;
  lastWriteBW_ = 0;
  statsMaster_ = -1;
  irRgb_ = 0;
  portraitMode_ = 0;
  statsMasterMode_ = 0;
  msbeInitialised_ = 0;
}

int CSystemConfigurator::CheckSkipDeviceDiscovery() {
  return powerSupply_ != nullptr ? (powerSupply_->SkipDeviceDiscovery() ? 1 : 0) : 0;
}

// True means that the property belongs to the configurator, not that the value had an effect: a
// dither request may be dropped and still give true.
bool CSystemConfigurator::PropertySet(uint32_t property, uint32_t value) {
  constexpr uint32_t kEventDmaBits = 0xF0000;
  constexpr uint32_t kSelectorBits = 0x3F;
  constexpr uint32_t kDitherLowestMHz = 300;  // exclusive
  constexpr uint32_t kDitherHighestMHz = 532;
  switch (property) {
    case kPropertyEventDmaPath:
      // Any one of bits 16 to 19 selects the path. For example, 0x10005 turns the event-DMA path
      // on and sets the tunable mode selector to 5.
      sysConfig_.eventDmaPath = (value & kEventDmaBits) != 0 ? 1 : 0;
      sysConfig_.tunableModeSelector = value & kSelectorBits;
      return true;
    case kPropertyStaticTunablesCheck:
      StaticTunablesCheck();
      return true;
    case kPropertyDefaultClock:
      // For example, 0x21502 splits into clock 2 (kISPClock533MHz) and 0x215 = 533 MHz.
      DefaultISPClkControlSet(static_cast<eISPClock>(value & 0xFF), value >> 8);
      return true;
    case kPropertyStatsMaster:
      StatsMasterSet(static_cast<int32_t>(value));
      return true;
    case kPropertyIrRgb:
      IrRgbModeSet(value);
      return true;
    case kPropertyFreqDither:
      // Dithering is changed only for a new mode and a default clock from 301 to 532 MHz, so the
      // nominal 300 and 533 MHz clocks both fall outside. While the default clock is still 0 after
      // ResetParams, requests are dropped as well.
      if (value != freqDitherMode_ && defaultClockMHz_ > kDitherLowestMHz &&
          defaultClockMHz_ <= kDitherHighestMHz) {
        FreqDitherModeSet(static_cast<uint16_t>(value & 0xFFFF));
        // Sets the same default clock again, with clock and MHz unchanged, after the new mode has
        // been stored, so that the call runs with that mode in place.
        DefaultISPClkControlSet(static_cast<eISPClock>(defaultClock_), defaultClockMHz_);
      }
      return true;
    case kPropertyOptimization:
      OptimizationEnableSet(value != 0);
      return true;
    default:
      return false;
  }
}

bool CSystemConfigurator::PropertyGet(uint32_t property, uint32_t* value) const {
  // The optimization flag is the one property that can be read back; for any other number `value`
  // is left unwritten.
  if (property != kPropertyOptimization) {
    return false;
  }
  *value = optimizationEnable_;
  return true;
}

CISPTimer* CSystemConfigurator::ISPTimerGet() {
  for (sTimerSlot& slot : timer_) {
    if (slot.timer != nullptr && slot.free != 0) {
      // The flag is tested and cleared without a lock, so two tasks must not take timers at the
      // same moment. The caller holds the timer until ISPTimerReturn but does not own it: the
      // destructor deletes it.
      slot.free = 0;
      return slot.timer;
    }
  }
  VRM_ERROR("ISPTimerGet: NULL\n");
  return nullptr;
}

void CSystemConfigurator::ISPTimerReturn(CISPTimer* timer) {
  for (sTimerSlot& slot : timer_) {
    // The null test is needed because an empty slot also holds null, and returning a null timer
    // would otherwise mark such slots as free.
    if (timer != nullptr && slot.timer == timer) {
      slot.free = 1;
    }
  }
}

uint64_t CSystemConfigurator::SpecialFn(uint64_t op, uint64_t a, uint64_t b, uint64_t) {
  switch (op) {
    case kSetAux:
      vrm::CLogger::Print("vcList[%d].connectivity.AUX = %d\n", static_cast<int>(a),
                          static_cast<int>(b));
      // The channel comes from the host: the tables hold six, four or no records.
      if (a < totVCs) {
        vcList[a].connectivity.AUX = static_cast<int32_t>(b);
      }
      break;
    case kGpioSetOp:
      GpioSet(static_cast<uint32_t>(a), b != 0);
      break;
    case kGpioReadOp:
      vrm::CLogger::Print("gpio(%d) = %d\n", static_cast<int>(a),
                          GpioRead(static_cast<uint32_t>(a)));
      break;
    case kGpioDump:
      if (a == kGpioInfoCode) {
        GpioInfo();
      } else if (a == kGpioListCode) {
        // Prints the level of each row in the board's map by way of GpioRead, which gives 0 or 1.
        for (uint32_t row = 0; row < gpio_.rowCount; ++row) {
          vrm::CLogger::Print("gpio(%02d) = %d\n", static_cast<int>(row), GpioRead(row));
        }
      }
      break;
    default:
      break;
  }
  return 0;
}

void CSystemConfigurator::Info() const {
  CObject::Info();
  InfoPrint("statsMS=%d,IR-RGB=%d,rBWR=%d,wBWR=%d MBs,ENRIKCtrlEn=%d\n", statsMaster_,
            static_cast<int>(irRgb_), static_cast<int>(lastReadBW_), static_cast<int>(lastWriteBW_),
            enrikCtrlEnabled_);
  // With no channels the count is 0 and the list is not touched; the same holds for the groups
  // below.
  for (uint64_t ch = 0; ch < totVCs; ++ch) {
    const connectivity& c = vcList[ch].connectivity;
    InfoPrint(
        "   VC (%d) %-12sI2C(sensor %2d focus %2d strobeA %2d strobeB %2d), MultiC %2d, SIF %2d, "
        "MIPI %2d\n",
        static_cast<int>(vcList[ch].VC), c.name, c.sensorI2C, c.focusI2C, c.strobeAI2C,
        c.strobeBI2C, vcList[ch].MultiC, c.SIF, c.MIPI);
  }
  for (uint64_t g = 0; g < totMultiChannels; ++g) {
    const sMultiChannel& group = multiChannelList[g];
    char line[256];
    // The group is assembled in a local buffer so that its members, whose number varies, go out in
    // a single InfoPrint call. An overlong line loses its end, the closing bracket and newline
    // included.
    CLineBuilder builder(line, sizeof line);
    builder.Append("MultiC (#%zu): tot %zu, Master %d Master3A %d ( ", static_cast<size_t>(g),
                   static_cast<size_t>(group.memberCount), group.master, group.master3A);
    // The second bound keeps the read inside the member array even if memberCount is larger than
    // kMembers.
    for (uint64_t m = 0; m < group.memberCount && m < sMultiChannel::kMembers; ++m) {
      builder.Append("%d, ", group.member[m]);
    }
    builder.Append(")\n");
    InfoPrint("   %s", line);
  }
}

}  // namespace irisk
