// The small objects through which the audio devices reach the hardware: reference-counted power
// domains, clock sources and the clock generator's outputs, and the register blocks of the DMA
// shim, the FIFOs, the Vomb wrapper and the MCA serial port. They keep no audio state; they write
// registers in windows that the controller has mapped.
#pragma once

#include <cstdint>

#include "lumo/abi/status.h"
#include "ulmex/drivers/pmgr/dev_pmgr.h"
#include "ulmex/kernel/device.h"

namespace lumo {

/// The audio power manager's numbers.
enum AudioPmgrDevice : uint32_t {
  AUD_PMGR_DEVICE_MCA0 = 1,
  AUD_PMGR_DEVICE_VOMB = 3,
  AUD_PMGR_DEVICE_AUDIO_SHIM = 6,
  AUD_PMGR_DEVICE_VOMB_LUMO_CLK = 7,
};

/// A power domain that several users switch: the first enable turns it on (after its parent
/// domain), the last disable off.
class OrvakLumoAudioPMGR {
 public:
  constexpr OrvakLumoAudioPMGR(ULX_device* pmgr, uint32_t device, uint32_t parent = 0)
      : pmgr_(pmgr), device_(device), parent_(parent) {}

  KalpStatus enablePS(bool on);
  KalpStatus reset(bool asserted);
  KalpStatus enable(bool on);
  bool isEnabled() const { return enabled_; }
  uint32_t device() const { return device_; }

  static KalpStatus getInstance(OrvakLumoAudioPMGR** out, uint32_t device);
  static KalpStatus enable(uint32_t device, bool on);

 private:
  static constexpr uint32_t kOnState = 2;
  static constexpr uint32_t kOffState = 0;

  ULX_device* pmgr_;
  uint32_t device_;
  uint32_t parent_;  // 0: none
  bool enabled_ = false;
  uint32_t refCount_ = 0;
};

/// The calls that the devices make on the power domains by number.
using PMGR = OrvakLumoAudioPMGR;

struct OrvakLumoAudioPMGRClkGenSource {
  uint32_t name;  // FourCC
  uint32_t frequency;

  uint32_t getFrequency() const { return frequency; }

  static KalpStatus getSourceFrequency(uint32_t name, uint32_t& frequency);
};

/// One output of the clock generator: bit 31 enable, 30 busy, 24-27 the select, 12 gated.
class OrvakLumoAudioPMGRClkGenClock {
 public:
  struct DividedSource {
    uint32_t select;
    uint32_t source;
    uint32_t divider;
  };

  constexpr OrvakLumoAudioPMGRClkGenClock(ULX_device* block, uint32_t offset)
      : block_(block), offset_(offset) {}

  KalpStatus getSource(uint32_t& source, uint32_t& frequency) const;
  KalpStatus setSource(uint32_t source, uint64_t frequency);
  bool isEnabled() const { return enabled_; }
  KalpStatus enable(bool on);
  void gate(bool on);
  uint32_t readSelect() const;
  void writeSelect(uint32_t select);
  uint32_t offset() const { return offset_; }

  static KalpStatus getInstance(OrvakLumoAudioPMGRClkGenClock** out, uint32_t offset);

 private:
  ULX_device* block_;
  uint32_t offset_;
  uint32_t enableCount_ = 0;
  bool enabled_ = false;
};

/// Writes a clock register, then waits (up to 101 reads) for its busy bit to clear.
void ClockGeneratorWrite(ULX_device* block, uint32_t offset, uint32_t value);
/// Reads up to `tries` times until the masked bits equal `value`; a timeout only logs.
bool WaitForBits(ULX_device* block, uint32_t offset, uint32_t mask, uint32_t value,
                 int tries = 100);

class OrvakLumoAudioSoCComponent {
 public:
  explicit constexpr OrvakLumoAudioSoCComponent(ULX_device* block, bool side = false)
      : block_(block), side_(side) {}
  virtual ~OrvakLumoAudioSoCComponent() = default;

  bool isEnabled() const { return enabled_; }
  bool isConfigured() const { return configured_; }
  virtual KalpStatus configure(const void* config) = 0;
  virtual KalpStatus enable(bool on) = 0;
  virtual KalpStatus reset() { return KALP_ST_OK; }

 protected:
  uint32_t read(uint32_t offset) const;
  void write(uint32_t offset, uint32_t value) const;
  bool mapped() const { return block_ != nullptr && ULX_dev_is_mapped(block_); }

  ULX_device* block_;
  bool side_;
  bool enabled_ = false;
  bool configured_ = false;
};

/// The audio shim as a whole, through its driver.
class OrvakLumoAudioDMAComponentShim : public OrvakLumoAudioSoCComponent {
 public:
  using OrvakLumoAudioSoCComponent::OrvakLumoAudioSoCComponent;
  KalpStatus configure(const void* config) override;
  KalpStatus enable(bool on) override;
  KalpStatus idle();
};

/// A FIFO of the audio DMA: side A or side B of its control word.
class OrvakLumoAudioDMAComponentFIFO : public OrvakLumoAudioSoCComponent {
 public:
  struct Config {
    uint8_t mode;
    uint8_t index;
  };
  using OrvakLumoAudioSoCComponent::OrvakLumoAudioSoCComponent;
  KalpStatus configure(const void* config) override;
  KalpStatus enable(bool on) override {
    enabled_ = on;
    return KALP_ST_OK;
  }
  uint32_t level() const;
  virtual KalpStatus flush() { return KALP_ST_UNSUPPORTED; }

 protected:
  uint8_t index_ = 0;
};

class OrvakLumoAudioDMAComponentFIFOYq9107 : public OrvakLumoAudioDMAComponentFIFO {
 public:
  constexpr OrvakLumoAudioDMAComponentFIFOYq9107(ULX_device* block, bool side, ULX_device* vomb)
      : OrvakLumoAudioDMAComponentFIFO(block, side), vomb_(vomb) {}
  KalpStatus flush() override;

 private:
  KalpStatus clearOneEntry();
  ULX_device* vomb_;
};

/// A FIFO between the Vomb and the audio DMA, on the Vomb wrapper's block.
class OrvakLumoAudioVOMBFIFOComponent : public OrvakLumoAudioSoCComponent {
 public:
  struct Config {
    uint32_t fifoId;
  };
  struct CallbackConfig {
    void (*callBackFunc)(void* context, uint32_t status);
    void* context;
    uint32_t mask;
  };

  constexpr OrvakLumoAudioVOMBFIFOComponent(ULX_device* block, uint32_t fifo, bool receive,
                                            uint32_t line)
      : OrvakLumoAudioSoCComponent(block, receive), fifo_(fifo), line_(line) {}

  KalpStatus configure(const void* config) override;
  KalpStatus enable(bool on) override;
  KalpStatus enableInterrupts(bool on, uint32_t flags);
  KalpStatus status(uint32_t& bits) const;
  KalpStatus clearInterruptStatus(uint32_t flags);
  KalpStatus registerIntCallBack(bool on, const CallbackConfig* config);
  bool interruptPending() const;

 private:
  static void Handler(void* self);
  uint32_t maskBits(uint32_t flags) const;
  uint32_t controlRegister() const { return 0x348 + 4 * fifo_; }

  uint32_t fifo_;
  uint32_t line_;
  CallbackConfig callback_{};
};

struct VOMBWMiscConfig {
  uint32_t control;
  uint8_t frameGenLow;
  uint16_t frameGenHigh;
  const uint8_t* FrameGenMuxNum;
  const uint8_t* FrameGenMuxVal;
  uint8_t numFrameGenMuxWrites;
};

/// The board's continuation of the wrapper's configuration.
struct VOMBWMiscBoardConfig : VOMBWMiscConfig {
  uint8_t channel;
  uint8_t globalWords;
  uint8_t portWords;
  const uint8_t* muxNum;
  const uint8_t* muxVal;
  uint8_t muxWrites;
};

class OrvakLumoAudioVOMBWMiscComponent : public OrvakLumoAudioSoCComponent {
 public:
  struct Frames {
    uint16_t first12;
    uint16_t second12;
    uint8_t first8;
    uint8_t second8;
  };
  constexpr OrvakLumoAudioVOMBWMiscComponent(ULX_device* block, Frames frames)
      : OrvakLumoAudioSoCComponent(block), frames_(frames) {}

  KalpStatus configure(const void* config) override;
  KalpStatus enable(bool on) override;
  KalpStatus reset() override;

 private:
  Frames frames_;
};

class OrvakLumoAudioVOMBWMiscComponentSlatto3 : public OrvakLumoAudioVOMBWMiscComponent {
 public:
  constexpr OrvakLumoAudioVOMBWMiscComponentSlatto3(ULX_device* block, Frames frames,
                                                    ULX_device* vombGlobals)
      : OrvakLumoAudioVOMBWMiscComponent(block, frames), globals_(vombGlobals) {}
  KalpStatus configure(const void* config) override;

 private:
  ULX_device* globals_;
};

class OrvakLumoAudioMCAComponentI2S : public OrvakLumoAudioSoCComponent {
 public:
  struct Config {
    uint8_t flags[4];
    uint8_t a;
    uint8_t b;
    uint32_t c;
  };
  using OrvakLumoAudioSoCComponent::OrvakLumoAudioSoCComponent;
  KalpStatus configure(const void* config) override;
  KalpStatus enable(bool on) override {
    enabled_ = on;
    return KALP_ST_OK;
  }
};

}  // namespace lumo
