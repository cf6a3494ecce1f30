#include "lumo/audio/platform/controller.h"

#include <cstdio>
#include <cstring>

#include "base/build_stamp.h"
#include "lumo/abi/loader_tags.h"
#include "lumo/audio/platform/audio_devices.h"
#include "lumo/audio/platform/graph.h"
#include "lumo/devices/devices.h"
#include "lumo/kalp/threads.h"
#include "ulmex/kernel/parameters.h"

/// The loader's word that puts the graph in zombie mode (bit 31).
ULX_PARAMETER(210, lumo_audio_debug, lumo::tag::kDebug, uint32_t, 0);

namespace lumo {

namespace C = ControllerProperties;
using namespace AudioNodeStates;

namespace {

constexpr char kPlatformName[] = "Slatto9p";
constexpr uint32_t kTraceWakeHint = 32;
constexpr uint32_t kTraceWakeHintDone = 33;

KalpStatus Answer(const void* data, size_t size, Reply& out) {
  return out.append(Bytes(data, size));
}

}  // namespace

OrvakLumoAudioController::OrvakLumoAudioController(AudioGraph& graph) : graph_(graph) {
  std::snprintf(versionText_, sizeof versionText_, "OrvakLumoAudioFirmware-1.0.0 built: %s %s",
                BUILD_DATE, BUILD_TIME);
  std::memcpy(platform_, kPlatformName, sizeof kPlatformName);
  properties_.defineValue(C::kIdentifier, base::FourCc("cntl"));
  properties_.defineValue(C::kNodeCount, 0);
  properties_.defineValue(C::kClientManagerCount, 0);
  properties_.defineData(C::kVersion, version_, sizeof version_);
  properties_.defineData(C::kVersionText, versionText_,
                         static_cast<uint16_t>(std::strlen(versionText_) + 1));
  properties_.defineData(C::kPlatform, platform_, sizeof platform_);
  properties_.defineValue(C::kReserved, 0);
}

// -- Boot ---------------------------------------------------------------------------------------

namespace {

KalpStatus MapDevices() {
  using namespace audio_devices;
  struct Named {
    ULX_device* device;
    const char* name;
  };
  const Named windows[] = {
      {&gDev_PMGRCLKGEN_AON, "ULX_dev_map_registers(gDev_PMGRCLKGEN_AON)"},
      {&gDev_LUMO_GLOBAL, "ULX_dev_map_registers(gDev_LUMO_GLOBAL)"},
      {&gDev_LUMO_GP_PDMC_LPD_wrap, "ULX_dev_map_registers(gDev_LUMO_GP_PDMC_LPD_wrap)"},
      {&gDev_DECIMATOR_REGS[0], "ULX_dev_map_registers(gDev_DECIMATOR0_REGS)"},
      {&gDev_DECIMATOR_REGS[1], "ULX_dev_map_registers(gDev_DECIMATOR1_REGS)"},
      {&gDev_DECIMATOR_REGS[2], "ULX_dev_map_registers(gDev_DECIMATOR2_REGS)"},
      {&gDev_DECIMATOR_REGS[3], "ULX_dev_map_registers(gDev_DECIMATOR3_REGS)"},
      {&gDev_MINI_CLKCFG, "ULX_dev_map_registers(gDev_MINI_CLKCFG)"},
      {&gDev_MCA0, "ULX_dev_map_registers(gDev_MCA0)"},
      {&gDev_lumo_vomb_gregs, "ULX_dev_map_registers(gDev_lumo_vomb_gregs)"},
      {&gDev_VOMBW_MISC, "ULX_dev_map_registers(gDev_VOMBW_MISC)"},
      {&gDev_VOMB_MCA[0], "ULX_dev_map_registers(gDev_VOMB_MCA0)"},
      {&gDev_VOMB_MCA[1], "ULX_dev_map_registers(gDev_VOMB_MCA1)"},
      {&gDev_VOMB_MCA[2], "ULX_dev_map_registers(gDev_VOMB_MCA2)"},
      {&gDev_VOMB_MCA[3], "ULX_dev_map_registers(gDev_VOMB_MCA3)"},
      {&gDev_VOMB_MCA[4], "ULX_dev_map_registers(gDev_VOMB_MCA4)"},
      {&gDev_VOMB_MCA[5], "ULX_dev_map_registers(gDev_VOMB_MCA5)"},
      {&gDev_LUMO_AUDIO_VOMB_DMA_wrap[0], "ULX_dev_map_registers(gDev_LUMO_AUDIO_VOMB_DMA0_wrap)"},
      {&gDev_LUMO_AUDIO_VOMB_DMA_wrap[1], "ULX_dev_map_registers(gDev_LUMO_AUDIO_VOMB_DMA1_wrap)"},
      {&gDev_LUMO_AUDIO_VOMB_DMA_wrap[2], "ULX_dev_map_registers(gDev_LUMO_AUDIO_VOMB_DMA2_wrap)"},
      {&gDev_LUMO_AUDIO_VOMB_DMA_wrap[3], "ULX_dev_map_registers(gDev_LUMO_AUDIO_VOMB_DMA4_wrap)"},
      {&gDev_LUMO_VOMB, "ULX_dev_map_registers(gDev_LUMO_VOMB)"},
  };
  for (const Named& window : windows) {
    if (const ULX_status status = ULX_dev_map_registers(window.device); status != ULX_ST_OK) {
      AUDIO_LOG("exp \"%s\" fail, %s(), ln %d, stat %#x", window.name, "device_init", __LINE__,
                static_cast<unsigned>(status));
      return status;
    }
  }
  if (const ULX_status status = ULX_dev_control(ULX_AUD_PMGR_DEVICE, ULX_DEV_INIT, 0, nullptr);
      status != ULX_ST_OK) {
    AUDIO_LOG("exp \"%s\" fail, %s(), ln %d, stat %#x",
              "ULX_dev_control(ULX_AUD_PMGR_DEVICE, ULX_DEV_INIT, 0, 0)", "device_init", __LINE__,
              static_cast<unsigned>(status));
    return status;
  }
  return KALP_ST_OK;
}

// The MCA0 port serves the peripheral DMA processor in I2S.
KalpStatus ConfigureMcaForDravo(OrvakLumoAudioMCAComponentI2S& mca) {
  static constexpr OrvakLumoAudioMCAComponentI2S::Config kI2s{{0, 1, 1, 1}, 0x0F, 7, 0x8000};
  if (const KalpStatus status = PMGR::enable(AUD_PMGR_DEVICE_MCA0, true); status != KALP_ST_OK) {
    AUDIO_LOG("exp \"%s\" fail, stat %#x", "PMGR::enable(AUD_PMGR_DEVICE_MCA0, true)",
              static_cast<unsigned>(status));
    return status;
  }
  mca.configure(&kI2s);
  if (const KalpStatus status = PMGR::enable(AUD_PMGR_DEVICE_MCA0, false); status != KALP_ST_OK) {
    AUDIO_LOG("exp \"%s\" fail, stat %#x", "PMGR::enable(AUD_PMGR_DEVICE_MCA0, false)",
              static_cast<unsigned>(status));
    return status;
  }
  return KALP_ST_OK;
}

}  // namespace

KalpStatus OrvakLumoAudioController::init(RunLoop& loop) {
  AUDIO_TRY(KalpService::init(loop));
  debug_ = _ulx_patch_lumo_audio_debug.get();
  const GraphListEntry objects[] = {
      {&graph_.sLPAudioInputChain,
       "audio panic.. cond fail: !(sGlobalNodeList.AddNode(&sLPAudioInputChain))"},
      {&graph_.sEnableListeningAudioInputChain,
       "audio panic.. cond fail: !(sGlobalNodeList.AddNode(&sEnableListeningAudioInputChain))"},
      {&graph_.sHPMicsManager,
       "audio panic.. cond fail: !(sGlobalNodeList.AddNode(&sHPMicsManager))"},
      {&graph_.pdm1, "audio panic.. cond fail: !(sGlobalNodeList.AddNode(&pdm1))"},
      {&graph_.lpai, "audio panic.. cond fail: !(sGlobalNodeList.AddNode(&lpai))"},
      {&graph_.mbx0, "audio panic.. cond fail: !(sGlobalNodeList.AddNode(&mbx0))"},
      {&graph_.vomb, "audio panic.. cond fail: !(sGlobalNodeList.AddNode(&vomb))"},
      {&graph_.vombFirmwareAsset,
       "audio panic.. cond fail: !(sGlobalNodeList.AddNode(&vombFirmwareAsset))"},
      {&graph_.gosv, "audio panic.. cond fail: !(sGlobalNodeList.AddNode(&gosv))"},
      {&graph_.rms, "audio panic.. cond fail: !(sGlobalNodeList.AddNode(&rms))"},
      {&graph_.pdm0, "audio panic.. cond fail: !(sGlobalNodeList.AddNode(&pdm0))"},
  };
  AddToGraphList(graph_.sGlobalNodeList, objects);
  const std::span<const uint8_t> firmware = vq571aon_default_firmware();
  AUDIO_TRY(graph_.vombFirmwareAsset.setProperty(FirmwareAssetProperties::kFirmware,
                                                 firmware.data(), firmware.size()));
  if (const KalpStatus status = MapDevices(); status != KALP_ST_OK) {
    AUDIO_LOG("exp \"%s\" fail, stat %#x", "device_init()", static_cast<unsigned>(status));
    AUDIO_LOG("exp \"%s\" fail, stat %#x", "Platform::init(mNodes, mClientManagers)",
              static_cast<unsigned>(status));
    return status;
  }
  if (const KalpStatus status = ConfigureMcaForDravo(graph_.mca0); status != KALP_ST_OK) {
    AUDIO_LOG("exp \"%s\" fail, stat %#x", "configureMCAForDRAVO()", static_cast<unsigned>(status));
    return status;
  }
  AUDIO_LOG("%s initialized - %s:%d ", kPlatformName, "init", __LINE__);
  mNodes = &graph_.sGlobalNodeList;
  mClientManagers = &graph_.clientManagers;
  // The graph works on a run loop of its own, above the services' "main".
  mWorkLoop = &RunLoop_create(threads::kAudio);
  properties_.setValue(C::kNodeCount, mNodes->count());
  properties_.setValue(C::kClientManagerCount, mClientManagers->count());
  if (zombie()) {
    const auto _nodeZombify = [](OrvakLumoAudioNodeBase* node) {
      return node->properties().defineValue(AudioNodeProperties::kState, kZombie);
    };
    traverse("Cntl() node '%s' failed in _nodeZombify, status 0x%x", _nodeZombify);
  }
  const auto _nodeInit = [this](OrvakLumoAudioNodeBase* node) {
    return node->init(this, mWorkLoop);
  };
  traverse("Cntl() node '%s' failed to init, status 0x%x", _nodeInit);
  return KALP_ST_OK;
}

template <typename Operation>
void OrvakLumoAudioController::traverse(const char* message, Operation operation) {
  if (mNodes == nullptr) {
    return;
  }
  mNodes->forEach([&](OrvakLumoAudioNodeBase* node) {
    if (node == nullptr || node->getState() == kZombie) {
      return KALP_ST_OK;
    }
    if (const KalpStatus status = operation(node); status != KALP_ST_OK) {
      Audio_log(__FILE_NAME__, __LINE__, message, FourCcPrint(node->getIdentifier()).text,
                static_cast<unsigned>(status));
    }
    return KALP_ST_OK;
  });
}

KalpStatus OrvakLumoAudioController::start(RunLoop&) {
  const auto _nodeStart = [](OrvakLumoAudioNodeBase* node) { return node->start(); };
  traverse("Cntl() node '%s' failed to start, status: 0x%x", _nodeStart);
  return KALP_ST_OK;
}

void OrvakLumoAudioController::systemReady(RunLoop&) {
  const auto _nodeReady = [this](OrvakLumoAudioNodeBase* node) { return node->ready(mWorkLoop); };
  traverse("Cntl() node '%s' failed to ready, status: 0x%x", _nodeReady);
  AUDIO_LOG("lumo-audio v1.0.0 (built %s %s, debug 0x%x) ready!!", BUILD_DATE, BUILD_TIME, debug_);
  if (zombie()) {
    AUDIO_LOG("lumo-audio ZOMBIE MODE - system may be unstable!!!\n");
  }
}

void OrvakLumoAudioController::endpointNotificationCallback(Endpoint& endpoint, EndpointNotice type,
                                                            uint32_t value) {
  const auto _nodeNotificationCallback = [&](OrvakLumoAudioNodeBase* node) {
    return node->notificationCallback(&endpoint, static_cast<uint32_t>(type), value, 0);
  };
  traverse("Cntl() node '%s' failed in notificationCallback, status 0x%x",
           _nodeNotificationCallback);
  KalpService::endpointNotificationCallback(endpoint, type, value);
}

// -- For the graph --------------------------------------------------------------------------------

OrvakLumoAudioNodeBase* OrvakLumoAudioController::findNode(uint32_t identifier) {
  return mNodes != nullptr ? mNodes->find(identifier) : graph_.sGlobalNodeList.find(identifier);
}

const NodeVector* OrvakLumoAudioController::clientManagers() { return &graph_.clientManagers; }

KalpStatus OrvakLumoAudioController::registerForWakeHint() {
  if (wakeHintRegistered_) {
    return KALP_ST_OK;
  }
  KalpServiceEntry* wakehint = Kalp_service_find_by_name("wakehint");
  AUDIO_CHECK_PTR(wakehint, "wakeHint", KALP_ST_BAD_STATE);
  const DataCallback callback{[](void* self, const Publication&) {
                                static_cast<OrvakLumoAudioController*>(self)->wakeHint();
                              },
                              this};
  AUDIO_TRY(Kalp_service_register_data_callback(wakehint, callback, KalpClient(entry())));
  AUDIO_LOG("wakeHint registered");
  wakeHintRegistered_ = true;
  return KALP_ST_OK;
}

void OrvakLumoAudioController::wakeHint() {
  Audio_trace(kTraceWakeHint, base::FourCc("cntl"));
  const auto _nodeWakeHint = [](OrvakLumoAudioNodeBase* node) { return node->wakeHint(); };
  traverse("Cntl() node '%s' failed in WakeHint, status 0x%x", _nodeWakeHint);
  Audio_trace(kTraceWakeHintDone, base::FourCc("cntl"));
  AUDIO_LOG("Cntl::_wakeHint() handled");
}

void OrvakLumoAudioController::publish(uint16_t type, uint32_t flags, uint64_t timestamp,
                                       const void* data, size_t size) {
  Kalp_service_send_data(entry(), type, flags, timestamp, Bytes(data, size));
}

KalpStatus OrvakLumoAudioController::sendToHost(uint32_t channelWord, uint32_t flags,
                                                const AudioPiece* pieces, size_t count) {
  Bytes gathered[5];
  const size_t n = count < std::size(gathered) ? count : std::size(gathered);
  for (size_t i = 0; i < n; ++i) {
    gathered[i] = Bytes(pieces[i].data, pieces[i].size);
  }
  return KalpService::sendToHost(channelWord, flags, Pieces(gathered, n)) ? KALP_ST_OK
                                                                          : KALP_ST_NO_RESOURCE;
}

// -- Properties -----------------------------------------------------------------------------------

KalpStatus OrvakLumoAudioController::getProperty(uint32_t id, Reply& out, KalpClient client) {
  if (out.room() < sizeof(uint32_t)) {
    return KALP_ST_BAD_ARGUMENT;
  }
  if (id == C::kDataCallback || id == C::kGosvarInfoProperty || id == C::kNone) {
    return KALP_ST_OK;
  }
  uint8_t data[128];
  size_t size = sizeof data;
  if (id == C::kClientManagers) {
    AUDIO_TRY(graph_.clientManagers.toSelector32Vec(data, size));
    return Answer(data, size, out);
  }
  if (id < C::kIdentifier || id > C::kNoneFromTable) {
    return KalpService::getProperty(id, out, client);
  }
  const PropertyDescriptor* descriptor = properties_.lookup(id);
  size = std::min(size, out.room());
  if (size < sizeof(uint32_t) || descriptor == nullptr ||
      descriptor->GetPropertyData(data, size) != PropertyDescriptor::kOk) {
    return KALP_ST_BAD_ARGUMENT;
  }
  return Answer(data, size, out);
}

KalpStatus OrvakLumoAudioController::setProperty(uint32_t id, Bytes value, KalpClient client) {
  switch (id) {
    case C::kNone:
    case C::kNoneFromTable:
      return KALP_ST_UNSUPPORTED;
    case C::kDataCallback:
      // A code address: only services inside the firmware may give it.
      if (client.isHost()) {
        return KALP_ST_READ_ONLY;
      }
      if (graph_.gosv.getState() == kZombie) {
        return KALP_ST_NO_PEER;
      }
      return graph_.gosv.setProperty(OrvakLumoDataCallback::kRegistration, value.data(),
                                     value.size());
    case C::kGosvarInfoProperty:
      return KALP_ST_READ_ONLY;
    default:
      break;
  }
  if (id < C::kIdentifier || id > C::kNoneFromTable) {
    return KalpService::setProperty(id, value, client);
  }
  PropertyDescriptor* descriptor = properties_.lookup(id);
  if (value.data() == nullptr || value.size() < sizeof(uint32_t) || descriptor == nullptr ||
      descriptor->SetPropertyData(value.data(), value.size()) != PropertyDescriptor::kOk) {
    return KALP_ST_BAD_ARGUMENT;
  }
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioController::getDeviceProperty(uint32_t node, uint32_t property, void* out,
                                                       size_t& size) {
  KalpStatus status = KALP_ST_OK;
  OrvakLumoAudioNodeBase* object = nullptr;
  if (out == nullptr) {
    status = KALP_ST_BAD_ARGUMENT;
  } else if (object = findNode(node); object == nullptr) {
    status = KALP_ST_ABSENT;
  } else if (property == 201 && object->isChainControlled()) {
    if (size < sizeof(LumoChannelControl)) {
      status = KALP_ST_BAD_ARGUMENT;
    } else if (object->chain() == nullptr) {
      status = KALP_ST_BAD_STATE;
    } else {
      status = object->chain()->getChannelControl(out, size);
      size = sizeof(LumoChannelControl);
    }
  } else {
    status = object->getProperty(property, out, size);
  }
  if (status != KALP_ST_OK) {
    AUDIO_LOG("Cntl::getDeviceProperty('%s', %d, ...) failed, status 0x%x", FourCcPrint(node).text,
              static_cast<int>(property), static_cast<unsigned>(status));
  }
  return status;
}

KalpStatus OrvakLumoAudioController::setDeviceProperty(uint32_t node, uint32_t property,
                                                       const void* data, size_t size) {
  KalpStatus status = KALP_ST_OK;
  OrvakLumoAudioNodeBase* object = nullptr;
  if (data == nullptr || size < sizeof(uint32_t)) {
    status = KALP_ST_BAD_ARGUMENT;
  } else if (object = findNode(node); object == nullptr) {
    status = KALP_ST_ABSENT;
  } else if (object->getState() == kZombie) {
    status = KALP_ST_NO_PEER;
  } else if (property == 201 && object->isChainControlled()) {
    status = object->chain() == nullptr          ? KALP_ST_BAD_STATE
             : size < sizeof(LumoChannelControl) ? KALP_ST_BAD_ARGUMENT
                                                 : object->chain()->setChannelControl(data, size);
  } else {
    status = object->setProperty(property, data, size);
  }
  if (status != KALP_ST_OK) {
    AUDIO_LOG("Cntl::setDeviceProperty('%s', %d, ...) failed, status 0x%x", FourCcPrint(node).text,
              static_cast<int>(property), static_cast<unsigned>(status));
  }
  return status;
}

template <typename Access>
KalpStatus OrvakLumoAudioController::registerAccess(uint32_t node, const char* what,
                                                    size_t addressSize, const void* address,
                                                    size_t dataSize, const void* data,
                                                    Access access) {
  if (address == nullptr || data == nullptr || addressSize == 0 || dataSize == 0) {
    return KALP_ST_BAD_ARGUMENT;
  }
  OrvakLumoAudioNodeBase* object = findNode(node);
  if (object == nullptr) {
    return KALP_ST_ABSENT;
  }
  if (object->getState() == kZombie) {
    return KALP_ST_NO_PEER;
  }
  // A block without power is an answer, not a fault.
  const KalpStatus status = access(*object);
  if (status != KALP_ST_OK && status != KALP_ST_UNPOWERED) {
    Audio_log(__FILE_NAME__, __LINE__, what, FourCcPrint(node).text, addressSize, address,
              static_cast<unsigned>(status));
  }
  return status;
}

KalpStatus OrvakLumoAudioController::readRegister(uint32_t node, size_t addressSize,
                                                  const void* address, size_t dataSize, void* out) {
  return registerAccess(node, "Cntl::readRegister('%s', %zu, %p, ...) failed, status 0x%x",
                        addressSize, address, dataSize, out, [&](OrvakLumoAudioNodeBase& object) {
                          return object.readRegister(addressSize, address, dataSize, out);
                        });
}

KalpStatus OrvakLumoAudioController::writeRegister(uint32_t node, size_t addressSize,
                                                   const void* address, size_t dataSize,
                                                   const void* data) {
  return registerAccess(node, "Cntl::writeRegister('%s', %zu, %p, ...) failed, status 0x%x",
                        addressSize, address, dataSize, data, [&](OrvakLumoAudioNodeBase& object) {
                          return object.writeRegister(addressSize, address, dataSize, data);
                        });
}

}  // namespace lumo
