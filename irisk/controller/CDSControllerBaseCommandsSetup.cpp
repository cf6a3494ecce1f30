// The base layer's set-up commands: buffers and their recycling, configuration selection, set
// files, I2C on the camera buses, the sensor's link and pixel frequencies, the ISO table, error
// counts, properties and the metadata switches.

#include <algorithm>

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/abi/buffer_pool_commands.h"
#include "irisk/abi/channel_commands.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/frontend_types.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/CDSControllerBase.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/pdaf/filter/CPDAF.h"
#include "irisk/records/ae_params.h"
#include "irisk/records/capture_info.h"
#include "irisk/records/capture_params.h"
#include "irisk/records/capture_replies.h"
#include "irisk/services/CLensService.h"
#include "irisk/services/CMotionService.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/report.h"
#include "vrm/mmu/CMMU.h"

namespace irisk {
namespace {

constexpr uint32_t kI2CBuses = 16;
constexpr uint32_t kI2CTimeout = 0x7FFFFFFF;
constexpr uint32_t kErrorSources = 9;
constexpr uint32_t kMetaDataAlignment = 64;

// The sub-address or data word as the bus sends it: its low `length` bytes, most significant first.
void BigEndianBytes(uint32_t value, uint32_t length, uint8_t* bytes) {
  for (uint32_t i = 0; i < length; ++i) {
    bytes[i] = static_cast<uint8_t>(value >> (8 * (length - 1 - i)));
  }
}

uint32_t RoundUp64(uint64_t size) {
  return static_cast<uint32_t>((size + kMetaDataAlignment - 1) / kMetaDataAlignment *
                               kMetaDataAlignment);
}

}  // namespace

int CDSControllerBase::BufferReturnCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  BufferReturn(info);
  if (info->bSharedWithPartner != 0) {
    BufferReturn(Record(info->channel == 0 ? 1 : 0));
  }
  return 0;
}

int CDSControllerBase::ConfigSelectCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  const uint32_t config = call.Message<sCIspCmdChWord>().value;
  const int result = ChannelReset(static_cast<uint32_t>(info->channel), static_cast<int>(config));
  SlaveCameraFrameSkippingControl(info);
  Print("[%s] CH = 0x%x   Camera set to config -> %u %s\n", Name(), ChannelWordOf(call), config,
        TraceOutcome(result));
  return result;
}

int CDSControllerBase::RawProcessStartCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  const int result = RawReprocessEnable(info, true);
  RawProcessServicesReset();
  return result;
}

int CDSControllerBase::RawProcessStopCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  const int result = RawReprocessEnable(info, false);
  RawProcessServicesReset();
  return result;
}

// The lens positions and motion samples of earlier frames do not belong to the reprocessed ones.
void CDSControllerBase::RawProcessServicesReset() {
  if (CLensService::instance != nullptr) {
    CLensService::instance->ResetLenXY();
  }
  if (CMotionService::instance != nullptr) {
    CMotionService::instance->Reset();
  }
}

// The bus, the device and the lengths, checked; the controller, or null with the error printed.
CSMBusController* CDSControllerBase::I2CControllerFor(const sCommandCall& call, bool write) {
  const auto& message = call.Message<sCIspCmdChI2C>();
  const uint32_t bus = message.header.channel;
  if (bus >= kI2CBuses) {
    VRM_ERROR("invalid I2C: [0, %d]", static_cast<int>(kI2CBuses - 1));
    return nullptr;
  }
  // The host's lengths size the transfer's buffers: four bytes at most, and no empty data.
  if (message.subAddressLength > 4 || message.dataLength == 0 || message.dataLength > 4) {
    VRM_ERROR("[%s] I2C bus %u: sub-address length %u or data length %u out of range", Name(), bus,
              message.subAddressLength, message.dataLength);
    return nullptr;
  }
  if (write && bus < channelCount) {
    // Which devices a camera's bus may write is the capture filter's to say.
    const sDSCChannelInfo* info = Record(bus);
    bool allowed = false;
    if (info == nullptr || info->icFilter == nullptr ||
        info->icFilter->DevAccessAllowed(bus, message.address, &allowed) != 0 || !allowed) {
      VRM_ERROR("I2C access to (%lu %02x) don't allowed", static_cast<unsigned long>(bus),
                message.address);
      return nullptr;
    }
  }
  CSMBusController* smb = I2CBusGet(bus);
  if (smb == nullptr) {
    VRM_ERROR("SMB controller %zu does not exisit!", static_cast<size_t>(bus));
  }
  return smb;
}

CSMBusController* CDSControllerBase::I2CBusGet(uint32_t bus) const {
  return CSystemConfigurator::instance != nullptr
             ? CSystemConfigurator::instance->SMBInstanceGet(bus)
             : nullptr;
}

int CDSControllerBase::I2CReadCmd(const sCommandCall& call) {
  CSMBusController* smb = I2CControllerFor(call, false);
  if (smb == nullptr) {
    return -1;
  }
  auto& message = call.Message<sCIspCmdChI2C>();
  Print("[%s] CH = 0x%x I2C read addr %#x subAddr %#x subAddrLen %u dataLen %u\n", Name(),
        message.header.channel, message.address, message.subAddress, message.subAddressLength,
        message.dataLength);
  uint8_t subAddress[4] = {};
  BigEndianBytes(message.subAddress, message.subAddressLength, subAddress);
  uint8_t data[4] = {};
  const auto result =
      static_cast<int>(smb->Read(message.address, subAddress, message.subAddressLength, data,
                                 message.dataLength, kI2CTimeout));
  if (result == 0) {
    message.data = uint32_t{data[0]} << 24 | uint32_t{data[1]} << 16 | uint32_t{data[2]} << 8 |
                   uint32_t{data[3]};
  }
  return result;
}

int CDSControllerBase::I2CWriteCmd(const sCommandCall& call) {
  CSMBusController* smb = I2CControllerFor(call, true);
  if (smb == nullptr) {
    return -1;
  }
  const auto& message = call.Message<sCIspCmdChI2C>();
  Print("[%s] CH = 0x%x I2C write addr %#x subAddr %#x subAddrLen %u data %#x dataLen %u\n", Name(),
        message.header.channel, message.address, message.subAddress, message.subAddressLength,
        message.data, message.dataLength);
  uint8_t subAddress[4] = {};
  BigEndianBytes(message.subAddress, message.subAddressLength, subAddress);
  uint8_t data[4] = {};
  BigEndianBytes(message.data, message.dataLength, data);
  return static_cast<int>(smb->Write(message.address, subAddress, message.subAddressLength, data,
                                     message.dataLength, kI2CTimeout));
}

int CDSControllerBase::RecycleModeSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  // The mode is fixed while the pools recycle; the host is told the one in force.
  if (info->bRecycling == 0) {
    info->bRecycleWithoutSink = call.Message<sCIspCmdChWord>().value != 0 ? 1 : 0;
  }
  Print("[%s] CH = 0x%x   Dynamic Buffers Recycling Mode Set [%s] %s\n", Name(),
        ChannelWordOf(call), info->bRecycleWithoutSink != 0 ? "EMPTY ONLY" : "ALL", "");
  return 0;
}

int CDSControllerBase::RecycleStartCmd(const sCommandCall& call) {
  if (sDSCChannelInfo* info = CommandRecord(call); info != nullptr) {
    BufferRecycleStart(info);
    return 0;
  }
  return -1;
}

int CDSControllerBase::RecycleStopCmd(const sCommandCall& call) {
  if (sDSCChannelInfo* info = CommandRecord(call); info != nullptr) {
    BufferRecycleStop(info);
    return 0;
  }
  return -1;
}

int CDSControllerBase::SetFileLoadCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  const auto& message = call.Message<sCIspCmdChWordPair>();
  // The set file stays mapped: its commands may name data inside it.
  const uint64_t address = vrm::CMMU::instance != nullptr
                               ? vrm::CMMU::instance->WireShared(message.first, message.second, 0)
                               : message.first;
  if (info->bConfigSelected != 0) {
    SetFileLoad(info, base::ToPointer<uint8_t>(address), message.second);
  }
  return 0;
}

int CDSControllerBase::PoolConfigGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  auto& reply = call.Message<sCIspCmdChBufferPoolInfoGet>();
  // As many entries as the host's memory holds past the count.
  const uint32_t room = (call.Extent() - offsetof(sCIspCmdChBufferPoolInfoGet, entries)) /
                        sizeof(sCIspBufferPoolInfoEntry);
  BufferPoolInfoGet(info, &reply, room);
  return 0;
}

int CDSControllerBase::PoolConfigSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr || call.Extent() < sizeof(sCIspCmdChBufferPoolInfoSet)) {
    return -1;
  }
  // Its status reaches the host: a refused pool is not configured.
  return BufferPoolConfig(info, &call.Message<sCIspCmdChBufferPoolInfoSet>());
}

int CDSControllerBase::MipiFreqCurrentGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  sCICCurrentMipi current{};
  const int result = info->icFilter->SensorCurrentMipiFreqGet(info->channel, &current);
  call.Message<sCIspCmdChWord>().value = current.frequency;
  return result;
}

int CDSControllerBase::MipiFrequencyGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  auto& message = call.Message<sCIspCmdChWordPair>();
  sCICMipiFreq frequency{};
  const int result =
      info->icFilter->SensorMipiFrequencyGet(info->channel, &frequency, message.first);
  message.second = frequency.frequency;
  return result;
}

int CDSControllerBase::MipiFreqSelectCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const uint32_t index = call.Message<sCIspCmdChWord>().value;
  sCICCmdSensorCurrentMipiFreqSet select{};
  select.index = index;
  const int result = info->icFilter->SensorMipiFreqSet(info->channel, &select);
  Print("[%s] CH = 0x%x   MIPI FREQ Set [%u] in config [%u/%u] %s\n", Name(), ChannelWordOf(call),
        index, info->prevConfigNum, info->configNum, TraceOutcome(result));
  return result;
}

int CDSControllerBase::IsoParamsSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const auto& message = call.Message<sCIspCmdChIsoParams>();
  if (message.index >= kIsoTableEntries) {
    return -1;
  }
  info->isoTable[message.index].words[0] = message.words[0];
  info->isoTable[message.index].words[1] = message.words[1];
  return info->icFilter->ISOChareterizationSet(info->channel, static_cast<uint8_t>(message.index),
                                               message.words[0], message.words[1]);
}

int CDSControllerBase::IsoParamsGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = CommandRecord(call);
  auto& message = call.Message<sCIspCmdChIsoParams>();
  if (info == nullptr || message.index >= kIsoTableEntries) {
    return -1;
  }
  message.words[0] = info->isoTable[message.index].words[0];
  message.words[1] = info->isoTable[message.index].words[1];
  return 0;
}

int CDSControllerBase::PixFreqCurrentGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  sCICCurrentPix current{};
  const int result = info->icFilter->SensorCurrentPixFreqGet(info->channel, &current);
  call.Message<sCIspCmdChWord>().value = current.frequency;
  return result;
}

int CDSControllerBase::PixFrequencyGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  auto& message = call.Message<sCIspCmdChWordPair>();
  sCICPixFreq frequency{};
  const int result =
      info->icFilter->SensorPixFrequencyGet(info->channel, &frequency, message.first);
  message.second = frequency.frequency;
  return result;
}

int CDSControllerBase::ErrorCountGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  auto& message = call.Message<sCIspCmdChErrorCount>();
  if (message.source >= kErrorSources) {
    return -1;
  }
  const int result = info->icFilter->ErrorCountGet(
      info->channel, static_cast<eCICErrorSource>(message.source), &message.count);
  Print("CISP_CMD_CH_CAMERA_ERR_COUNT_GET ch %zu src %d count %d\n",
        static_cast<size_t>(info->channel), message.source, static_cast<int>(message.count));
  return result;
}

int CDSControllerBase::PropertyWriteCmd(const sCommandCall& call) {
  const auto& message = call.Message<sCIspCmdChWordPair>();
  const int result =
      PropertyWrite(ChannelIndex(ChannelWordOf(call)), message.first, message.second);
  Print("[%s] CH = 0x%x   Property Write [0x%x = 0x%x] %s\n", Name(), ChannelWordOf(call),
        message.first, message.second, TraceOutcome(result));
  return result;
}

int CDSControllerBase::PropertyReadCmd(const sCommandCall& call) {
  auto& message = call.Message<sCIspCmdChWordPair>();
  return PropertyRead(ChannelIndex(ChannelWordOf(call)), message.first, &message.second);
}

int CDSControllerBase::MetaDataDebugEnableCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const auto& message = call.Message<sCIspCmdChHalfPair>();
  if (message.second != 0) {
    return 0;  // a selector other than 0 names no switch of this layer
  }
  return info->icFilter->MetaDataNVMEnable(info->channel, message.first != 0);
}

int CDSControllerBase::LocalRawBufferEnableCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  info->bLocalRawOut = call.Message<sCIspCmdChHalfPair>().first != 0 ? 1 : 0;
  return 0;
}

int CDSControllerBase::MetaDataEnableCmd(const sCommandCall& call) {
  static constexpr uint32_t kFieldProperty = 0x502;
  static constexpr uint32_t kPdafDebugField = 14;
  sDSCChannelInfo* info = CommandRecord(call);
  auto& message = call.Message<sCIspCmdChMetaDataEnable>();
  const uint64_t channel = info->channel;
  // The capture filter answers whether the field is on; a write of the field's number switches it.
  uint32_t state = message.field;
  info->icFilter->PropertyRead(channel, kFieldProperty, &state);
  const bool on = message.on != 0;
  if (state != (on ? 1u : 0u)) {
    // The lens controller's fields follow the switch where the controller has one; this image
    // has no such class yet.
    info->icFilter->PropertyWrite(channel, kFieldProperty, message.field);
  }
  // The phase-detection filter's debug record follows field 14.
  if (message.field == kPdafDebugField && pdaf != nullptr) {
    pdaf->setDebug(channel, 1, on);
  }
  message.size = RoundUp64(info->icFilter->MetaDataSizeGet(channel));
  Print("[%s] CH = %zu Meta Data [%d] On [%d], size %d\n", Name(), static_cast<size_t>(channel),
        message.field, message.on, static_cast<int>(message.size));
  return 0;
}

int CDSControllerBase::AlignmentCalSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const auto& message = call.Message<sCIspCmdChLengthData>();
  // The calibration bytes follow the length and must lie inside the message.
  if (message.length > call.Extent() - offsetof(sCIspCmdChLengthData, data)) {
    return -1;
  }
  return info->icFilter->CameraAlignmentCalSet(info->channel, message.data, message.length);
}

}  // namespace irisk

namespace irisk {
namespace {

constexpr uint32_t kBootArgFlags = 16;
constexpr uint32_t kReplayFormatFlag = 1u << 2;  // the replay's own format, with SIF DMA off
constexpr uint32_t kSifModeReplay = 2;
constexpr uint8_t kNoForcedCompression = 0xFF;
constexpr uint8_t kRaw14 = 3;
constexpr uint8_t kRaw16 = 15;
constexpr uint32_t kShortSifFormatLength = 20;  // shorter messages carry no companding byte

constexpr uint32_t PoolTag(uint64_t channel, uint32_t kind) {
  return static_cast<uint32_t>(channel << 5 | kind);
}

}  // namespace

int CDSControllerBase::InfoGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const uint64_t channel = info->channel;
  sCICHwInfo hw{};
  const int result = info->icFilter->HwInfoGet(channel, &hw, true);
  auto& r = call.Message<sCIspCmdChInfoGet>();
  r.sensorPresent = hw.hw1;
  r.hw2 = hw.hw2;
  r.hw3 = hw.hw3;
  r.hw4 = hw.hw4;
  r.hw6 = hw.hw6;
  r.hw7 = hw.hw7;
  r.hw9 = hw.hw9;
  r.hw12 = hw.hw12;
  r.hw13 = hw.hw13;
  r.hw10 = hw.hw10;
  r.hw14Bits = (r.hw14Bits & ~7u) | (hw.hw14 & 7u);
  r.hw16 = hw.hw16;
  r.hw17 = hw.hw17;
  r.hw18 = hw.hw18;
  r.hw20 = hw.hw20;
  r.hw21 = hw.hw21;
  r.hw22 = hw.hw22;
  r.hw23 = static_cast<uint16_t>(hw.hw23);
  r.hw32 = static_cast<uint16_t>(hw.hw32);
  r.hw33 = static_cast<uint16_t>(hw.hw33);
  r.hw24 = static_cast<uint16_t>(hw.hw24);
  r.hw25 = hw.hw25;
  r.hw31 = hw.hw31;
  std::copy(std::begin(hw.hw34), std::end(hw.hw34), r.hw34);
  r.hw8 = hw.hw8;
  r.hw15 = hw.hw15;
  r.hw19 = hw.hw19;
  r.hw11 = hw.hw11;
  r.hw35 = hw.hw35;
  std::copy(std::begin(hw.hw36), std::end(hw.hw36), r.hw36);
  r.hw26 = hw.hw26;
  r.hw37 = hw.hw37;
  r.hw27IsOne = hw.hw27 == 1 ? 1 : 0;
  r.hw5 = hw.hw5;
  r.hw38 = hw.hw38;
  r.hw39 = hw.hw39;
  std::copy(std::begin(hw.hw28), std::end(hw.hw28), r.hw28);
  r.hw29 = static_cast<uint8_t>(hw.hwInfoFlag);
  r.hw30 = static_cast<uint8_t>(hw.hwInfoKind);
  r.hw40 = hw.hw40;
  r.hw41 = hw.hw41;

  r.minBufferCount = minBufferCount;
  r.maxBufferCount = maxBufferCount;
  r.rawPoolTag = PoolTag(channel, 0);
  r.metaDataSize = RoundUp64(info->icFilter->MetaDataSizeGet(channel));
  r.metaDataAlignment = metaDataAlignment;
  r.metaDataStrideDivider = metaDataStrideDivider;
  r.metaPoolTag = PoolTag(channel, 2);
  r.fdBufferSize = imageFlow != nullptr ? imageFlow->FDBufferOutputSize() : 0;
  r.fdDataAlignment = fdDataAlignment;
  r.fdDataStrideDivider = fdDataStrideDivider;
  r.fdPoolTag = PoolTag(channel, 8);
  r.generationConstant =
      CSystemConfigurator::instance != nullptr ? CSystemConfigurator::instance->HwLimitEGet() : 0;
  r.depthPoolTag = PoolTag(channel, 0x1C);
  r.depthMetaDataSize =
      imageFlow != nullptr
          ? RoundUp64(imageFlow->GetDepthMetaDataBufferSize(static_cast<uint32_t>(channel)))
          : 0;
  r.depthAlignment = 4;
  r.depthStrideDivider = 4;
  // The two calibration bits of +0xF8 come from the sensor object's calibration records, which
  // this image does not describe: they stay as the host wrote them.
  return result;
}

int CDSControllerBase::SifPixelFormatSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const uint64_t channel = info->channel;
  auto& message = call.Message<sCIspCmdChSifPixelFormat>();
  const connectivity* link = CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(channel));
  uint32_t flags = 0;
  if (info->sifMode == kSifModeReplay && vrm::CEnvironment::instance != nullptr &&
      vrm::CEnvironment::instance->BootArg(kBootArgFlags, &flags) == 0 &&
      (flags & kReplayFormatFlag) != 0) {
    eFEPixelFormat format{};
    eFEPixelPackType pack{};
    bool compression = false;
    eDMACompandExpandType companding{};
    info->icFilter->ReplayPixelFormatGet(channel, &format, &pack, &compression, &companding);
    Print("Reply with SIFDMA disable\n");
    Print(
        "Forcing this format:  Fmt %d (was %d) packType %d (was %d) DmaCompress %d (was %d) "
        "Companding %d (was %d)\n",
        static_cast<int>(format), message.format, static_cast<int>(pack), message.packType,
        compression ? 1 : 0, message.compression, static_cast<int>(companding), message.companding);
    message.format = static_cast<uint8_t>(format);
    message.packType = static_cast<uint8_t>(pack);
    message.compression = compression ? 1 : 0;
    message.companding = companding != 0 ? 1 : 0;
  }
  const uint8_t requested = info->forcedDmaCompression != kNoForcedCompression
                                ? info->forcedDmaCompression
                                : message.compression;
  bool compression = requested != 0;
  if ((link != nullptr && (link->SIF == 2 || link->SIF == 3)) ||
      (ChipIDGet() == 10 && ChipRevGet() == 0)) {
    compression = false;
  }
  bool companding = false;
  if (call.length < kShortSifFormatLength) {
    message.companding = 0;
  } else {
    companding = message.companding != 0;
  }
  if (companding && compression) {
    VRM_WARNING("Force SIF compander to disable since compression is enable");
    companding = false;
  }
  if (companding && (message.format == kRaw14 || message.format == kRaw16)) {
    VRM_WARNING("No companding for RAW14 or RAW16 format");
    companding = false;
  }
  message.compression = compression ? 1 : 0;
  message.companding = companding ? 1 : 0;
  info->bSifCompression = message.compression;
  info->bSifCompanding = message.companding;
  const int result = info->icFilter->SensorInterfaceConfig(channel, eFEPixelFormat{message.format},
                                                           eFEPixelPackType{message.packType},
                                                           compression, companding);
  info->rawFormat = message.format;
  info->rawPackType = message.packType;
  Print("[%s] CH = 0x%x   Sif Pixel Format%x, type %x DmaCompress %d Companding %d %s\n", Name(),
        ChannelWordOf(call), message.format, message.packType, compression ? 1 : 0,
        companding ? 1 : 0, TraceOutcome(result));
  return result;
}

}  // namespace irisk

namespace irisk {
namespace {

constexpr eContextSwitchConfiguration kCurrentContextConfiguration{0xFFFFFFFF};
constexpr uint32_t kDefaultMaxGain = 4096;  // 1.0 in 1/4096

}  // namespace

const CSensorTuningParam* CDSControllerBase::ChannelTuning(const sDSCChannelInfo* info) const {
  const CTuningParamService* service = CTuningParamService::instance;
  if (service == nullptr) {
    return nullptr;
  }
  return service->TuningParamsOfChannel(static_cast<uint32_t>(info->channel));
}

uint32_t CDSControllerBase::GetAEMaxGain(const sDSCChannelInfo* info, uint32_t config) const {
  uint32_t value = kDefaultMaxGain;
  // The cap stays the default when the tuning has none for the configuration.
  if (auto* tuning = const_cast<CSensorTuningParam*>(ChannelTuning(info)); tuning != nullptr) {
    tuning->MaxGainCap(static_cast<int>(config), &value);
  }
  return value;
}

// The reply of both configuration queries; `current` leaves out what only the full query gives.
void CDSControllerBase::CameraConfigReply(const sDSCChannelInfo* info, uint32_t index,
                                          const sCICConfigurationGet& cfg, bool queried,
                                          bool current, sCIspCmdChCameraConfig& r) {
  const uint64_t channel = info->channel;
  r.previewPoolTag = PoolTag(channel, 1);
  for (int i = 0; i < 3; ++i) {
    r.outputStrideDivider[i] = outputStrideDivider[i];
    r.outputAlignment[i] = outputAlignment[i];
  }
  r.rawPoolTag = PoolTag(channel, 3);
  r.rawAlignment = rawAlignment;
  r.rawStrideDivider = rawStrideDivider;
  r.pool5Tag = PoolTag(channel, 5);
  r.pool6Tag = PoolTag(channel, 6);
  r.pool7Tag = PoolTag(channel, 7);
  r.pool9Tag = PoolTag(channel, 9);
  r.pool20Tag = PoolTag(channel, 0x14);
  r.pool21Tag = PoolTag(channel, 0x15);
  r.pool29Tag = PoolTag(channel, 0x1D);
  if (!current) {
    const CSensorTuningParam* tuning = ChannelTuning(info);
    r.fhs = tuning != nullptr
                ? static_cast<uint8_t>(const_cast<CSensorTuningParam*>(tuning)->EnableFHS(
                      static_cast<uint16_t>(index)))
                : 0;
  }
  if (!queried) {
    return;
  }
  r.cfg2 = cfg.cfg2;
  r.cfg3 = cfg.cfg3;
  r.cfg4 = cfg.cfg4;
  r.cfg5 = cfg.cfg5;
  r.cfg6 = cfg.cfg6;
  r.cfg7 = cfg.cfg7;
  r.cfg8 = cfg.cfg8;
  r.cfg9 = cfg.cfg9;
  r.cfg14 = cfg.cfg14;
  r.cfg10 = cfg.cfg10;
  r.cfg15 = cfg.cfg15;
  r.cfg11Bit = static_cast<uint16_t>((r.cfg11Bit & ~1u) | (cfg.cfg11 & 1u));
  r.cfg13 = cfg.cfg13;
  // The rate in millionths of the configuration's unit: the full query truncates, the current
  // one rounds; 1 at least.
  const uint64_t numerator =
      uint64_t{current ? cfg.cfg1 : cfg.cfg12} * 1000000 + (current ? cfg.cfg14 / 2 : 0);
  r.rate = numerator < cfg.cfg14
               ? 1
               : static_cast<uint32_t>(base::DivideOrZero(numerator, uint64_t{cfg.cfg14}));
  info->icFilter->ISOBaseGet(channel, index, &r.isoBase);
  // The reply's field holds 16 bits; a larger cap reads as the largest it can hold.
  r.maxGain = static_cast<uint16_t>(std::min<uint32_t>(GetAEMaxGain(info, index), UINT16_MAX));
  r.cfg16to19[0] = cfg.cfg16;
  r.cfg16to19[1] = cfg.cfg17;
  r.cfg16to19[2] = cfg.cfg18;
  r.cfg16to19[3] = cfg.cfg19;
  r.cfg20 = cfg.cfg20;
  r.cfg21 = cfg.cfg21;
  if (!current) {
    uint32_t modes = 0;
    info->icFilter->SensorBinningModeSupportGet(channel, index, &modes);
    r.binningModes = modes & 7u;
    r.cfg22 = cfg.cfg22;
    r.cfg23 = static_cast<uint16_t>(cfg.cfg23);
    r.cfg24 = static_cast<uint16_t>(cfg.cfg24);
    r.cfg25 = static_cast<uint16_t>(cfg.cfg25);
    r.cfg26 = cfg.cfg26;
  }
}

int CDSControllerBase::CameraConfigGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  auto& reply = call.Message<sCIspCmdChCameraConfig>();
  const uint32_t index = reply.index;
  sCICConfigurationGet cfg{};
  const int result =
      info->icFilter->ConfigurationGet(info->channel, index, &cfg, kCurrentContextConfiguration);
  CameraConfigReply(info, index, cfg, result == 0, false, reply);
  Print("[%s] CH = 0x%x   Camera current config Get [%u] %s\n", Name(), ChannelWordOf(call), index,
        TraceOutcome(result));
  return result;
}

int CDSControllerBase::CameraConfigCurrentGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info->configNum == kNoConfiguration) {
    *call.status = kCIspCmdStatusNotAccepted;  // nothing selected to report
    return 0;
  }
  auto& reply = call.Message<sCIspCmdChCameraConfig>();
  const uint32_t index = info->configNum;
  sCICConfigurationGet cfg{};
  const int result =
      info->icFilter->ConfigurationGet(info->channel, index, &cfg, kCurrentContextConfiguration);
  reply.index = index;
  CameraConfigReply(info, index, cfg, result == 0, true, reply);
  Print("[%s] CH = 0x%x   Camera current config Get [%u] %s\n", Name(), ChannelWordOf(call), index,
        TraceOutcome(result));
  return result;
}

}  // namespace irisk

namespace irisk {

// A new pixel clock moves the frame-length limits of the stored frame rates and the exposure's
// configuration with it.
int CDSControllerBase::PixFreqSelectCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  sCICCmdSensorCurrentPixFreqSet select{};
  select.index = call.Message<sCIspCmdChWord>().value;
  int result = info->icFilter->SensorPixFreqSet(info->channel, &select);
  sCICConfigurationGet& config = info->config;
  result |= info->icFilter->ConfigurationGet(info->channel, info->configNum, &config,
                                             kCurrentContextConfiguration);
  // A rate the host never set has no limit to move.
  if (info->maxFrameRateSet != 0) {
    result |= AEMinMaxFrameRateSet(info, info->maxFrameRateSet, true);
  }
  if (info->minFrameRateSet != 0) {
    result |= AEMinMaxFrameRateSet(info, info->minFrameRateSet, false);
  }
  result |= AEConfigure(info, info->configNum, &config);
  return result;
}

}  // namespace irisk
