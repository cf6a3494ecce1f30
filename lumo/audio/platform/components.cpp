#include "lumo/audio/platform/components.h"

#include "lumo/audio/graph_port.h"
#include "lumo/audio/node_base.h"
#include "lumo/audio/platform/audio_devices.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/interrupt.h"

namespace lumo {

namespace {

constexpr uint32_t kClockEnable = 1u << 31;
constexpr uint32_t kClockBusy = 1u << 30;
constexpr uint32_t kClockGated = 1u << 12;
constexpr uint32_t kSelectShift = 24;
constexpr uint32_t kSelectMask = 0xFu << kSelectShift;

constexpr uint32_t FourCc(const char (&text)[5]) { return base::FourCc(text); }

constexpr OrvakLumoAudioPMGRClkGenSource kSources[] = {
    {FourCc("xi0 "), 24'000'000},
    {FourCc("pllf"), 288'000'000},
    {FourCc("plla"), 48'000'000},
};

constexpr OrvakLumoAudioPMGRClkGenClock::DividedSource kDividedSources[] = {
    {0, FourCc("plla"), 1}, {1, FourCc("pllf"), 1}, {2, FourCc("pllf"), 2},
    {3, FourCc("pllf"), 3}, {4, FourCc("plla"), 2},
};

OrvakLumoAudioPMGR pmgr_instances[] = {
    {ULX_AUD_PMGR_DEVICE, AUD_PMGR_DEVICE_MCA0},
    {ULX_AUD_PMGR_DEVICE, AUD_PMGR_DEVICE_VOMB_LUMO_CLK},
    {ULX_AUD_PMGR_DEVICE, AUD_PMGR_DEVICE_AUDIO_SHIM, AUD_PMGR_DEVICE_VOMB},
    {ULX_AUD_PMGR_DEVICE, AUD_PMGR_DEVICE_VOMB},
};

// The clock generator's one output that the graph owns: the Vomb's.
OrvakLumoAudioPMGRClkGenClock vomb_clock(&audio_devices::gDev_PMGRCLKGEN_AON, 0x40004);

}  // namespace

// -- Power --------------------------------------------------------------------------------------

KalpStatus OrvakLumoAudioPMGR::enablePS(bool on) {
  if (const ULX_status status = ULX_pmgr_set_ps(pmgr_, device_, on ? kOnState : kOffState);
      status != ULX_ST_OK) {
    AUDIO_LOG("ULX exp \"%s\" fail, %s(), ln %d, stat %#x",
              "ULX_pmgr_set_ps(mRegHandle, (ULX_pmgr_device)deviceHandle, (inEnable) ? "
              "mDeviceOnState : mDeviceOffState)",
              __func__, __LINE__, static_cast<unsigned>(status));
    return KALP_ST_BAD_STATE;
  }
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioPMGR::reset(bool asserted) {
  return ULX_pmgr_reset(pmgr_, device_, asserted) == ULX_ST_OK ? KALP_ST_OK : KALP_ST_BAD_STATE;
}

KalpStatus OrvakLumoAudioPMGR::enable(bool on) {
  AUDIO_CHECK_TEXT(!((!on) && (refCount_ == 0)), "!((!inEnable) && (mRefCount == 0))",
                   KALP_ST_BAD_STATE);
  if (on && refCount_++ > 0) {
    return KALP_ST_OK;
  }
  if (!on && --refCount_ > 0) {
    return KALP_ST_OK;
  }
  if (on) {
    if (parent_ != 0) {
      if (const KalpStatus status = enable(parent_, true); status != KALP_ST_OK) {
        AUDIO_LOG("exp \"%s\" fail, stat %#x", "enable(mPowerDomainDevice, inEnable)",
                  static_cast<unsigned>(status));
        --refCount_;
        return status;
      }
    }
    if (const KalpStatus status = enablePS(true); status != KALP_ST_OK) {
      AUDIO_LOG("exp \"%s\" fail, stat %#x", "enablePS(true)", static_cast<unsigned>(status));
      --refCount_;
      return status;
    }
    enabled_ = true;
    return KALP_ST_OK;
  }
  if (const KalpStatus status = enablePS(false); status != KALP_ST_OK) {
    AUDIO_LOG("exp \"%s\" fail, stat %#x", "enablePS(false)", static_cast<unsigned>(status));
    ++refCount_;
    return status;
  }
  enabled_ = false;
  if (parent_ != 0) {
    AUDIO_TRY(enable(parent_, false));
  }
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioPMGR::getInstance(OrvakLumoAudioPMGR** out, uint32_t device) {
  for (OrvakLumoAudioPMGR& instance : pmgr_instances) {
    if (instance.device_ == device) {
      *out = &instance;
      return KALP_ST_OK;
    }
  }
  AUDIO_LOG("cond \"%s\" fail", "deviceFound");
  return KALP_ST_NOT_FOUND;
}

KalpStatus OrvakLumoAudioPMGR::enable(uint32_t device, bool on) {
  OrvakLumoAudioPMGR* instance = nullptr;
  AUDIO_TRY_TEXT(getInstance(&instance, device), "getInstance(&instance, handle)");
  AUDIO_TRY_TEXT(instance->enable(on), "instance->enable(inEnable)");
  return KALP_ST_OK;
}

// -- Clocks -------------------------------------------------------------------------------------

KalpStatus OrvakLumoAudioPMGRClkGenSource::getSourceFrequency(uint32_t name, uint32_t& frequency) {
  for (const OrvakLumoAudioPMGRClkGenSource& source : kSources) {
    if (source.name == name) {
      frequency = source.frequency;
      return KALP_ST_OK;
    }
  }
  AUDIO_LOG("cond \"%s\" fail", "sourceFound");
  return KALP_ST_BAD_ARGUMENT;
}

bool WaitForBits(ULX_device* block, uint32_t offset, uint32_t mask, uint32_t value, int tries) {
  const base::RegisterBlock registers = block->registers();
  for (int i = 0; i < tries; ++i) {
    if ((registers.Read(base::Register32{offset}) & mask) == value) {
      return true;
    }
  }
  return false;
}

void ClockGeneratorWrite(ULX_device* block, uint32_t offset, uint32_t value) {
  block->registers().Write(base::Register32{offset}, value);
  if (!WaitForBits(block, offset, kClockBusy, 0, 101)) {
    AUDIO_LOG("timeout waiting for value 0x%08X mask 0x%08X at 0x%016llX", 0u, kClockBusy,
              static_cast<unsigned long long>(block->base + offset));
  }
}

uint32_t OrvakLumoAudioPMGRClkGenClock::readSelect() const {
  return (block_->registers().Read(base::Register32{offset_}) & kSelectMask) >> kSelectShift;
}

void OrvakLumoAudioPMGRClkGenClock::writeSelect(uint32_t select) {
  const uint32_t old = block_->registers().Read(base::Register32{offset_});
  ClockGeneratorWrite(block_, offset_, (old & ~kSelectMask) | (select & 0xF) << kSelectShift);
}

void OrvakLumoAudioPMGRClkGenClock::gate(bool on) {
  const uint32_t old = block_->registers().Read(base::Register32{offset_});
  ClockGeneratorWrite(block_, offset_, on ? old & ~kClockGated : old | kClockGated);
}

KalpStatus OrvakLumoAudioPMGRClkGenClock::getSource(uint32_t& source, uint32_t& frequency) const {
  const uint32_t select = readSelect();
  for (const DividedSource& entry : kDividedSources) {
    if (entry.select == select) {
      uint32_t base = 0;
      AUDIO_TRY(OrvakLumoAudioPMGRClkGenSource::getSourceFrequency(entry.source, base));
      source = entry.source;
      frequency = base / entry.divider;
      return KALP_ST_OK;
    }
  }
  AUDIO_LOG("cond \"%s\" fail", "sourceFound");
  return KALP_ST_BAD_ARGUMENT;
}

KalpStatus OrvakLumoAudioPMGRClkGenClock::setSource(uint32_t source, uint64_t frequency) {
  uint32_t base = 0;
  AUDIO_TRY(OrvakLumoAudioPMGRClkGenSource::getSourceFrequency(source, base));
  AUDIO_CHECK(frequency != 0, KALP_ST_BAD_ARGUMENT);
  const auto divider =
      static_cast<uint32_t>(static_cast<float>(base) / static_cast<float>(frequency) + 0.5f);
  AUDIO_CHECK_TEXT(!(divider == 0), "!(desiredDiv == 0)", KALP_ST_BAD_ARGUMENT);
  const DividedSource* found = nullptr;
  for (const DividedSource& entry : kDividedSources) {
    if (entry.source == source && entry.divider == divider) {
      found = &entry;
    }
  }
  AUDIO_CHECK(found != nullptr, KALP_ST_BAD_ARGUMENT);
  if (enabled_ && readSelect() != found->select) {
    AUDIO_LOG(
        "PMGRClkGenClock<%d>::setSource(%s, %lld): clock already running with different "
        "settings",
        static_cast<int>(offset_), FourCcPrint(source).text, static_cast<long long>(frequency));
    return KALP_ST_BUSY;
  }
  writeSelect(found->select);
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioPMGRClkGenClock::enable(bool on) {
  if (on) {
    if (enableCount_++ == 0) {
      const uint32_t old = block_->registers().Read(base::Register32{offset_});
      ClockGeneratorWrite(block_, offset_, old | kClockEnable);
      enabled_ = true;
    }
    return KALP_ST_OK;
  }
  AUDIO_CHECK(enableCount_ != 0, KALP_ST_BAD_STATE);
  if (--enableCount_ == 0) {
    const uint32_t old = block_->registers().Read(base::Register32{offset_});
    ClockGeneratorWrite(block_, offset_, old & ~kClockEnable);
    enabled_ = false;
  }
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioPMGRClkGenClock::getInstance(OrvakLumoAudioPMGRClkGenClock** out,
                                                      uint32_t offset) {
  if (offset != vomb_clock.offset()) {
    return KALP_ST_BAD_ARGUMENT;
  }
  *out = &vomb_clock;
  return KALP_ST_OK;
}

// -- Register blocks ----------------------------------------------------------------------------

uint32_t OrvakLumoAudioSoCComponent::read(uint32_t offset) const {
  return block_->registers().Read(base::Register32{offset});
}

void OrvakLumoAudioSoCComponent::write(uint32_t offset, uint32_t value) const {
  block_->registers().Write(base::Register32{offset}, value);
}

KalpStatus OrvakLumoAudioDMAComponentShim::configure(const void*) {
  if (const ULX_status status = ULX_dev_control(block_, ULX_DEV_INIT, 0, nullptr);
      status != ULX_ST_OK) {
    AUDIO_LOG("exp \"%s\" fail, stat %#x", "ULX_dev_control(mShimHandle, ULX_DEV_INIT, 0, 0)",
              static_cast<unsigned>(status));
    return KALP_ST_BAD_STATE;
  }
  configured_ = true;
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioDMAComponentShim::enable(bool on) {
  if (ULX_dev_control(block_, on ? ULX_DEV_WAKE : ULX_DEV_IDLE, 0, nullptr) != ULX_ST_OK) {
    return KALP_ST_BAD_STATE;
  }
  enabled_ = on;
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioDMAComponentShim::idle() {
  return ULX_dev_control(block_, ULX_DEV_IDLE, 0, nullptr) == ULX_ST_OK ? KALP_ST_OK
                                                                        : KALP_ST_BAD_STATE;
}

namespace {

constexpr uint32_t kFifoControl = 0x00;
constexpr uint32_t kFifoLevel = 0x04;
constexpr uint32_t kFifoData = 0x08;

}  // namespace

KalpStatus OrvakLumoAudioDMAComponentFIFO::configure(const void* config) {
  AUDIO_CHECK(config != nullptr && mapped(), KALP_ST_BAD_ARGUMENT);
  const auto& fifo = *static_cast<const Config*>(config);
  index_ = fifo.index;
  uint32_t word = read(kFifoControl);
  if (!side_) {
    word = (word & ~0x7Fu) | (fifo.index & 0x1F) | (fifo.mode & 3u) << 5;
  } else {
    word = (word & ~0x7F00u) | (fifo.index & 0x1Fu) << 8 | (fifo.mode & 3u) << 13;
  }
  write(kFifoControl, word);
  configured_ = true;
  return KALP_ST_OK;
}

uint32_t OrvakLumoAudioDMAComponentFIFO::level() const {
  const uint32_t word = read(kFifoLevel);
  return side_ ? word >> 16 & 0x7F : word & 0x7F;
}

KalpStatus OrvakLumoAudioDMAComponentFIFOYq9107::clearOneEntry() {
  if (!side_) {
    AUDIO_CHECK(vomb_ != nullptr && ULX_dev_is_mapped(vomb_), KALP_ST_BAD_STATE);
    vomb_->registers().Write(base::Register32{0xF00800u + 512 + 8u * index_}, 0);
  } else {
    (void)read(kFifoData);
  }
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioDMAComponentFIFOYq9107::flush() {
  for (int entry = 0; entry < 1000 && level() != 0; ++entry) {
    if (const KalpStatus status = clearOneEntry(); status != KALP_ST_OK) {
      AUDIO_LOG("exp \"%s\" fail, stat %#x", "clearOneEntry()", static_cast<unsigned>(status));
      return status;
    }
  }
  return KALP_ST_OK;
}

// -- The Vomb's FIFOs ---------------------------------------------------------------------------

KalpStatus OrvakLumoAudioVOMBFIFOComponent::configure(const void* config) {
  AUDIO_CHECK_TEXT(!(fifo_ > 13), "!(mFIFONum > 13)", KALP_ST_UNSUPPORTED);
  AUDIO_CHECK(config != nullptr && mapped(), KALP_ST_BAD_ARGUMENT);
  const uint32_t id = static_cast<const Config*>(config)->fifoId - 1;
  uint32_t word = read(controlRegister());
  word = side_ ? (word & ~(0x3Fu << 16)) | (id & 0x3F) << 16 : (word & ~0x3Fu) | (id & 0x3F);
  write(controlRegister(), word);
  configured_ = true;
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioVOMBFIFOComponent::enable(bool on) {
  AUDIO_CHECK_TEXT(!(fifo_ > 13), "!(mFIFONum > 13)", KALP_ST_UNSUPPORTED);
  AUDIO_CHECK(mapped(), KALP_ST_BAD_ARGUMENT);
  uint32_t word = read(controlRegister());
  const uint32_t bit = side_ ? 1u << 22 : 1u << 6;
  const uint32_t id = side_ ? 0x3Fu << 16 : 0x3Fu;
  word = on ? word | bit : word & ~(bit | id);
  write(controlRegister(), word);
  enabled_ = on;
  return KALP_ST_OK;
}

uint32_t OrvakLumoAudioVOMBFIFOComponent::maskBits(uint32_t flags) const {
  uint32_t bits = 0;
  if ((flags & 2) != 0) {
    bits |= side_ ? 8 : 4;
  }
  if ((flags & 4) != 0) {
    bits |= side_ ? 0x10 : 2;
  }
  if ((flags & 1) != 0) {
    bits |= side_ ? 0x20 : 1;
  }
  return bits;
}

KalpStatus OrvakLumoAudioVOMBFIFOComponent::enableInterrupts(bool on, uint32_t flags) {
  AUDIO_CHECK_TEXT(!(fifo_ > 13), "!(mFIFONum > 13)", KALP_ST_UNSUPPORTED);
  const uint32_t mask = 0x26C + 4 * fifo_;
  const uint32_t bits = maskBits(flags);
  write(mask, on ? read(mask) | bits : read(mask) & ~bits);
  write(0xF4, on ? read(0xF4) | 1 : read(0xF4) & ~1u);
  if (on) {
    ULX_interrupt_attach(line_, &Handler, this);
    ULX_interrupt_enable(line_);
  } else {
    ULX_interrupt_disable(line_);
    if (ULX_interrupt_detach(line_) != ULX_ST_OK) {
      ULX_abort("%s:%d %s", "enable.c", __LINE__, "status == ULX_ST_OK");
    }
  }
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioVOMBFIFOComponent::status(uint32_t& bits) const {
  AUDIO_CHECK_TEXT(!(fifo_ > 13), "!(mFIFONum > 13)", KALP_ST_UNSUPPORTED);
  const uint32_t word = read(0x238 + 4 * fifo_);
  bits = side_ ? ((word >> 5 & 1) | (word >> 3 & 1) << 1 | (word >> 4 & 1) << 2)
               : ((word & 1) | (word >> 2 & 1) << 1 | (word >> 1 & 1) << 2);
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioVOMBFIFOComponent::clearInterruptStatus(uint32_t flags) {
  AUDIO_CHECK_TEXT(!(fifo_ > 13), "!(mFIFONum > 13)", KALP_ST_UNSUPPORTED);
  write(0x238 + 4 * fifo_, maskBits(flags));
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioVOMBFIFOComponent::registerIntCallBack(bool on,
                                                                const CallbackConfig* config) {
  AUDIO_CHECK_TEXT(!(fifo_ > 13), "!(mFIFONum > 13)", KALP_ST_UNSUPPORTED);
  if (!on) {
    callback_ = {};
    return KALP_ST_OK;
  }
  AUDIO_CHECK(config != nullptr, KALP_ST_BAD_ARGUMENT);
  AUDIO_CHECK_TEXT(!(config->callBackFunc == nullptr), "!(callBackConfig->callBackFunc == 0)",
                   KALP_ST_BAD_ARGUMENT);
  AUDIO_CHECK_TEXT(!(config->context == nullptr), "!(callBackConfig->context == 0)",
                   KALP_ST_BAD_ARGUMENT);
  callback_ = *config;
  return KALP_ST_OK;
}

bool OrvakLumoAudioVOMBFIFOComponent::interruptPending() const {
  const uint32_t pending = read(0x238 + 4 * fifo_) & read(0x26C + 4 * fifo_);
  return (pending & (side_ ? 0x38u : 7u)) != 0;
}

void OrvakLumoAudioVOMBFIFOComponent::Handler(void* self) {
  auto& fifo = *static_cast<OrvakLumoAudioVOMBFIFOComponent*>(self);
  uint32_t bits = 0;
  fifo.status(bits);
  if (fifo.callback_.callBackFunc != nullptr) {
    fifo.callback_.callBackFunc(fifo.callback_.context, bits & fifo.callback_.mask);
  }
  fifo.clearInterruptStatus(7);
}

// -- The Vomb wrapper -----------------------------------------------------------------------------

KalpStatus OrvakLumoAudioVOMBWMiscComponent::configure(const void* config) {
  AUDIO_CHECK(config != nullptr, KALP_ST_BAD_ARGUMENT);
  AUDIO_CHECK_TEXT(mapped(), "mVOMBWMiscHandle", KALP_ST_BAD_ARGUMENT);
  const auto& misc = *static_cast<const VOMBWMiscConfig*>(config);
  AUDIO_CHECK_TEXT(!((misc.numFrameGenMuxWrites > 0) &&
                     ((misc.FrameGenMuxNum == nullptr) || (misc.FrameGenMuxVal == nullptr))),
                   "!((VOMBWMiscConfig->numFrameGenMuxWrites > 0) && "
                   "((VOMBWMiscConfig->FrameGenMuxNum == nullptr) || "
                   "(VOMBWMiscConfig->FrameGenMuxVal == nullptr)))",
                   KALP_ST_BAD_ARGUMENT);
  write(0x04, misc.control & 0x1FFFF);
  write(0x2C, uint32_t{misc.frameGenHigh} << 8 | misc.frameGenLow);
  for (uint32_t i = 0; i < misc.numFrameGenMuxWrites; ++i) {
    write(0x120 + 4u * misc.FrameGenMuxNum[i], misc.FrameGenMuxVal[i] & 0x3Fu);
  }
  configured_ = true;
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioVOMBWMiscComponent::enable(bool on) {
  AUDIO_CHECK(mapped(), KALP_ST_BAD_ARGUMENT);
  write(0x37C, on ? (frames_.first12 & 0xFFFu) << 16 | (frames_.second12 & 0xFFFu) : 0);
  write(0x380, on ? uint32_t{frames_.first8} << 16 | frames_.second8 : 0);
  enabled_ = on;
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioVOMBWMiscComponent::reset() {
  AUDIO_CHECK(mapped(), KALP_ST_BAD_ARGUMENT);
  for (uint32_t offset = 0x120; offset <= 0x230; offset += 4) {
    write(offset, 0x20);
  }
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioVOMBWMiscComponentSlatto3::configure(const void* config) {
  AUDIO_CHECK(config != nullptr && mapped(), KALP_ST_BAD_ARGUMENT);
  const auto& board = *static_cast<const VOMBWMiscBoardConfig*>(config);
  for (uint32_t offset = 0x120; offset <= 0x230; offset += 4) {
    write(offset, 0x20);
  }
  for (uint32_t i = 0; i < board.portWords; ++i) {
    write(0x100 + 4 * i, 0);
  }
  for (uint32_t i = 0; i < board.globalWords && globals_ != nullptr; ++i) {
    globals_->registers().Write(base::Register32{4 * (61 + i)},
                                ((board.channel - 1u) & 0x3F) | 0x40);
  }
  for (uint32_t i = 0; i < board.muxWrites; ++i) {
    write(0x110 + 4u * board.muxNum[i], board.muxVal[i] & 0x1Fu);
  }
  write(0x04, read(0x04) & ~0x15000u);
  for (uint32_t i = 0; i < board.portWords; ++i) {
    write(0x100 + 4 * i, (board.channel + 0xFFFFu) | 0x10000u);
  }
  if (const KalpStatus status = OrvakLumoAudioVOMBWMiscComponent::configure(config);
      status != KALP_ST_OK) {
    AUDIO_LOG("exp \"%s\" fail, stat %#x", "super::configure(config)",
              static_cast<unsigned>(status));
    return status;
  }
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioMCAComponentI2S::configure(const void* config) {
  AUDIO_CHECK(config != nullptr, KALP_ST_BAD_ARGUMENT);
  const auto& i2s = *static_cast<const Config*>(config);
  write(0x600, (i2s.flags[0] & 1u) | (i2s.flags[1] & 1u) << 1 | (i2s.flags[2] & 1u) << 2 |
                   (i2s.flags[3] & 1u) << 3);
  write(0x604, (uint32_t{i2s.a} << 8 & 0xFFF) | (i2s.b & 7u));
  write(0x608, i2s.c);
  configured_ = true;
  return KALP_ST_OK;
}

}  // namespace lumo
