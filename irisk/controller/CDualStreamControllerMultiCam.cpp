// The multi-camera session commands: a session is created and destroyed by the channel
// controller, which the zoom of several cameras at once also reaches.

#include <bit>

#include "irisk/abi/global_commands.h"
#include "irisk/controller/CDSControllerBase.h"
#include "irisk/controller/CDualStreamControllerBase.h"
#include "irisk/controller/channel_info.h"
#include "irisk/controller/command_string.h"
#include "irisk/resources/CIspRTResourceManager.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint16_t kUnitZoom = 1024;  // 1.0 in the zoom's 1/1024

}  // namespace

// Multi-camera sessions.

int CDualStreamControllerBase::MultiSessionCreate(const sCommandCall& call) {
  using Session = sCIspCmdMultiCamSessionCreate;
  const auto& message = call.Message<Session>();
  Print("[%s]  CMD = %#04x [%s]\n", Name(), current_.id, CommandString(*this, current_.id));
  const uint32_t groups = message.groups;
  if (groups > Session::kMaxGroups ||
      call.Extent() < offsetof(Session, group) + groups * sizeof(sCIspMultiCamGroup)) {
    Refuse(kCIspCmdStatusFailed);
    return 0;
  }
  Print("[%s] Create Session numCh %d, chMask %x numGrps %d\n", Name(), message.streams,
        message.streamMask, static_cast<int>(groups));
  for (uint32_t g = 0; g < groups; ++g) {
    Print("[%s] numChInGrp %u, chMaskInGrp %x, syncType %u\n", Name(), message.group[g].streams,
          message.group[g].streamMask, message.group[g].syncType);
  }
  // The session's tables have a slot for each of its streams: a count that its mask does not bear
  // out would leave slots without a stream. A session of no streams would take every channel off
  // its fixed pipes while counting as none, and the next channel to start would have no front end.
  const uint32_t mask = message.streamMask & ((1u << streamCount_) - 1);
  if (productController_ == nullptr || message.streams == 0 ||
      message.streams > Session::kStreams ||
      static_cast<uint32_t>(std::popcount(mask)) != message.streams) {
    Refuse(kCIspCmdStatusFailed);
    return 0;
  }
  if (SessionChangeRefused()) {
    return 0;
  }
  uint64_t rates[Session::kStreams] = {};
  productController_->MaxDataRateGet(mask, message.streams, rates);
  productController_->EnableMultiCamSession(true, &message);
  for (uint32_t i = 0; i < streamCount_; ++i) {
    if ((mask >> i & 1) != 0) {
      productController_->SetMultiCamBit(i, mask, true);
    }
  }
  if (CIspRTResourceManager* resources = CIspRTResourceManager::instance) {
    resources->CreateSession(&message, rates);
  }
  ReplyPost();
  return 0;
}

void CDualStreamControllerBase::DestroySession() {
  Print("[%s] Destroy Session\n", Name());
  if (productController_ == nullptr) {
    return;
  }
  for (uint32_t i = 0; i < streamCount_; ++i) {
    productController_->SetMultiCamBit(i, 0, false);
  }
  productController_->EnableMultiCamSession(false, nullptr);
  if (CIspRTResourceManager* resources = CIspRTResourceManager::instance) {
    resources->DestroySession();
  }
}

bool CDualStreamControllerBase::SessionChangeRefused() {
  for (uint32_t i = 0; i < streamCount_; ++i) {
    const int state =
        slots_[i].fsmChannel != nullptr ? vrm::CFSM::Get(slots_[i].fsmChannel) : kChannelIdle;
    if (state == kChannelStreaming || state == kChannelStandby) {
      VRM_ERROR("[%s] CMD = %#04x [%s]: INVALID AT THIS TIME, channel %u streams\n", Name(),
                current_.id, CommandString(*this, current_.id), static_cast<unsigned>(i));
      Refuse(kCIspCmdStatusNotAccepted);
      return true;
    }
  }
  return false;
}

int CDualStreamControllerBase::MultiCamSessionDestroy(const sCommandCall& /*call*/) {
  Print("[%s]  CMD = %#04x [%s]\n", Name(), current_.id, CommandString(*this, current_.id));
  if (SessionChangeRefused()) {
    return 0;
  }
  DestroySession();
  ReplyPost();
  return 0;
}

int CDualStreamControllerBase::MultiCamSessionStatus(const sCommandCall& call) {
  const int result = productController_ != nullptr
                         ? productController_->ProcessMultiCamSessionStatusCommand(call.message)
                         : -1;
  Refuse(result == 0 ? kCIspCmdStatusDone : kCIspCmdStatusFailed);
  return 0;
}

int CDualStreamControllerBase::MultiCamZoom(const sCommandCall& call) {
  using Zoom = sCIspCmdMultiCamZoom;
  auto& message = call.Message<Zoom>();
  Print("[%s]  CMD = %#04x [%s]\n", Name(), current_.id, CommandString(*this, current_.id));
  const uint32_t count = message.entries;
  // Each entry names a channel record, so both the count and every stream are checked first.
  bool valid = count <= Zoom::kMaxEntries &&
               call.Extent() >= offsetof(Zoom, entry) + count * sizeof(sCIspMultiCamZoomEntry);
  for (uint32_t k = 0; valid && k < count; ++k) {
    valid = message.entry[k].stream < streamCount_;
  }
  if (!valid || productController_ == nullptr) {
    Refuse(kCIspCmdStatusFailed);
    return 0;
  }
  uint8_t flags[Zoom::kMaxEntries] = {};
  for (uint32_t k = 0; k < count; ++k) {
    const sCIspMultiCamZoomEntry& entry = message.entry[k];
    Print("ch %d BES = %fx [%d] AUX = %fx [%d] YCC = %fx [%d]\n", entry.stream,
          entry.backEndZoom / 1024.0, entry.backEndZoom, entry.auxiliaryZoom / 1024.0,
          entry.auxiliaryZoom, entry.yccZoom / 1024.0, entry.yccZoom);
    const sDSCChannelInfo* info = productController_->ChannelInfoGet(entry.stream);
    flags[k] = info != nullptr && info->bStarted == 0 ? 1 : 0;
  }
  const uint32_t board = vrm::CEnvironment::instance->PlatformId();
  if (board == 7 || board == 8 || board == 16) {
    uint32_t kept = 0;
    for (uint32_t k = 0; k < count; ++k) {
      const sCIspMultiCamZoomEntry entry = message.entry[k];
      const sDSCChannelInfo* info = productController_->ChannelInfoGet(entry.stream);
      const bool unit = entry.backEndZoom == kUnitZoom && entry.auxiliaryZoom == kUnitZoom &&
                        entry.yccZoom == kUnitZoom;
      if (entry.stream == 2 && info != nullptr && info->bTileGdc != 0 && unit) {
        continue;
      }
      flags[kept] = flags[k];
      message.entry[kept++] = entry;
    }
    message.entries = static_cast<uint16_t>(kept);
    if (kept == 0) {
      ReplyPost();
      return 0;
    }
  }
  const int result = productController_->ProcessMulitCamZoomCommand(&message, flags);
  Refuse(result == 0 ? kCIspCmdStatusDone : kCIspCmdStatusFailed);
  return 0;
}

}  // namespace irisk
