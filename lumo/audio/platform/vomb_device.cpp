#include "lumo/audio/platform/vomb_device.h"

#include <cstring>

#include "lumo/audio/platform/audio_devices.h"
#include "lumo/devices/devices.h"
#include "ulmex/drivers/gpio/dev_gpio.h"
#include "ulmex/kernel/heap.h"

namespace lumo {

using namespace AudioNodeStates;
namespace V = VOMBProperties;
namespace F = FirmwareAssetProperties;

namespace {

constexpr uint32_t kWindowCapacity = 0x1000000;  // the Vomb window's bytes
constexpr uint32_t kCoreCount = 2;
constexpr uint32_t kTraceChange = 22;
constexpr uint32_t kTraceChangeDone = 23;

constexpr uint32_t kMutedRamp = 0xDA741;
constexpr uint32_t kUnmutedRamp = 0x369D0;
constexpr uint32_t kGainZero = 0x00000000;
constexpr uint32_t kGainOne = 0x3F800000;  // 1.0f

uint32_t Checksum(const uint8_t* data, uint32_t size) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i + 4 <= size; i += 4) {
    uint32_t word;
    std::memcpy(&word, data + i, sizeof word);
    sum ^= word;
  }
  return sum;
}

void WindowWrite(ULX_device* window, uint32_t offset, uint32_t value) {
  window->registers().Write(base::Register32{offset}, value);
}

uint32_t WindowRead(ULX_device* window, uint32_t offset) {
  return window->registers().Read(base::Register32{offset});
}

}  // namespace

// -- The resource and the asset ----------------------------------------------------------------

KalpStatus OrvakLumoAudioResource::relocate(uint8_t* buffer, uint32_t size) {
  AUDIO_ASSERT_TEXT(!(isWriteAccessLocked()), "!(isWriteAccessLocked())", KALP_ST_LOCKED);
  memory_ = buffer;
  allocated_ = size;
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioResource::updateWithResource(uint32_t size, const void* record) {
  AUDIO_ASSERT_TEXT(!(isWriteAccessLocked()), "!(isWriteAccessLocked())", KALP_ST_LOCKED);
  AUDIO_ASSERT(record != nullptr, KALP_ST_BAD_ARGUMENT);
  AUDIO_ASSERT_TEXT(size >= 12, "inResourceDataSize >= sizeof(FWdtResource)", KALP_ST_BAD_ARGUMENT);
  const auto* bytes = static_cast<const uint8_t*>(record);
  uint32_t bufferSize = 0;
  std::memcpy(&descriptor_.tag, bytes, 4);
  std::memcpy(&descriptor_.word, bytes + 4, 4);
  std::memcpy(&bufferSize, bytes + 8, 4);
  AUDIO_CHECK(size - 12 >= bufferSize, KALP_ST_BAD_ARGUMENT);
  return copyResourceData(bufferSize, bytes + 12, true);
}

KalpStatus OrvakLumoAudioResource::copyResourceData(uint32_t size, const void* data,
                                                    bool allowReference) {
  AUDIO_CHECK(data != nullptr && size != 0, KALP_ST_BAD_ARGUMENT);
  if (memory_ != nullptr) {
    if (size > allocated_) {
      AUDIO_LOG(
          "OrvakLumoAudioResource::%s(..) inResourceDataSize(%lu) > "
          "mAllocatedMemoryDataSize(%lu)",
          __func__, static_cast<unsigned long>(size), static_cast<unsigned long>(allocated_));
      return KALP_ST_NO_MEMORY;
    }
    if (data != memory_) {
      std::memcpy(memory_, data, size);
    }
  } else if (allowReference) {
    external_ = static_cast<const uint8_t*>(data);
  } else {
    AUDIO_LOG(
        "OrvakLumoAudioResource::%s(..) unable to copy resource. No memory resource "
        "available",
        __func__);
    return KALP_ST_NO_MEMORY;
  }
  dataSize_ = size;
  checksum_ = Checksum(buffer(), size);
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioResource::updateWithResourceNoDescriptor(uint32_t word, uint16_t shortWord,
                                                                  uint32_t size, const void* data) {
  descriptor_ = {base::FourCc("FWdt"), word, shortWord};
  return copyResourceData(size, data, true);
}

OrvakLumoAudioFirmwareAsset::OrvakLumoAudioFirmwareAsset(uint32_t identifier,
                                                         OrvakLumoAudioPropertyTable& table)
    : OrvakLumoAudioNodeBase(identifier, base::FourCc("FWAt"), table) {
  table.defineValue(F::kAllocation, kArea, PropertyDescriptor::kReadOnly);
  table.defineValue(F::kImageSize, 0, PropertyDescriptor::kReadOnly);
  table.defineValue(F::kChecksum, 0, PropertyDescriptor::kReadOnly);
  table.defineValue(204, 0, PropertyDescriptor::kReadOnly);
}

KalpStatus OrvakLumoAudioFirmwareAsset::_setProperty(uint32_t id, const void* data, size_t size) {
  AUDIO_CHECK(data != nullptr, KALP_ST_BAD_ARGUMENT);
  if (id >= F::kAllocation && id <= 204) {
    return KALP_ST_READ_ONLY;
  }
  if (id != F::kFirmware) {
    return KALP_ST_OK;
  }
  AUDIO_CHECK_TEXT(!(size > resource_.getMemoryAllocationSize()),
                   "!(inPropertyDataSize > mFirmwareResource.getMemoryAllocationSize())",
                   KALP_ST_LENGTH_MISMATCH);
  AUDIO_TRY(resource_.updateWithResourceNoDescriptor(0, 0, static_cast<uint32_t>(size), data));
  setValue(F::kImageSize, resource_.getBufferSize());
  setValue(F::kChecksum, resource_.checksum());
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioFirmwareAsset::checkAccess(size_t addressSize, const void* address,
                                                    size_t size, const void* data,
                                                    uint32_t& start) const {
  AUDIO_CHECK_TEXT(addressSize == sizeof(uint32_t), "inAddressSize == sizeof(uint32_t)",
                   KALP_ST_BAD_ARGUMENT);
  AUDIO_CHECK_TEXT((size % sizeof(uint32_t)) == 0, "(inDataSize % sizeof(uint32_t)) == 0",
                   KALP_ST_BAD_ARGUMENT);
  AUDIO_CHECK(address != nullptr && data != nullptr, KALP_ST_BAD_ARGUMENT);
  std::memcpy(&start, address, sizeof start);
  AUDIO_CHECK_TEXT(!((uint64_t{start} + size) > resource_.getBufferSize()),
                   "!((startAddress + inDataSize) > mFirmwareResource.getBufferSize())",
                   KALP_ST_BAD_ARGUMENT);
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioFirmwareAsset::_readRegister(size_t addressSize, const void* address,
                                                      size_t size, void* out) {
  uint32_t start = 0;
  AUDIO_TRY(checkAccess(addressSize, address, size, out, start));
  std::memcpy(out, resource_.buffer() + start, size);
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioFirmwareAsset::_writeRegister(size_t addressSize, const void* address,
                                                       size_t size, const void* data) {
  uint32_t start = 0;
  AUDIO_TRY(checkAccess(addressSize, address, size, data, start));
  std::memcpy(image_ + start, data, size);
  return KALP_ST_OK;
}

// -- The loader's hooks -------------------------------------------------------------------------

ULX_status VombMapper::map_segments(std::span<ULX_cpu_segment> list) {
  if (list.size() > kMaxSegments) {
    AUDIO_LOG("VombMapper: too many segments %d, max %d", static_cast<int>(list.size()),
              static_cast<int>(kMaxSegments));
    return 0x80000001;
  }
  if (list.size() < 2) {
    AUDIO_LOG(
        "VombMapper::performMapSegments() regpre_seg(%p) or regpost_seg(%p) missing from "
        "firmware binary",
        static_cast<void*>(list.empty() ? nullptr : &list.front()), nullptr);
    return 0x80000001;
  }
  ULX_cpu_segment& pre = list.front();
  ULX_cpu_segment& post = list.back();
  if (pre_ == nullptr) {
    pre_ = static_cast<uint8_t*>(ulx_calloc(1, pre.size + 1));
    if (pre_ == nullptr) {
      AUDIO_LOG("VombMapper: no regpre_data");
      return 0x80000005;
    }
    post_ = static_cast<uint8_t*>(ulx_calloc(1, post.size + 1));
    if (post_ == nullptr) {
      AUDIO_LOG("VombMapper: no regpost_data");
      return 0x80000005;
    }
    preSize_ = pre.size;
    postSize_ = post.size;
    if (preSize_ + postSize_ > kBufferLimit) {
      AUDIO_LOG(
          "VombMapper: regpre_size(%zu) and regpost_size(%zu) bytes exceed max(%d), heap "
          "allocation exceeded, continuing...",
          preSize_, postSize_, static_cast<int>(kBufferLimit));
    }
  } else if (pre.size != preSize_ || post.size != postSize_) {
    AUDIO_LOG("VombMapper: size mismatch regpre_size(%zu) regpre_seg->size(%zu)", preSize_,
              pre.size);
    return 0x8000000A;
  }
  if (const ULX_status status = map_regions(); status != ULX_ST_OK) {
    return status;
  }
  pre.mapped = pre_;
  post.mapped = post_;
  for (ULX_cpu_segment& segment : list.subspan(1, list.size() - 2)) {
    if (place(segment) != ULX_ST_OK) {
      return 0x8000000C;
    }
  }
  return ULX_ST_OK;
}

ULX_status VombMapper::postSegmentLoad(const ULX_cpu_segment& segment) {
  if (segment.mapped != pre_ && segment.mapped != post_) {
    return ULX_ST_OK;
  }
  // {offset, value} pairs into the register window.
  for (size_t at = 0; at + 8 <= segment.size; at += 8) {
    uint32_t pair[2];
    std::memcpy(pair, segment.mapped + at, sizeof pair);
    if (uint64_t{pair[0]} + 4 > kWindowCapacity) {
      AUDIO_LOG("VombMapper::postSegmentLoad() range check failed <offset,value>: <0x%x, 0x%x>",
                pair[0], pair[1]);
      break;
    }
    WindowWrite(window_, pair[0], pair[1]);
  }
  return ULX_ST_OK;
}

void VombMapper::releaseBuffers() {
  ulx_free(pre_);
  ulx_free(post_);
  pre_ = post_ = nullptr;
  preSize_ = postSize_ = 0;
}

ULX_status VombCluster::resetCores() {
  const uint32_t cores = WindowRead(globals_, 8);
  if (cores == 0) {
    return 0x80000007;
  }
  struct MemoryWords {
    uint32_t s1, s2, s3;
  };
  static constexpr MemoryWords kMemories[kCoreCount] = {{0x80, 0x80, 0}, {0x1800, 0xC00, 0x1000}};
  for (uint32_t i = 0; i < cores && i < kCoreCount; ++i) {
    const uint32_t core = i << 20;
    const uint32_t units = WindowRead(window_, core + 0x80010) & 0xF;
    WindowWrite(window_, core + 0x8000C, 1);
    WindowWrite(window_, core + 0x80008, 0xFF00FF00);
    for (uint32_t k = 0; k < 4; ++k) {
      WindowWrite(window_, core + 0x80370 + 4 * k, 0);
    }
    for (uint32_t j = 0; j < units; ++j) {
      for (uint32_t k = 0; k < 8; ++k) {
        WindowWrite(window_, 0xE00000 + 1024 * i + 4 * j + 32 * k, 0);
      }
      WindowWrite(window_, core + 0x80024 + 4 * j, 0);
      WindowWrite(window_, core + 0x800AC + 4 * j, 0);
      for (uint32_t k = 0; k < 4; ++k) {
        WindowWrite(window_, core + 0x800CC + 4 * j + 128 * k, 0);
        WindowWrite(window_, core + 0x800EC + 4 * j + 128 * k, 0);
      }
      for (uint32_t k = 0; k < 7; ++k) {
        WindowWrite(window_, core + 0x8028C + 4 * j + 32 * k, 0);
      }
    }
    const MemoryWords& memory = kMemories[i];
    for (uint32_t m = 0; m < memory.s3; ++m) {
      WindowWrite(window_, core + 4 * m, 0);
    }
    for (uint32_t m = 0; m < memory.s2; ++m) {
      for (uint32_t bank = 1; bank <= 3; ++bank) {
        WindowWrite(window_, core + 0x10000 * bank + 4 * m, 0);
      }
    }
    for (uint32_t m = 0; m < memory.s1; ++m) {
      for (uint32_t bank = 4; bank <= 7; ++bank) {
        WindowWrite(window_, core + 0x10000 * bank + 4 * m, 0);
      }
    }
  }
  for (uint32_t range = 0xF00800; range <= 0xF00B00; range += 0x100) {
    for (uint32_t word = 0; word < 64; ++word) {
      WindowWrite(window_, range + 4 * word, 0);
    }
  }
  // These clear when read; twice over, as the hardware asks.
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t range = 0xF01000; range <= 0xF01300; range += 0x100) {
      for (uint32_t word = 0; word < 64; ++word) {
        (void)WindowRead(window_, range + 4 * word);
      }
    }
  }
  return ULX_ST_OK;
}

ULX_status VombCluster::powerOn() {
  if (const ULX_status status = resetCores(); status != ULX_ST_OK) {
    return status;
  }
  return power_on();
}

// -- The node -------------------------------------------------------------------------------------

Slatto9pVOMBManagerDevice::Slatto9pVOMBManagerDevice(uint32_t identifier,
                                                     OrvakLumoAudioPropertyTable& table,
                                                     Links links, const Settings& settings)
    : OrvakLumoAudioNode(identifier, base::FourCc("vomb"), table, false, nullptr, links),
      settings_(settings),
      mDriverVOMBWMisc(settings.wmisc),
      mConfigVOMBWMisc(settings.wmiscConfig) {
  table.defineValue(V::kIdentification, 0, PropertyDescriptor::kReadOnly);
  table.defineValue(V::kReady, 0);
  table.defineValue(V::kNumCores, 0, PropertyDescriptor::kReadOnly);
  table.defineValue(V::kMode, 0);
  table.defineValue(V::kBufferLimit, 0);
  table.defineValue(V::kBuffersInUse, 0);
  table.defineValue(V::kMute, 0);
  table.defineValue(V::kMutePin, 0);
}

KalpStatus Slatto9pVOMBManagerDevice::init(AudioProvider* provider, RunLoop* runLoop) {
  AUDIO_CHECK(runLoop != nullptr, KALP_ST_NO_RESOURCE);
  RunLoopEventSource_initCallback(pinSource_, {[](void* self) {
                                                 auto& vomb =
                                                     *static_cast<Slatto9pVOMBManagerDevice*>(self);
                                                 GraphLockGuard guard(vomb.lock());
                                                 vomb._updateTargetGain();
                                               },
                                               this});
  if (OrvakLumoAudioPMGRClkGenClock::getInstance(&mPMGRClkGenVOMBClk, 0x40004) != KALP_ST_OK) {
    AUDIO_LOG("cond \"%s\" fail", "clockFound");
    AUDIO_LOG("exp \"%s\" fail",
              "PMGRClkGenClock::getInstance(&mPMGRClkGenVOMBClk, mVOMBClkRegOffset)");
    return KALP_ST_BAD_ARGUMENT;
  }
  AUDIO_TRY_TEXT(OrvakLumoAudioPMGR::getInstance(&mPMGRVOMB, AUD_PMGR_DEVICE_VOMB),
                 "PMGR::getInstance(&mPMGRVOMB, AUD_PMGR_DEVICE_VOMB)");
  const KalpStatus status = OrvakLumoAudioNode::init(provider, runLoop);
  AUDIO_LOG("%s::%s ret = %d", "Slatto9pVOMBMgr", "init", static_cast<int>(status));
  return status;
}

KalpStatus Slatto9pVOMBManagerDevice::ready(RunLoop* runLoop) {
  AUDIO_LOG("+ %s::%s ret = %d", "Slatto9pVOMBMgr", "ready", 0);
  RunLoop_addEventSource(*runLoop, pinSource_);
  const ULX_gpio_interrupt_args pin{.callback = &RunLoopEventSource_signalHook,
                                    .user = &pinSource_};
  ULX_gpio_configure(&devices::gpio[1], settings_.mutePin, ULX_GPIO_INTERRUPT_CHANGE, &pin);
  GraphLockGuard guard(lock());
  AUDIO_TRY(OrvakLumoAudioNode::ready(runLoop));
  setValue(V::kReady, 1);
  AUDIO_TRY_TEXT(_enableVOMBPS(true), "_enableVOMBPS(true)");
  AUDIO_TRY(_enableVOMBClock(true));
  setValue(V::kIdentification, WindowRead(&audio_devices::gDev_lumo_vomb_gregs, 0));
  setValue(V::kNumCores, WindowRead(&audio_devices::gDev_lumo_vomb_gregs, 8));
  setValue(V::kBufferLimit, VombMapper::kBufferLimit);
  AUDIO_TRY(_enableVOMBClock(false));
  AUDIO_TRY(_enableVOMBPS(false));
  setValue(V::kMode, base::FourCc("wo  "));
  AUDIO_CHECK_TEXT(kCoreCount == value(V::kNumCores),
                   "SOUTH_BRIDGE_LUMO_LUMO_VOMBW_LUMO_VOMB_CORE_COUNT == "
                   "mPropertyTable[VOMBProperties::kNumCores].value",
                   KALP_ST_BAD_STATE);
  AUDIO_LOG("- %s::%s ret = %d", "Slatto9pVOMBMgr", "ready", 0);
  return KALP_ST_OK;
}

KalpStatus Slatto9pVOMBManagerDevice::_setProperty(uint32_t id, const void* data, size_t size) {
  switch (id) {
    case V::kIdentification:
    case V::kNumCores:
      AUDIO_LOG("fail, stat %#x, %s(), ln %d", static_cast<unsigned>(KALP_ST_READ_ONLY), __func__,
                __LINE__);
      return KALP_ST_READ_ONLY;
    case V::kMode:
      settings_.mapper->releaseBuffers();
      return KALP_ST_OK;
    case V::kMutePin:
      return KALP_ST_UNSUPPORTED;
    case V::kMute:
      AUDIO_CHECK(data != nullptr, KALP_ST_BAD_ARGUMENT);
      AUDIO_CHECK_TEXT(sizeof(bool) <= size, "sizeof(bool) <= inPropertyDataSize",
                       KALP_ST_BAD_ARGUMENT);
      setValue(V::kMute, *static_cast<const uint8_t*>(data));
      return _updateTargetGain();
    default:
      return OrvakLumoAudioNode::_setProperty(id, data, size);
  }
}

KalpStatus Slatto9pVOMBManagerDevice::vombPerformStateChange(StateChange type, bool& pending) {
  const uint32_t target = StateOfChange(type);
  const bool on = Ordinal(target) >= Ordinal(settings_.vombOnState);
  if (on != enabled_) {
    Audio_trace(kTraceChange, getIdentifier(), changes_, state(), target);
    const KalpStatus status = on ? _enableVomb() : _disableVomb();
    Audio_trace(kTraceChangeDone, getIdentifier(), changes_++, status);
    if (status != KALP_ST_OK) {
      AUDIO_LOG("exp \"%s\" fail, stat %#x", on ? "_enableVomb()" : "_disableVomb()",
                static_cast<unsigned>(status));
      return status;
    }
    enabled_ = on;
  }
  return OrvakLumoAudioNode::_performStateChange(type, pending);
}

KalpStatus Slatto9pVOMBManagerDevice::_performStateChange(StateChange type, bool& pending) {
  if (const KalpStatus status = vombPerformStateChange(type, pending); status != KALP_ST_OK) {
    AUDIO_LOG("exp \"%s\" fail, stat %#x", "super::_performStateChange(inTy, outPending)",
              static_cast<unsigned>(status));
    return status;
  }
  if (type == StateChange::kDownToPreWarm1) {
    RunLoopEventSource_disable(pinSource_);
  } else if (type == StateChange::kUpToPowered) {
    RunLoopEventSource_enable(pinSource_);
    return _updateTargetGain();
  }
  return KALP_ST_OK;
}

KalpStatus Slatto9pVOMBManagerDevice::_powerUp(bool& pending) {
  AUDIO_TRY_TEXT(_loadFirmware(), "_loadFirmware()");
  pending = false;
  return KALP_ST_OK;
}

KalpStatus Slatto9pVOMBManagerDevice::_enableVOMBPS(bool on) {
  if (on) {
    AUDIO_TRY(mPMGRVOMB->enable(true));
    return KALP_ST_OK;
  }
  AUDIO_TRY(mPMGRVOMB->reset(true));
  AUDIO_TRY(mPMGRVOMB->reset(false));
  AUDIO_TRY(mPMGRVOMB->enable(false));
  return KALP_ST_OK;
}

KalpStatus Slatto9pVOMBManagerDevice::_enableVOMBClock(bool on) {
  // A clock that will not follow is noted and worked around by the Vomb's own firmware.
  if (mPMGRClkGenVOMBClk == nullptr) {
    AUDIO_LOG("ptr \"%s\" is null, cant cont, %s(), ln %d, stat %#x", "mPMGRClkGenVOMBClk",
              __func__, __LINE__, static_cast<unsigned>(KALP_ST_BAD_STATE));
    return KALP_ST_OK;
  }
  if (on && mPMGRClkGenVOMBClk->setSource(settings_.clockSource, settings_.clockFrequency) !=
                KALP_ST_OK) {
    AUDIO_LOG("exp \"%s\" fail", "mPMGRClkGenVOMBClk->setSource(mVOMBClkSrc, mVOMBClkFreq)");
  }
  if (mPMGRClkGenVOMBClk->enable(on) != KALP_ST_OK) {
    AUDIO_LOG("exp \"%s\" fail", "mPMGRClkGenVOMBClk->enable(inEnable)");
  }
  return KALP_ST_OK;
}

KalpStatus Slatto9pVOMBManagerDevice::_enableVomb() {
  AUDIO_TRY(_enableVOMBClock(true));
  AUDIO_TRY_TEXT(_enableVOMBPS(true), "_enableVOMBPS(true)");
  if (mConfigVOMBWMisc != nullptr) {
    AUDIO_TRY(mDriverVOMBWMisc->reset());
  }
  AUDIO_TRY(_loadFirmware());
  if (mConfigVOMBWMisc != nullptr) {
    AUDIO_TRY(mDriverVOMBWMisc->configure(mConfigVOMBWMisc));
    AUDIO_TRY(mDriverVOMBWMisc->enable(true));
  }
  return KALP_ST_OK;
}

KalpStatus Slatto9pVOMBManagerDevice::_disableVomb() {
  if (mConfigVOMBWMisc != nullptr) {
    AUDIO_TRY(mDriverVOMBWMisc->enable(false));
  }
  AUDIO_TRY(_enableVOMBPS(false));
  AUDIO_TRY(_enableVOMBClock(false));
  return KALP_ST_OK;
}

KalpStatus Slatto9pVOMBManagerDevice::_loadFirmware() {
  const uint8_t* image = settings_.firmware->buffer();
  const uint32_t size = settings_.firmware->bufferSize();
  AUDIO_CHECK_PTR(image, "image_buffer", KALP_ST_NOT_READY);
  AUDIO_CHECK_TEXT(size > 0, "image_size > 0", KALP_ST_NOT_READY);
  AUDIO_CHECK_TEXT(ULX_dev_is_mapped(&audio_devices::gDev_LUMO_VOMB),
                   "ULX_dev_is_mapped(gDev_LUMO_VOMB)", KALP_ST_BAD_STATE);
  if (const ULX_status status = settings_.cluster->powerOn(); status != ULX_ST_OK) {
    AUDIO_LOG("ULX exp \"%s\" fail, %s(), ln %d, stat %#x", "mVOMBCluster.powerOn()", __func__,
              __LINE__, static_cast<unsigned>(status));
    return KALP_ST_ABSENT;
  }
  ULX_cpu_memory_source source({image, size});
  if (const ULX_status status = ULX_cpu_load_firmware(settings_.cluster, &source);
      status != ULX_ST_OK) {
    AUDIO_LOG("ULX exp \"%s\" fail, %s(), ln %d, stat %#x",
              "mVOMBCluster.loadFirmware(&vomb_firmware)", __func__, __LINE__,
              static_cast<unsigned>(status));
    return KALP_ST_LOAD_FAILED;
  }
  setValue(V::kBuffersInUse, settings_.mapper->bytesInUse());
  return KALP_ST_OK;
}

KalpStatus Slatto9pVOMBManagerDevice::_updateTargetGain() {
  bool level = true;
  ULX_gpio_get_level(&devices::gpio[1], settings_.mutePin, &level);
  setValue(V::kMutePin, level ? 0 : 1);
  const bool muted = value(V::kMutePin) != 0 || value(V::kMute) != 0;
  const uint32_t ramp = muted ? kMutedRamp : kUnmutedRamp;
  const uint32_t gain = muted ? kGainZero : kGainOne;
  AUDIO_LOG("%s::%s reg %#x rampTime %#x", "Slatto9pVOMBMgr", __func__, settings_.rampRegister,
            ramp);
  if (enabled_) {
    WindowWrite(&audio_devices::gDev_LUMO_VOMB, settings_.rampRegister, ramp);
  }
  AUDIO_LOG("%s::%s reg %#x gain %#x", "Slatto9pVOMBMgr", __func__, settings_.gainRegister, gain);
  if (enabled_) {
    WindowWrite(&audio_devices::gDev_LUMO_VOMB, settings_.gainRegister, gain);
  }
  return KALP_ST_OK;
}

KalpStatus Slatto9pVOMBManagerDevice::checkAccess(size_t addressSize, const void* address,
                                                  size_t size, const void* data) const {
  if (!enabled_) {
    return KALP_ST_UNPOWERED;
  }
  AUDIO_CHECK_TEXT(addressSize == sizeof(uint64_t), "inAddressSize == sizeof(uint64_t)",
                   KALP_ST_BAD_ARGUMENT);
  AUDIO_CHECK_TEXT((size % 4) == 0, "(inDataSize % kRegisterSize) == 0", KALP_ST_BAD_ARGUMENT);
  AUDIO_CHECK_TEXT(size > 0, "inDataSize > 0", KALP_ST_BAD_ARGUMENT);
  AUDIO_CHECK_PTR(address, "inAddress", KALP_ST_BAD_ARGUMENT);
  AUDIO_CHECK_PTR(data, "wordData", KALP_ST_BAD_ARGUMENT);
  uint64_t start = 0;
  std::memcpy(&start, address, sizeof start);
  AUDIO_CHECK_TEXT(kWindowCapacity >= (static_cast<uint32_t>(start) + uint64_t{size}),
                   "SOUTH_BRIDGE_LUMO_LUMO_VOMBW_LUMO_VOMB_CAPACITY >= (startAddress + inDataSize)",
                   KALP_ST_BAD_ARGUMENT);
  return KALP_ST_OK;
}

KalpStatus Slatto9pVOMBManagerDevice::_readRegister(size_t addressSize, const void* address,
                                                    size_t size, void* out) {
  AUDIO_TRY(checkAccess(addressSize, address, size, out));
  uint64_t start = 0;
  std::memcpy(&start, address, sizeof start);
  auto* words = static_cast<uint8_t*>(out);
  for (size_t i = 0; i < size; i += 4) {
    const uint32_t word =
        WindowRead(&audio_devices::gDev_LUMO_VOMB, static_cast<uint32_t>(start + i));
    std::memcpy(words + i, &word, 4);
  }
  return KALP_ST_OK;
}

KalpStatus Slatto9pVOMBManagerDevice::_writeRegister(size_t addressSize, const void* address,
                                                     size_t size, const void* data) {
  AUDIO_TRY(checkAccess(addressSize, address, size, data));
  uint64_t start = 0;
  std::memcpy(&start, address, sizeof start);
  const auto* words = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; i += 4) {
    uint32_t word;
    std::memcpy(&word, words + i, 4);
    WindowWrite(&audio_devices::gDev_LUMO_VOMB, static_cast<uint32_t>(start + i), word);
  }
  return KALP_ST_OK;
}

}  // namespace lumo
