// The base layer's set-up commands: buffers and their recycling, configuration selection, set
// files, I2C on the camera buses, the sensor's link and pixel frequencies, the ISO table, error
// counts, properties and the metadata switches.

#include <algorithm>

#include "base/address.h"
#include "irisk/abi/buffer_pool_commands.h"
#include "irisk/abi/channel_commands.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/CDSControllerBase.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/buses/CSMBusController.h"
#include "irisk/records/capture_params.h"
#include "irisk/records/capture_replies.h"
#include "irisk/services/CLensService.h"
#include "irisk/services/CMotionService.h"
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
  CSMBusController* smb = CSystemConfigurator::instance != nullptr
                              ? CSystemConfigurator::instance->SMBInstanceGet(bus)
                              : nullptr;
  if (smb == nullptr) {
    VRM_ERROR("SMB controller %zu does not exisit!", static_cast<size_t>(bus));
  }
  return smb;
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
  sDSCChannelInfo* info = CommandRecord(call);
  auto& message = call.Message<sCIspCmdChMetaDataEnable>();
  const uint64_t channel = info->channel;
  // The capture filter answers whether the field is on; a write of the field's number switches it.
  uint32_t state = message.field;
  info->icFilter->PropertyRead(channel, kFieldProperty, &state);
  const bool on = message.on != 0;
  if (state != (on ? 1u : 0u)) {
    // The lens controller's fields and the phase-detection filter's debug output follow the
    // switch where the controller has those objects; this image has neither class yet.
    info->icFilter->PropertyWrite(channel, kFieldProperty, message.field);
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
