// The controller-wide commands of buses, links, multi-camera sessions, the back channel, and the
// ends of power: suspend and power-down.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/bits.h"
#include "base/fourcc.h"
#include "irisk/abi/back_channel.h"
#include "irisk/abi/global_commands.h"
#include "irisk/bases/CMotionCaptureBase.h"
#include "irisk/bases/CRPCClient.h"
#include "irisk/board.h"
#include "irisk/controller/CDSControllerBase.h"
#include "irisk/controller/CDualStreamControllerBase.h"
#include "irisk/controller/command_string.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/buses/CSpmiController.h"
#include "irisk/neural/CTensaClient.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/mmu/CMMU.h"

namespace irisk {
namespace {

constexpr uint32_t kSpmiMaxAddressBytes = 2;
constexpr uint32_t kSpmiMaxDataBytes = 4;
constexpr uint32_t kSpmiRetries = 10;
constexpr uint32_t kSpmiFailed = 1;
constexpr uint32_t kDsidClearLength = 40;

void RingsWire(const sCIspCmdIpcEndpoint& message, bool wire) {
  vrm::CMMU* mmu = vrm::CMMU::instance;
  if (wire) {
    mmu->WireShared(message.readRing, message.readLength, 0);
    mmu->WireShared(message.writeRing, message.writeLength, 0);
  } else {
    mmu->UnwireShared(uint64_t{message.readRing}, message.readLength, 0, 0);
    mmu->UnwireShared(uint64_t{message.writeRing}, message.writeLength, 0, 0);
  }
}

}  // namespace

// Buses.

int CDualStreamControllerBase::SpmiTransfer(const sCommandCall& call, bool write) {
  auto& message = call.Message<sCIspCmdSpmi>();
  Print("[%s]  CMD = %#04x [%s] : BUS = 0x%x\n", Name(), current_.id,
        CommandString(*this, current_.id), message.bus);
  if (write) {
    Print("SPMI write slave 0x%x, addr 0x%04x, addrLen %u, data 0x%08x dataLen %u\n", message.slave,
          message.address, message.addressLength, message.data, message.dataLength);
  } else {
    Print("SPMI read slave 0x%x, addr 0x%04x, addrLen %u, dataLen %u\n", message.slave,
          message.address, message.addressLength, message.dataLength);
    message.data = 0;
  }
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  CSpmiController* spmi =
      configurator != nullptr ? configurator->SpmiInstanceGet(message.bus) : nullptr;
  if (configurator == nullptr) {
    VRM_ERROR("No CSystemConfigurator is created yet!");
  } else if (spmi == nullptr) {
    VRM_ERROR("SPMI controller %u does not exisit!", message.bus);
  }
  // Lengths beyond the fields would send bytes from past them.
  if (spmi == nullptr || message.addressLength > kSpmiMaxAddressBytes ||
      message.dataLength > kSpmiMaxDataBytes) {
    message.result = kSpmiFailed;
    ReplyPost();
    return 0;
  }
  uint8_t address[kSpmiMaxAddressBytes];
  for (uint32_t i = 0; i < message.addressLength; ++i) {
    address[i] = static_cast<uint8_t>(message.address >> 8 * (message.addressLength - 1 - i));
  }
  uint8_t data[kSpmiMaxDataBytes] = {};
  if (write) {
    for (uint32_t i = 0; i < message.dataLength; ++i) {
      data[i] = static_cast<uint8_t>(message.data >> 8 * (message.dataLength - 1 - i));
    }
    message.result = spmi->Write(message.slave, address, message.addressLength, data,
                                 message.dataLength, kSpmiRetries);
  } else {
    message.result = spmi->Read(message.slave, address, message.addressLength, data,
                                message.dataLength, kSpmiRetries);
    if (message.result == 0) {
      message.data =
          uint32_t{data[0]} << 24 | uint32_t{data[1]} << 16 | uint32_t{data[2]} << 8 | data[3];
    }
  }
  ReplyPost();
  return 0;
}

int CDualStreamControllerBase::SpmiRead(const sCommandCall& call) {
  return SpmiTransfer(call, false);
}
int CDualStreamControllerBase::SpmiWrite(const sCommandCall& call) {
  return SpmiTransfer(call, true);
}

int CDualStreamControllerBase::SpmiBaseSet(const sCommandCall& call) {
  const auto& message = call.Message<sCIspCmdSpmiBase>();
  StandardLine();
  Print("SPMI conf base %p\n", reinterpret_cast<void*>(message.configurationBase));
  // Only the bases that the message holds are printed, whatever count it gives.
  const uint32_t room = (call.Extent() - offsetof(sCIspCmdSpmiBase, busBase)) / sizeof(uint64_t);
  const auto* bases =
      reinterpret_cast<const uint8_t*>(&message) + offsetof(sCIspCmdSpmiBase, busBase);
  for (uint32_t bus = 0; bus < std::min<uint32_t>(message.buses, room); ++bus) {
    uint64_t base;
    std::memcpy(&base, bases + bus * sizeof base, sizeof base);
    Print("SPMI bus %u base %p\n", bus, reinterpret_cast<void*>(base));
  }
  ReplyPost();
  return 0;
}

int CDualStreamControllerBase::DsidClearBaseSet(const sCommandCall& call) {
  if (call.length == kDsidClearLength && CSystemConfigurator::instance != nullptr) {
    const auto& message = call.Message<sCIspCmdDsidClear>();
    CSystemConfigurator::instance->DsIdClrRegBaseSet(message.words);
  }
  ReplyPost();
  return 0;
}

// Links to the neural engine and the motion processor.

void CDualStreamControllerBase::RingsPrint(const sCIspCmdIpcEndpoint& message) const {
  StandardLine();
  Print("[%s] CMD = %#04x readRingBuffer Addr 0x%x len 0x%x\n", Name(), current_.id,
        message.readRing, message.readLength);
  Print("[%s] CMD = %#04x writeRingBuffer Addr 0x%x len 0x%x\n", Name(), current_.id,
        message.writeRing, message.writeLength);
  Print("[%s] CMD = %#04x mappedWriteNogtifierRegiterAddr 0x%x value %x\n", Name(), current_.id,
        message.notifierRegister, message.notifierValue);
}

int CDualStreamControllerBase::IpcEndpointSet(const sCommandCall& call) {
  const auto& message = call.Message<sCIspCmdIpcEndpoint>();
  vrm::CLogger::Print("IPC: Endpoint Config Set\n");
  RingsWire(message, true);
  RingsPrint(message);
  // The rings are the neural-engine client's endpoint 0, whatever endpoint the host names.
  if (CTensaClient* client = CTensaClient::instance;
      client != nullptr &&
      client->IpcEndpointSet(0, message.readRing, message.readLength, message.writeRing,
                             message.writeLength, message.notifierRegister, message.notifierValue,
                             board::kNeuralEngineInterrupt, board::kNeuralEngineStatusRegister,
                             board::kNeuralEngineStatusValue) != 0) {
    Refuse(kCIspCmdStatusFailed);
    return 0;
  }
  ReplyPost();
  return 0;
}

int CDualStreamControllerBase::IpcEndpointUnset(const sCommandCall& call) {
  const auto& message = call.Message<sCIspCmdIpcEndpoint>();
  vrm::CLogger::Print("IPC: Endpoint Config Unset **********\n");
  RingsPrint(message);
  const int status = CTensaClient::instance != nullptr
                         ? CTensaClient::instance->IpcEndpointUnset(message.endpoint)
                         : 0;
  RingsWire(message, false);
  if (status != 0) {
    Refuse(kCIspCmdStatusFailed);
    return 0;
  }
  ReplyPost();
  return 0;
}

// The motion processor's commands reach the product controller's motion link; without one they
// fail.

CMotionCaptureBase* CDualStreamControllerBase::MotionLink() const {
  return productController_ != nullptr ? productController_->MotionLinkGet() : nullptr;
}

int CDualStreamControllerBase::MotionAccelerateSet(const sCommandCall& call) {
  CMotionCaptureBase* link = MotionLink();
  if (link == nullptr) {
    Refuse(kCIspCmdStatusFailed);
    return 0;
  }
  const auto& message = call.Message<sCIspCmdMotionAccelerate>();
  link->AccelerateSet(message.timeStamp, message.x, message.y, message.z);
  ReplyPost();
  return 0;
}

int CDualStreamControllerBase::MotionLumoInfoSet(const sCommandCall& /*call*/) {
  VRM_ERROR("Obsolete CMD that should not occur: CISP_CMD_CH_MC_LUMO_ISP_INFO_SET");
  Refuse(kCIspCmdStatusFailed);
  return 0;
}

int CDualStreamControllerBase::MotionLumoEndpointSet(const sCommandCall& call) {
  const auto& message = call.Message<sCIspCmdLumoEndpoint>();
  vrm::CLogger::Print("LUMO: Endpoint Config\n");
  CMotionCaptureBase* link = MotionLink();
  if (link == nullptr) {
    Refuse(kCIspCmdStatusFailed);
    return 0;
  }
  const sCIspCmdIpcEndpoint rings{.endpoint = message.endpoint,
                                  .readRing = message.readRing,
                                  .readLength = message.readLength,
                                  .writeRing = message.writeRing,
                                  .writeLength = message.writeLength,
                                  .notifierRegister = message.notifierRegister,
                                  .notifierValue = message.notifierValue};
  RingsWire(rings, true);
  StandardLine();
  Print("[%s] CMD = %#04x endPointId %d\n", Name(), current_.id,
        static_cast<int>(message.endpoint));
  RingsPrint(rings);
  if (link->LUMORingBufferSet(message.readRing, message.readLength, message.writeRing,
                              message.writeLength, message.notifierRegister, message.notifierValue,
                              message.endpoint) != 0) {
    RingsWire(rings, false);
    Refuse(kCIspCmdStatusFailed);
    return 0;
  }
  ReplyPost();
  return 0;
}

int CDualStreamControllerBase::MotionDataRateSet(const sCommandCall& call) {
  CMotionCaptureBase* link = MotionLink();
  if (link == nullptr) {
    Refuse(kCIspCmdStatusFailed);
    return 0;
  }
  if (link->motionDataRateSet(&call.Message<sCIspCmdMotionRate>().rate) != 0) {
    Refuse(kCIspCmdStatusFailed);
    return 0;
  }
  ReplyPost();
  return 0;
}

int CDualStreamControllerBase::MotionDataRateGet(const sCommandCall& call) {
  CMotionCaptureBase* link = MotionLink();
  if (link == nullptr) {
    Refuse(kCIspCmdStatusFailed);
    return 0;
  }
  auto& message = call.Message<sCIspCmdMotionRate>();
  if (link->motionDataRateGet(&message.rate) != 0) {
    Refuse(kCIspCmdStatusFailed);
    return 0;
  }
  ReplyPost(sizeof message);
  return 0;
}

// The back channel to the host.

// A test of the remote-procedure path: the reply goes first, then one call with a cleared buffer,
// which waits for the host's answer. While the back channel is off the call ends at once.
int CDualStreamControllerBase::RpcCheck(const sCommandCall& call) {
  constexpr uint32_t kReplyOnly = 1;
  constexpr uint32_t kBufferBytes = 1024;
  constexpr uint32_t kCallTag = base::FourCc("RPCC");
  constexpr uint32_t kBufferTag = base::FourCc("RPCB");
  const uint32_t procedure = call.Message<sCIspCmdWord>().value;
  StandardLine();
  Print("RPC Id is 0x%x\n", procedure);
  ReplyPost();
  if (procedure == kReplyOnly) {
    return 0;
  }
  auto* message = static_cast<sCIspRpc*>(
      vrm::CSharedMemory::instance->Malloc(sizeof(sCIspRpc), kCallTag, this));
  VRM_ASSERT_TEXT(message != nullptr, "NULL != pRpc");
  auto* buffer =
      static_cast<uint8_t*>(vrm::CSharedMemory::instance->Malloc(kBufferBytes, kBufferTag, this));
  VRM_ASSERT_TEXT(buffer != nullptr, "NULL != pBuffer");
  const auto address = base::Low32(reinterpret_cast<uintptr_t>(buffer));
  std::memset(message, 0, sizeof *message);
  message->header.id = CISP_CMD_BACK_CHANNEL_RPC;
  message->one = 1;
  message->procedure = procedure;
  message->bufferCount = 1;
  message->buffers[0] = {address, 0, kBufferBytes, 0};
  std::memset(buffer, 0, kBufferBytes);

  _sRPCUserRequestCmd request{.asynchronous = 0,
                              .semaphore = synchronous_,
                              .procedure = message->procedure,
                              .bufferCount = message->bufferCount,
                              .buffers = {},
                              .completion = nullptr,
                              .user = {}};
  for (uint32_t k = 0; k < request.bufferCount; ++k) {
    request.buffers[k] = {message->buffers[k].address, message->buffers[k].length,
                          message->buffers[k].word};
  }
  if (rpcClient_->SendUserRequest(request) != 0) {
    VRM_ERROR("[%s] remote procedure 0x%x not called: the back channel is off\n", Name(),
              procedure);
  }
  buffer[kBufferBytes - 1] = 0;
  vrm::CSharedMemory::instance->Free(buffer, kBufferTag);
  vrm::CSharedMemory::instance->Free(message, kCallTag);
  return 0;
}

int CDualStreamControllerBase::RpcEnable(const sCommandCall& call) {
  const uint32_t enable = call.Message<sCIspCmdWord>().value;
  Print("[%s] CMD = %#04x [%s] [0x%llx]\n", Name(), current_.id, CommandString(*this, current_.id),
        static_cast<unsigned long long>(enable));
  rpcClient_->EnableSet(enable);
  ReplyPost();
  return 0;
}

int CDualStreamControllerBase::TraceEnable(const sCommandCall& call) {
  struct sProperty {
    uint8_t flag;
    uint8_t reserved[3];
    uint32_t property;
    uint32_t value;
  };
  const uint32_t mask = call.Message<sCIspCmdWord>().value;
  Print("[%s] CMD = %#04x [%s] flags 0x%x \n", Name(), current_.id,
        CommandString(*this, current_.id), mask);
  const sProperty property{
      .flag = 1, .reserved = {}, .property = CRPCClient::kPropertyTraceMask, .value = mask};
  const int result = rpcClient_->CmdSend(CRPCClient::kCmdPropertySet, property, vrm::kForever);
  current_.message->status = result == 0 ? kCIspCmdStatusDone : kCIspCmdStatusFailed;
  ReplyPost(sizeof(sCIspCmdWord));
  return 0;
}

// Each started stream gets the exposure filter's flicker command, at once, outside the machines.
int CDualStreamControllerBase::FlickerFreqSet(const sCommandCall& call) {
  auto& message = call.Message<sCIspCmdChHeader>();
  bool failed = false;
  int result = 0;
  for (uint32_t i = 0; i < streamCount_; ++i) {
    if ((startedMask_ >> i & 1) == 0) {
      continue;
    }
    message.channel = i;
    message.header.id = CISP_CMD_ORVAK_CH_AE_FLICKER_FREQ_SET;
    current_.status = 0;
    result = productController_ != nullptr
                 ? productController_->ChannelCommand(current_.message, current_.length,
                                                      &current_.replyRoom, &current_.status, false)
                 : -1;
    failed = failed || result != 0;
  }
  // Every channel's answer counts: one that failed fails the command.
  Refuse(failed ? kCIspCmdStatusFailed : kCIspCmdStatusDone);
  return result;
}

// The ends of power.

int CDualStreamControllerBase::PowerDown(const sCommandCall& /*call*/) {
  vrm::CLogger::Print("[%s] CMD = %#04x [%s]\n", Name(), current_.id,
                      CommandString(*this, current_.id));
  answered_ = true;  // never answered: the host sees the parked report instead
  vrm::CEnvironment::instance->Shutdown();
  return 0;
}

int CDualStreamControllerBase::Suspend(const sCommandCall& /*call*/) {
  vrm::CLogger::Print("[%s] CMD = %#04x [%s]\n", Name(), current_.id,
                      CommandString(*this, current_.id));
  rpcClient_->Suspend();
  ReplyPost();
  vrm::CEnvironment::instance->Suspend();
  return 0;
}

}  // namespace irisk
