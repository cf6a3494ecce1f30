// The IMX503 driver: probe and power, construction, the module and its defect list, modes and
// start-up, link training, streaming, the readout window with its quiet time, flash, test
// patterns, lens shading, phase-detection geometry and the override commands.

#include "irisk/drivers/sensors/CImageSensorIMX503.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/abi/sensor_imx343.h"
#include "irisk/abi/sensor_imx403.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/nvm/CNVMParserDualCamera.h"
#include "irisk/drivers/sensors/CImageSensorIMX503Tables.h"
#include "irisk/drivers/sensors/CNvmBitReader.h"
#include "irisk/drivers/sensors/CStaticDefectTable.h"
#include "irisk/drivers/sensors/lpdp_link.h"
#include "irisk/drivers/sensors/sensor_power.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "irisk/records/pdaf/sensor_unit.h"
#include "irisk/records/pdaf_geometry.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/mmu/CMMU.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;
constexpr uint32_t kIntegrationLines = 0xFFFFE;
constexpr uint32_t kExposureMask = 0xFFFFC;
constexpr int kProbeSettleTicks = 100;
constexpr uint16_t kLinkProbe = 0x0510;
constexpr uint16_t kSensorFlag = 0xD60E;
constexpr uint32_t kBaseClockLow = 1056000000;
constexpr uint32_t kBaseClockHigh = 1600000000;
constexpr uint32_t kRecordBytes = 12;  // an override record: register, value, a word not read

const sSensorModuleDeviceData* ModuleRecord(uint64_t address) {
  return address != 0 ? base::ToPointer<const sSensorModuleDeviceData>(address) : nullptr;
}

/// Host memory wired for the time of a read, where the firmware maps it.
class CWiredRange {
 public:
  CWiredRange(const void* start, uint64_t bytes) : start_(start), bytes_(bytes) {
    vrm::CMMU* mmu = vrm::CMMU::instance;
    wired_ = mmu == nullptr || !mmu->IsWiringEnabled() ||
             mmu->WireShared(start_, bytes_, 0, 0, false) == 0;
    unwire_ = wired_ && mmu != nullptr && mmu->IsWiringEnabled();
  }
  ~CWiredRange() {
    if (unwire_) {
      vrm::CMMU::instance->UnwireShared(start_, bytes_, 0, 0);
    }
  }
  CWiredRange(const CWiredRange&) = delete;
  CWiredRange& operator=(const CWiredRange&) = delete;
  bool Wired() const { return wired_; }

 private:
  const void* start_;
  uint64_t bytes_;
  bool wired_ = false;
  bool unwire_ = false;
};

}  // namespace

// Probe and power.

CImageSensor* CImageSensorIMX503::IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* owner, uint64_t moduleRecord, uint8_t,
                                             uint32_t channel) {
  if (bus == nullptr) {
    return nullptr;
  }
  sPowerRailInfo rails;
  if (SensorRailsGet(channel, &rails)) {
    PowerOnSequence(&rails);
  }
  vrm::os::TaskDelay(kProbeSettleTicks);
  const uint8_t reg[2] = {0x00, 0x00};
  uint8_t id[2] = {};
  if (bus->Read(imx403::kBusAddress, reg, sizeof reg, id, sizeof id, kTimeout) != 0) {
    bus->CounterAdd(static_cast<uint32_t>(-1));
    PowerOffSequence(&rails);
    return nullptr;
  }
  vrm::CLogger::Print("IMX503::%s : SensorID(at 0000): %02x%02x  LINE:%d\n", "IsAttached", id[0],
                      id[1], 762);
  bool found = false;
  if (id[0] == 0x05 && id[1] == 0x03) {
    found = NVMDataAccessible(imx403::kBusAddress, bus) != 0;
  } else if (id[0] == 0 && id[1] == 0) {
    // A sensor that reads 00 00 until its link block answers.
    const uint8_t probe[2] = {kLinkProbe >> 8, kLinkProbe & 0xFF};
    uint8_t answer = 0;
    found = bus->Write(imx403::kBusAddress, kLinkProbe, uint8_t{1}, kTimeout) == 0 &&
            bus->Read(imx403::kBusAddress, probe, sizeof probe, &answer, 1, kTimeout) == 0 &&
            answer == 1 && NVMDataAccessible(imx403::kBusAddress, bus) != 0;
    if (found) {
      bus->Write(imx403::kBusAddress, kLinkProbe, uint8_t{0}, kTimeout);
    }
  }
  if (!found) {
    return nullptr;  // rails left on
  }
  auto* sensor = new CImageSensorIMX503(name, owner, bus, ModuleRecord(moduleRecord));
  vrm::CLogger::Print("IMX503::%s OK %p LINE:%d\n", "IsAttached", static_cast<void*>(sensor), 797);
  sensor->CameraChannelSet(channel);
  sensor->PowerRailUpdate(&rails);
  return sensor;
}

void CImageSensorIMX503::PowerOnSequence(const sPowerRailInfo* rails) {
  for (int entry : {3, 2, 0, 1}) {
    SensorRailSet(*rails, entry, true);
  }
  ISP_delay(0, 2);
  SensorRailSet(*rails, kRailEntryClock, true);
  SensorRailSet(*rails, kRailEntryShutdown, true);
  ISP_delay(0, 2);
}

// Construction.

CImageSensorIMX503::CImageSensorIMX503(const char* name, vrm::CObject* parent,
                                       CSMBusController* bus,
                                       const sSensorModuleDeviceData* moduleData)
    : CImageSensorIMX403(name, parent, bus, moduleData) {
  modeTable = imx503_tables::_IMX503_Configs;
  readoutPositions = imx503_tables::kReadoutPositions;
  configCount = kModes;
  maxIntegrationLines = kIntegrationLines;
  exposureMask = kExposureMask;
  testPatternCount = kTestPatterns;
  syncDelay = 0;
  delete[] static_cast<uint8_t*>(nvmData);
  nvmSize = kNvmBytes;
  auto* image = new uint8_t[nvmSize]{};
  if (moduleData != nullptr && moduleData->present != 0) {
    std::memcpy(image, moduleData->bytes, std::min(nvmSize, moduleData->length));
  }
  nvmData = image;
  streamInfo[kSensorDataImage].enabled = 1;
  streamInfo[kSensorDataEmbedded].dataType = kThumbnailBDataType;
  pdafDescriptor = PDAF::SensorDescr::Get(PDAF::kSensorUX_IMX503_1x1HVD);
  // Split phase detection: off, the full array as its window.
  splitConfig.sensorFlag = 1;
  splitConfig.x1 = 4223;
  splitConfig.y1 = 3175;
  splitConfig.scale = 0x0202;
  splitConfig.capacity = GetSplitPDSize(3, false);
  vrm::CLogger::Print("%s splitPD cap %d\n", Name(), static_cast<int>(splitConfig.capacity));
  splitConfig.capable = 1;
  splitConfig.supported = 0;
}

CImageSensorIMX503::~CImageSensorIMX503() { delete[] overrides; }

// Tables.

const uint16_t* CImageSensorIMX503::FrequencyArray() const {
  return agileFreqIndex == 1 ? _IMX503_Narvo_Freq2 : _IMX503_Narvo_Freq;
}

uint32_t CImageSensorIMX503::FineIntegrationGet(uint32_t mode) const {
  return mode < kModes ? imx503_tables::kFineIntegration[mode] : 0;
}

int CImageSensorIMX503::IsSifrOnGet(uint32_t mode) {
  switch (mode) {
    case 1:
    case 5:
    case 12:
    case 13:
    case 15:
    case 17:
    case 18:
      return 1;
    default:
      return 0;
  }
}

uint32_t CImageSensorIMX503::FrameSizeQuery(uint32_t rows, bool roundUp) {
  return roundUp ? (rows + 3) & ~3u : rows & kExposureMask;
}

// The module.

int CImageSensorIMX503::ModuleInfoGet() {
  IdentityAndMemoryRead();
  // The module's memory is a sectioned image, completed by the host's system configuration of
  // boot argument 17; no other calibration parser reads it.
  constexpr uint32_t kBootArgSysCfg = 17;
  if (dualCameraParser == nullptr) {
    DualCameraParserTry();
    if (dualCameraParser != nullptr && sysCfgBlock == nullptr &&
        ParserSysCfgFromBootArg(kBootArgSysCfg) != 0) {
      VRM_ERROR("%s: %s: SysCfg parse from bootArg failed", Name(), "ModuleInfoGet");
    }
  }
  if (NewLayoutImage()) {
    newLayout = 1;
    ModuleInfoGet_New();
    if (dualCameraParser != nullptr) {
      moduleInfo->buildConfig =
          static_cast<uint16_t>((dualCameraParser->GetBuildInfoCameraBuild() & 0xFF) << 8 |
                                (dualCameraParser->GetBuildInfoConfigNumber() & 0xFF));
    }
  } else {
    newLayout = 0;
  }
  LoadDefectTable(0, 0, 8, 36);
  const connectivity* board =
      CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(CameraChannelGet()));
  if (board != nullptr) {
    outputLevel = static_cast<uint16_t>(board->hsOutputLevel);
  }
  if (pdafUnit == nullptr) {
    pdafUnit = new (std::nothrow) PDAF::SensorUnit{};
  }
  // The focus-pixel tables and the shading version are the sectioned image's.
  PdafUnitDecode();
  if (dualCameraParser != nullptr) {
    uint8_t revision = moduleInfo->lscVersion;
    dualCameraParser->GetLSCRevision(&revision);
    moduleInfo->lscVersion = revision & 0x1F;
  }
  return 0;
}

namespace {

/// A defect group of the memory: its count byte, its entries' width and its pixel pattern.
enum class ePattern { kColumnOfFour, kPairTwo, kPairFour, kPairSix, kSingle };
struct sDefectGroup {
  uint16_t count;  // from byte 5313 on; group 6's is a 16-bit count
  uint8_t bits;
  ePattern pattern;
  bool wideCount;
};
constexpr sDefectGroup kDefectGroups[] = {
    {5313, 25, ePattern::kColumnOfFour, false}, {5314, 27, ePattern::kPairTwo, false},
    {5315, 27, ePattern::kPairFour, false},     {5316, 26, ePattern::kPairSix, false},
    {5317, 25, ePattern::kSingle, false},       {5318, 25, ePattern::kSingle, true},
    {5320, 25, ePattern::kSingle, false},       {5321, 25, ePattern::kSingle, false},
    {5322, 25, ePattern::kSingle, false},
};

}  // namespace

void CImageSensorIMX503::LoadDefectTable(uint16_t base, uint16_t, uint16_t columnOffset,
                                         uint16_t rowOffset) {
  delete defectList;
  defectList = new CDefectPixelList(kDefectsMax);
  const auto byte = [this, base](uint32_t n) { return ImageByte(uint32_t{base} + n); };
  const uint32_t data = base + (byte(5312) * 25u + 7) / 8 + 5323;
  const uint8_t* image = static_cast<const uint8_t*>(nvmData);
  // The counts come from the memory: the reader stops at the image's end.
  CNvmBitReader reader(image, image != nullptr ? nvmSize : 0);
  bool started = false;
  for (const sDefectGroup& group : kDefectGroups) {
    uint32_t count = byte(group.count);
    if (group.wideCount) {
      count = count << 8 | byte(group.count + 1u);
    }
    if (count == 0) {
      continue;
    }
    if (!started) {
      reader.Seek(data, 7);
      started = true;
    } else {
      reader.AlignToByte();
    }
    for (uint32_t entry = 0; entry < count && !defectList->Full(); ++entry) {
      uint32_t n = 0;
      if (!reader.Read(group.bits, n)) {
        break;
      }
      const auto r = static_cast<int16_t>((n & 0xFFF) - rowOffset);
      const auto c = static_cast<int16_t>(((n >> 12) & 0x1FFF) - columnOffset);
      defectList->Add(r, c);
      switch (group.pattern) {
        case ePattern::kColumnOfFour:
          for (int16_t dy = 1; dy < 4; ++dy) {
            defectList->Add(r + dy, c);
          }
          break;
        case ePattern::kPairTwo:
        case ePattern::kPairFour: {
          const int16_t d = group.pattern == ePattern::kPairTwo ? 2 : 4;
          static constexpr int kRows[4] = {0, 1, 1, 1};
          static constexpr int kColumns[4] = {1, 1, 0, -1};
          const uint32_t s = n & 3;
          defectList->Add(r + kRows[s] * d, c + kColumns[s] * d);
          break;
        }
        case ePattern::kPairSix:
          if ((n & 1) != 0) {
            defectList->Add(r, c + 6);
          } else {
            defectList->Add(r + 6, c);
          }
          break;
        case ePattern::kSingle:
          break;
      }
    }
  }
  HermitDefectsAdd(columnOffset, rowOffset);
  defectList->Sort();
  delete defectTable;
  defectTable = new CStaticDefectTable(std::max<uint32_t>(defectList->Count(), 1));
}

void CImageSensorIMX503::HermitDefectsAdd(uint16_t columnOffset, uint16_t rowOffset) {
  // The dual-camera parser's hermit lists, under D50 light and in the dark: each copied into a
  // 25-byte buffer whose entries of 25 bits start at bit 5 of its first byte, so that a list
  // holds at most 7 of them.
  if (dualCameraParser == nullptr) {
    return;
  }
  constexpr uint32_t kHermitBytes = 25;
  constexpr uint8_t kFirstBit = 5;
  constexpr uint32_t kEntryBits = 25;
  for (int list = 0; list < 2; ++list) {
    uint8_t buffer[kHermitBytes] = {};
    uint32_t count = 0;
    if (list == 0) {
      count = dualCameraParser->GetD50HermitDefectCount();
      dualCameraParser->GetD50HermitDefecList(buffer);
    } else {
      count = dualCameraParser->GetDarkHermitDefectCount();
      dualCameraParser->GetDarkHermitDefecList(buffer);
    }
    CNvmBitReader reader(buffer, sizeof(buffer));
    reader.Seek(0, kFirstBit);
    for (uint32_t entry = 0; entry < count && !defectList->Full(); ++entry) {
      uint32_t n = 0;
      if (!reader.Read(kEntryBits, n)) {
        break;
      }
      const int r = static_cast<int>(n & 0xFFF) - rowOffset;
      const int c = static_cast<int>(n >> 12 & 0x1FFF) - columnOffset;
      defectList->Add(r, c);
    }
  }
}

// Modes.

int CImageSensorIMX503::ConfigUpdate(uint32_t mode) {
  const sCImageSensorConfig* record = ConfigGet(mode);
  if (record == nullptr) {
    return 1;
  }
  currentConfig = static_cast<int16_t>(mode);
  lineLength = record->lineLength;
  frameLength = record->frameLength;
  timingClock = record->pixelRate;
  pixelRate = record->pixelRate;
  lineTime = static_cast<float>(static_cast<double>(lineLength) * 1000000.0 /
                                static_cast<double>(timingClock));
  CurrAgileFreqArraySet(mode == 7 ? 1 : 0, nullptr, 0);
  const uint32_t dividerA = record->clockConfig & 0xFF;
  const uint32_t dividerB = record->clockConfig >> 8 & 0xFF;
  const uint32_t source = record->clockConfig >> 24 & 0xFF;
  const uint32_t clockBase = source == 1 || source == 2 ? kBaseClockLow : kBaseClockHigh;
  flashClock = base::DivideOrZero(base::DivideOrZero(clockBase, dividerB), dividerA);
  lastGainCode = kNoGainCode;
  lastSecondGainCode = kNoSecondGainCode;
  lastWindowStart = kNoWindow;
  lastWindowEnd = kNoWindow;
  sifrSkipRatio = static_cast<uint32_t>(IsSifrOnGet(mode));
  sifrEnabled = static_cast<uint8_t>(sifrSkipRatio);
  StreamInfoSet(mode);
  if (!WithoutSplitPD(mode)) {
    SplitPDLineLenSet(static_cast<uint16_t>(mode));
    vrm::CLogger::Print("%s ConfigUpdate %zu SPD %d x %d, %d\n", Name(), size_t{mode},
                        int{record->width}, int{record->height},
                        static_cast<int>(streamInfo[kSensorDataSplitPD].bytes));
  }
  return 0;
}

int CImageSensorIMX503::ConfigSet(uint32_t mode) {
  const sCImageSensorConfig* record = ConfigGet(mode);
  if (record == nullptr) {
    return 1;
  }
  ConfigUpdate(mode);
  InitSettingsSet(record->settingsIndex);
  ReadOutSizeSet(false, 0, 0, 0, 0, 0, false);
  OutputSizeSet(record->width, record->height);
  SifrSkipRatioSet(sifrSkipRatio);
  FlashHiPeriod1Line();
  MultiDeviceSyncConfig();
  return 0;
}

uint32_t CImageSensorIMX503::MultiDeviceSyncConfig() {
  constexpr uint16_t kOutputOff = 0x7F26;
  constexpr uint16_t kOutputDrive = 0x7F25;
  const auto mode = static_cast<uint32_t>(syncMode);
  if (mode == 1) {
    Queue(imx403::kSyncMode, 1, 2);
    Queue(imx403::kSyncSlave, 1, 1);
    Queue(imx403::kSyncDelay, 3, syncDelay & 0xFFFFFF);
    Queue(kOutputOff, 1, 0);
    Queue(kOutputDrive, 1, 7);
  } else if (mode == 2 || mode == 3) {
    Queue(imx403::kSyncMode, 1, 3);
    Queue(imx403::kSyncSlave, 1, 0);
    Queue(imx403::kSyncDelay, 3, 0);
    Queue(kOutputOff, 1, 1);
  } else {
    Queue(imx403::kSyncMode, 1, 0);
    Queue(imx403::kSyncSlave, 1, 0);
    Queue(imx403::kSyncDelay, 3, 0);
    Queue(kOutputOff, 1, 1);
    Queue(kOutputDrive, 1, 7);
  }
  return Trigger(false, kI2CUpdateNone);
}

int CImageSensorIMX503::InitSettingsSet(uint32_t registerListIndex) {
  using namespace imx503_tables;
  Reset();
  linkLanes = 2;
  RegisterListSend(kStartFirst.list, kStartFirst.count);
  RegisterListSend(kStartSecond.list, kStartSecond.count);
  RegOneByteUpdate(imx343::kSoftwareReset, 4, kTimeout);
  RegOneByteUpdate(kSensorFlag, 1, kTimeout);
  const bool ty = chipVariant != 0;
  const sCfgRegSetting* table = ty ? _sSensorRegCfgIMX503_TY_Ptrs : _sSensorRegCfgIMX503_TN_Ptrs;
  const uint32_t version = ty ? _TY_VERSION : _TN_VERSION;
  pCfgRegSettings = table;
  vrm::CLogger::Print(ty ? "IMX%x TY Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n"
                         : "IMX%x TN Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n",
                      static_cast<unsigned>(kSensorId), unsigned{moduleInfo->buildConfig},
                      version >> 16 & 0xFF, version >> 8 & 0xFF, version & 0xFF,
                      static_cast<int>(registerListIndex));
  const sCfgRegSetting& common = table[kCommonEntry];
  RegisterListSend(common.list, common.count & 0xFFFF);
  if (registerListIndex < kListEntries) {
    const sCfgRegSetting& list = table[registerListIndex];
    RegisterListSend(list.list, list.count & 0xFFFF);
  }
  SplitPDEnable(false);
  std::fill(std::begin(lastWindow), std::end(lastWindow), 0);
  const sCImageSensorConfig* row = ConfigGet(registerListIndex);
  if (row != nullptr) {
    const uint32_t sifr = IsSifrOnGet(registerListIndex) != 0 ? 1 : 0;
    streamInfo[kSensorDataSplitPD].bytes = SplitPDCfgUpdate(
        registerListIndex, 0, 0, row->width, static_cast<uint16_t>(row->height >> sifr));
  }
  RegOneByteUpdate(imx403::kLinkLanesA, linkLanes, kTimeout);
  RegOneByteUpdate(imx403::kLinkLanesB, linkLanes, kTimeout);
  if (CPowerSupply* supply = CPowerSupply::instance; supply != nullptr) {
    const int binned = row != nullptr && (row->binH != 0 || row->binV != 0) ? 1 : 0;
    supply->MiscOutputSet(kOutputSecondAnalog, 0.0f, binned, 0);
  }
  const uint8_t control = linkControl == kNotSet ? 1 : linkControl;
  RegOneWordUpdate(imx403::kLinkControl, static_cast<uint16_t>(control * 0x0101), kTimeout);
  const uint8_t enable = overrideEnable == kNotSet ? 1 : overrideEnable;
  RegOneByteUpdate(imx403::kLinkOverride, enable, kTimeout);
  if (enable != 0) {
    // The first array's entry whatever the current array.
    uint32_t code = overrideCode;
    if (code == 0 && mipiFreqIndex < kFrequencies) {
      code = _IMX503_Narvo_Freq[mipiFreqIndex];
    }
    if (code != 0) {
      RegOneWordUpdate(imx403::kLinkRate, static_cast<uint16_t>(code), kTimeout);
    }
  }
  if (row != nullptr) {
    RegOneWordUpdate(imx403::kFrameLengthLow, static_cast<uint16_t>(row->frameLength & 0xFFFE),
                     kTimeout);
  }
  uint8_t offset[3] = {};
  if (ReadBytes(imx403::kSifrBaseOffset, offset, sizeof offset) == 0) {
    sifrReadoutOffset = uint32_t{offset[0]} << 16 | uint32_t{offset[1]} << 8 | offset[2];
  }
  SetHSOutputReg(outputLevel);
  if (overrides != nullptr && overrideCount != 0) {
    sendSensorConfig(overrideCount, overrides);
  }
  return 0;
}

// Link training.

int CImageSensorIMX503::FullLinkTraining() {
  const sCImageSensorConfig* record = CurrentModeGet();
  const uint32_t lanes = record != nullptr ? record->lanes : 4;
  const uint8_t laneCode = lanes < 4 ? static_cast<uint8_t>(0x80 + lanes + 1) : uint8_t{0x80};
  const connectivity* board =
      CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(CameraChannelGet()));
  const uint32_t swap = board != nullptr ? board->polaritySwapMask : 0;
  if (swap != 0) {
    vrm::CLogger::Print("%s: Swap Pol: 0x%x,  Line: %d\n", "FullLinkTraining", swap, 2485);
    RegOneByteUpdate(imx403::kPolaritySwap, static_cast<uint8_t>(swap), kTimeout);
  }
  RegOneByteUpdate(imx403::kLaneSetting, laneCode, kTimeout);
  SetHSOutputReg(outputLevel);
  sendInit(linkTrainingCount, linkTrainingList);
  vrm::os::TaskDelay(2);
  CLpdpAux aux(*this, kLpdpAuxBridge05E0);
  uint8_t status[kDpcdLaneStatusBytes] = {};
  if (!aux.LaneStatusWait(kLaneStatusPolls, kLaneZeroLocked, status)) {
    VRM_ERROR("LPDP full link training had failed: 0x%02x\n", status[0]);
    return 1;  // the lanes never locked: no link
  }
  uint8_t result[4] = {};
  ReadBytes(imx403::kTrainingResult, result, sizeof result);
  if (result[0] == 0x4D && result[2] == 0 && result[3] == 0) {
    vrm::CLogger::Print("LPDP full link training passed!: 0x%02x%02x  0x%02X\n", 0, 0, 0x4D);
    return 0;
  }
  vrm::CLogger::Print("LPDP full link training error: 0x%02x%02x  0x%02X\n", result[2], result[3],
                      result[0]);
  return 1;
}

// Streaming.

int CImageSensorIMX503::StreamingStart(uint32_t frameLines, uint32_t exposure, uint32_t gain) {
  vrm::CLogger::Print("IMX503: %s: exp: 0x%x\n", "StreamingStart", exposure);
  ExposureWithTotalVUpdate(frameLines, exposure);
  uBTColorEntry16 entry{};
  entry.channel.r = static_cast<uint16_t>(gain);
  AnalogGainUpdate(entry);
  return StreamingStart();
}

int CImageSensorIMX503::StreamingStop() {
  if (splitOn != 0) {
    SplitPDEnable(false);
  }
  return CImageSensorIMX403::StreamingStop();
}

// Readout window and quiet time.

void CImageSensorIMX503::ReadOutSizeSet(bool window, uint16_t, uint16_t, uint16_t firstRow,
                                        uint16_t lastRow, uint16_t outputRows, bool flag) {
  const sCImageSensorConfig* record = CurrentModeGet();
  if (record == nullptr) {
    return;
  }
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t rows = 0;
  uint16_t burstRegister = 0;
  uint32_t burstBytes = 0;
  if (window) {
    if (record->binH != 0 || record->binV != 0) {
      return;
    }
    start = firstRow & 0xFFF0u;
    end = ((lastRow + 8u) & 0x1FFF0u) | 7u;
    rows = outputRows;
    burstRegister = imx403::kWindowStart;
    burstBytes = 4;
  } else {
    const uint32_t mode = CurrentMode();
    const uint32_t sifr = IsSifrOnGet(mode) != 0 ? 1 : 0;
    const uint32_t m = record->binV != 0 ? record->height * 2u : uint32_t{record->height} >> sifr;
    const uint32_t o = record->yOffset;
    start = o & 0xFFF0u;
    end = mode == 19 ? o + m - 1 : ((m + o + 7u) & 0x7FFF0u) | 7u;
    const uint32_t crop = record->binV != 0 ? (o & 0x0Fu) >> 1 : o & 0x0Fu;
    rows = record->binV != 0 ? record->height : m;
    Queue(imx403::kCropRows, 2, crop);
    readoutHeight = end - start + 1;
    burstRegister = imx403::kYStart;
    burstBytes = 8;
    EventLog(kEvtI2CWrite, imx403::kYStart, start << 16 | end);
  }
  if (start == lastWindowStart && end == lastWindowEnd) {
    return;
  }
  Queue(imx403::kOutputHeight, 2, rows & 0xFFFF);
  uint8_t* burst = readoutWindowBurst;
  burst[0] = static_cast<uint8_t>(burstRegister >> 8);
  burst[1] = static_cast<uint8_t>(burstRegister);
  for (uint32_t i = 0; i < burstBytes; i += 4) {
    burst[2 + i] = static_cast<uint8_t>(start >> 8);
    burst[3 + i] = static_cast<uint8_t>(start);
    burst[4 + i] = static_cast<uint8_t>(end >> 8);
    burst[5 + i] = static_cast<uint8_t>(end);
  }
  if (CSMBusController* bus = Bus(); bus != nullptr) {
    bus->EnqueueWrite(deviceAddress, burst, 2, burst + 2, burstBytes, kTimeout);
  }
  const uint32_t sent = Trigger(true, kI2CUpdateNone);
  windowReadoutHeight = end - start + 1;
  ComputeQuietTime(windowReadoutHeight, flag);
  Trigger(true, kI2CUpdateNone);
  EventLog(kEvtI2CWrite, imx403::kWindowStart, start << 16 | end);
  // A refused batch never reached the sensor: the same window must be written next time.
  if (sent == 0) {
    lastWindowStart = static_cast<uint16_t>(start);
    lastWindowEnd = static_cast<uint16_t>(end);
  }
}

void CImageSensorIMX503::BurstQueue(uint8_t* burst, uint16_t reg, const uint32_t (&values)[2]) {
  burst[0] = static_cast<uint8_t>(reg >> 8);
  burst[1] = static_cast<uint8_t>(reg);
  uint8_t* data = burst + 2;
  for (int i = 0; i < 2; ++i) {
    const uint32_t value = std::min<uint32_t>(values[i], 0xFFFFFF);
    uint8_t* field = data + 4 * i;
    field[0] = static_cast<uint8_t>(value >> 16);
    field[1] = static_cast<uint8_t>(value >> 8);
    field[2] = static_cast<uint8_t>(value);
  }
  data[3] = 0;
  for (uint32_t i = 0; i < 7; ++i) {
    EventLog(kEvtI2CWrite, reg + i, data[i]);
  }
  if (CSMBusController* bus = Bus(); bus != nullptr) {
    bus->EnqueueWrite(deviceAddress, burst, 2, data, 7, kTimeout);
  }
  Trigger(true, kI2CUpdateNone);
}

void CImageSensorIMX503::QuietTimeWrite(uint32_t rows) {
  // A window taller than the full readout has no difference left: signed, at least 0.
  const int64_t full = readoutHeight;
  const int64_t d = std::max<int64_t>(full - int64_t{rows}, 0);
  uint32_t support = 0;
  BinningModeSupportGet(CurrentMode(), &support);
  int64_t q1 = 0;
  int64_t base3 = 0;
  int64_t q2 = 4;
  double r = 0;
  if (support != 0) {
    q1 = 204;
    base3 = 176;
    if (full - int64_t{windowReadoutHeight} > 401) {
      q2 = d / 4;
    }
    r = (d / 2.0 + rows) / 2.0;
  } else {
    q1 = 212;
    base3 = 256;
    if (d > 401) {
      q2 = d / 2 + 8;
    }
    r = d / 2.0 + rows;
  }
  const auto field = [](int64_t value) {
    return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, 0xFFFFFF));
  };
  if (IsSifrOnGet(CurrentMode()) != 0 && sifrEnabled != 0) {
    const int64_t b = sifrReadoutOffset;
    BurstQueue(quietBurst[0], 0x03B9, {field(b + 4), field(b + q1)});
    BurstQueue(quietBurst[1], 0x03C9, {field(b + q2), field(b + 256 + rows + (d >> 1))});
  } else {
    BurstQueue(quietBurst[0], 0x03B1, {4, field(q1)});
    BurstQueue(quietBurst[1], 0x03C1,
               {field(q2), field(base3 + base::SaturatingCast<int64_t>(r + 0.5))});
  }
}

uint32_t CImageSensorIMX503::ComputeQuietTime(uint32_t rows, bool) {
  CSMBusController* bus = Bus();
  if (bus == nullptr || bus->IsDummy()) {
    return 0;
  }
  QuietTimeWrite(rows);
  return 0;
}

void CImageSensorIMX503::UpdateSifrQuietTime() { QuietTimeWrite(windowReadoutHeight); }

// Flash strobe.

int CImageSensorIMX503::FlashOutRequest(bool on) {
  constexpr uint16_t kFlashDelay = 0x0345;
  constexpr uint16_t kFlashWidth = 0x034C;
  constexpr uint16_t kFlashOut = 0x0340;
  if (on) {
    Queue(kFlashDelay, 3, 0);
    // The strobe drivers' setting is signed: a negative one is no width at all.
    const double width = frameLength * 1.2 * CStrobeDriver::strobe_hi_period_frames;
    Queue(kFlashWidth, 3, base::ClampedCast<uint32_t>(width, 0, 0xFFFFFF, 0));
  }
  Queue(imx403::kFlashEnable, 1, on ? 1 : 0);
  Queue(kFlashOut, 1, on ? 1 : 0);
  return static_cast<int>(Trigger(false, kI2CUpdateNone));
}

int CImageSensorIMX503::FlashOutPulseConfig(float delay, float width) {
  const float lines = width / lineTime;
  const uint32_t widthLines =
      lines < 4.0f ? 4u : base::ClampedCast<uint32_t>(lines, 0, 0xFFFFFF, 4) & ~3u;
  Queue(0x034D, 3, widthLines);
  const auto delayLines = base::SaturatingCast<int32_t>(delay / lineTime);
  if (int64_t{delayLines} >= int64_t{frameLength}) {
    VRM_ERROR("%s: Delay time too long %d > %d", Name(), delayLines, static_cast<int>(frameLength));
  }
  Queue(imx403::kFlashEnable, 1, 1);
  Queue(0x0345, 3, static_cast<uint32_t>(delayLines) & 0x3FFFFC);
  Queue(0x0340, 1, 1);
  return static_cast<int>(Trigger(false, kI2CUpdateNone));
}

// Test patterns.

int CImageSensorIMX503::TestPatternSet(uint32_t pattern, bool on) {
  constexpr uint32_t kOwnPatterns = 10;
  if (pattern < kOwnPatterns) {
    return CImageSensorIMX343::TestPatternSet(pattern, on);
  }
  if (!on) {
    RegOneWordUpdate(0x0628, 0, kTimeout);
    RegOneWordUpdate(0x063C, 0, kTimeout);
    RegOneByteUpdate(kSensorFlag, 1, kTimeout);
    RegOneWordUpdate(0x0664, 512, kTimeout);
    RegOneWordUpdate(0x0668, 512, kTimeout);
    return 0;
  }
  RegOneByteUpdate(kSensorFlag, 0, kTimeout);
  RegOneWordUpdate(0x0664, 1023, kTimeout);
  RegOneWordUpdate(0x0668, 1023, kTimeout);
  // The solid colours: the four values of one half, then of the other.
  const auto solid = [this](uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    for (uint16_t half : {uint16_t{0x062A}, uint16_t{0x063E}}) {
      RegOneWordUpdate(half, a, kTimeout);
      RegOneWordUpdate(half + 2, b, kTimeout);
      RegOneWordUpdate(half + 4, c, kTimeout);
      RegOneWordUpdate(half + 6, d, kTimeout);
      RegOneWordUpdate(half - 2, 1, kTimeout);
    }
  };
  switch (pattern) {
    case 10: {
      static constexpr uint16_t kList[] = {
          0x0628, 0x00, 0x0629, 0x01, 0x062A, 0x01, 0x062B, 0x20, 0x062C, 0x01,
          0x062D, 0x20, 0x062E, 0x01, 0x062F, 0x20, 0x0630, 0x01, 0x0631, 0x20,
          0x063C, 0x00, 0x063D, 0x01, 0x063E, 0x01, 0x063F, 0x00, 0x0640, 0x01,
          0x0641, 0x00, 0x0642, 0x01, 0x0643, 0x00, 0x0644, 0x01, 0x0645, 0x00,
      };
      sendSensorConfig(std::size(kList) / 2, kList);
      RegOneByteUpdate(kSensorFlag, 1, kTimeout);
      break;
    }
    case 11:
      RegOneWordUpdate(0x0628, 2, kTimeout);
      RegOneWordUpdate(0x063C, 2, kTimeout);
      break;
    case 12:
      solid(512, 512, 512, 512);
      break;
    case 13:
      solid(1023, 0, 0, 0);
      break;
    case 14:
      solid(0, 1023, 0, 1023);
      break;
    case 15:
      solid(0, 0, 1023, 0);
      break;
    case 16:
      RegOneWordUpdate(0x0628, 256, kTimeout);
      RegOneWordUpdate(0x063C, 256, kTimeout);
      break;
    default:
      break;
  }
  testPattern = pattern;
  return 0;
}

// Information, thumbnails, lens shading and phase detection.

int CImageSensorIMX503::InfoGet(sCImageSensorInfo* info) {
  const int result = CImageSensorIMX403::InfoGet(info);
  if (info != nullptr) {
    info->firstPixel = 1;
  }
  return result;
}

void CImageSensorIMX503::ThumbnailSet(uint64_t, uint64_t) {
  vrm::CLogger::Print("%s: %s Not supported on IMX503\n", Name(), "ThumbnailSet");
}

void CImageSensorIMX503::ThumbnailEnable(eImageSensorDataType, bool) {
  vrm::CLogger::Print("%s: %s Not supported on IMX503\n", Name(), "ThumbnailEnable");
}

void CImageSensorIMX503::PerModuleLSCInfoGet(uint8_t* columns, uint8_t* rows, uint16_t* bytes) {
  LscGridSizeGet(lscRevision >= 2, columns, rows, bytes);
}

void CImageSensorIMX503::PerModuleLSCGet(uint8_t* valid, uint8_t* data, float* xGrid,
                                         float* yGrid) {
  LscGridCopy(lscRevision >= 2, xGrid, yGrid);
  // The gains come from the dual-camera parser: without one there are none.
  if (valid == nullptr) {
    return;
  }
  *valid = 0;
  if (dualCameraParser != nullptr && data != nullptr) {
    uint16_t bytes = 0;
    LscGridSizeGet(lscRevision >= 2, nullptr, nullptr, &bytes);
    *valid = static_cast<uint8_t>(dualCameraParser->GetLSC(data, bytes));
  }
}

bool CImageSensorIMX503::PdafStacked(uint32_t mode, int32_t) { return IsSifrOnGet(mode) != 0; }

// Debug entries.

uint64_t CImageSensorIMX503::SpecialFn(uint64_t type, uint64_t a, uint64_t b, uint64_t) {
  if (type == kSplitPDSizeReport) {
    GetSplitPDSize(static_cast<uint32_t>(a), true);
    return 0;
  }
  if (type != kOverrideCommands) {
    return 0;
  }
  // Records of host memory from `a` to `b`: only whole records of a range the host gives.
  const uint64_t bytes = b > a ? b - a : 0;
  const uint64_t records = bytes / kRecordBytes;
  const void* start = a != 0 ? base::ToPointer<const void>(a) : nullptr;
  if (start == nullptr || records == 0 || records > kWorkingPairs * 64) {
    VRM_ERROR("invalid override data! %llx %d\n", static_cast<unsigned long long>(a),
              static_cast<int>(static_cast<int64_t>(b - a)));
    return 0;
  }
  const CWiredRange wired(start, records * kRecordBytes);
  if (!wired.Wired()) {
    VRM_ERROR("invalid override data! %llx %d\n", static_cast<unsigned long long>(a),
              static_cast<int>(bytes));
    return 0;
  }
  delete[] overrides;
  overrides = new uint16_t[records * 2];
  overrideCount = 0;
  const auto* words = static_cast<const uint32_t*>(start);
  for (uint64_t i = 0; i < records; ++i) {
    const uint32_t reg = words[3 * i];
    if (i != 0 && reg == 0) {
      break;
    }
    overrides[2 * overrideCount] = static_cast<uint16_t>(reg);
    overrides[2 * overrideCount + 1] = static_cast<uint16_t>(words[3 * i + 1]);
    ++overrideCount;
  }
  vrm::CLogger::Print("IMX503 overwrite cmds [%d]\n", static_cast<int>(overrideCount));
  return 0;
}

}  // namespace irisk
