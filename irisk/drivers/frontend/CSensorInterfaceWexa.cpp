// The generation-12 sensor interface and the FEP attached to it.

#include "irisk/drivers/frontend/CSensorInterfaceWexa.h"

#include <algorithm>

#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/frontend/CDMADrvWexa.h"
#include "irisk/drivers/frontend/fep_index.h"
#include "irisk/drivers/frontend/pair_field.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// Clears the low 20 bits of a register address, which leaves the ISP's base in that bank; the
// offsets below are relative to it.
constexpr uint64_t kBankMask = ~uint64_t{0xFFFFF};
constexpr uint64_t kFirstInterface = 0xC000;
// Interface 2 is at 0xC000 + 2 x 0x88 = 0xC110.
constexpr uint64_t kInterfaceStride = 0x88;

constexpr uint32_t kInputDma[CSensorInterfaceWexa::kInterfaces] = {0x900E8, 0x90130, 0x90178,
                                                                   0x901C0, 0x90208};
// The last step is 0xAC where the others are 0xE0, so no single stride yields these addresses.
constexpr uint32_t kOutputDma[CSensorInterfaceWexa::kInterfaces] = {0x906B4, 0x90794, 0x90874,
                                                                    0x90954, 0x90A00};
constexpr uint64_t kFirstFep = 0x10000;
constexpr uint64_t kFepStride = 0x4000;
constexpr uint64_t kFirstThumbnailDma = 0x90680;
constexpr uint64_t kFirstFepOutputDma = 0x90710;
// Shared by the thumbnail and output DMAs: for FEP 1 they are at 0x90760 and 0x907F0.
constexpr uint64_t kFepDmaStride = 0xE0;

namespace sif {
constexpr base::Register32 kControl{0x00};
constexpr uint32_t kEnable = 1u << 0;
constexpr uint32_t kSecondEnable = 1u << 4;
constexpr base::Field kSplitOn{.shift = 16, .width = 1};
constexpr base::Register32 kSplitValue{0x04};
constexpr base::Field kSplitField{.shift = 0, .width = 14};
constexpr base::Register32 kInput{0x08};
constexpr base::Field kInputField{.shift = 0, .width = 2};
constexpr uint32_t kInputFromMipi = 2;
constexpr base::Register32 kBandwidth{0x30};
constexpr base::Field kReadBandwidth{.shift = 0, .width = 7};
constexpr base::Field kWriteBandwidth{.shift = 8, .width = 7};
constexpr uint32_t kBandwidthUnit = 100;
constexpr base::Register32 kFormat{0x34};
constexpr base::Field kFormatField{.shift = 8, .width = 4};
constexpr base::Register32 kSize{0x38};
constexpr base::Register32 kConfigC{0x3C};
constexpr base::Register32 kConfigD{0x40};
/// From the ISP's base, 8 bytes apart per interface.
constexpr base::Register32 kTimeCodeLow{0x0FC};
// Low and high words alternate, so interface 1's low word at 0x104 directly follows interface 0's
// high word.
constexpr base::Register32 kTimeCodeHigh{0x100};
}  // namespace sif

namespace fep {
constexpr base::Register32 kControl{0x00};
constexpr uint32_t kPacked = 1u << 0;
constexpr uint32_t kCrop = 1u << 1;
constexpr uint32_t kBinning = 3u << 2;
constexpr uint32_t kBit4 = 1u << 4;
constexpr uint32_t kInterfaceEnabled = 1u << 6;
constexpr base::Register32 kSourceSize{0x04};
constexpr base::Register32 kCropOrigin{0x08};
constexpr base::Register32 kCropSize{0x0C};
constexpr base::Register32 kMask{0x10};     // 8 bytes apart, two words each
constexpr base::Register32 kPairs13{0x50};  // 8 bytes apart, two words each
constexpr base::Register32 kPairs11{0x90};  // 8 bytes apart, two words each
// Bit 3 and bits 29-31 stay as the register has them.
constexpr uint32_t kMaskBits = 0x1FFFFFF7;
constexpr uint32_t kPair13Bits = 0x1FFF1FFF;
constexpr uint32_t kPair11Bits = 0x07FF07FF;
constexpr base::Register32 kBinningSize{0xD8};
constexpr base::Register32 kScaleOffset{0xDC};
constexpr base::Field kOffset{.shift = 0, .width = 16};
constexpr base::Field kScale{.shift = 16, .width = 4};
constexpr base::Register32 kThumbnail{0xF8};
constexpr uint32_t kThumbnailEnable = 1u << 0;
constexpr uint32_t kThumbnailOption = 1u << 1;
// ThumbConfig sets these two bits and clears the two below on every call, whether the thumbnail is
// on or off.
constexpr uint32_t kThumbnailAlwaysSet = 3u << 9;
constexpr uint32_t kThumbnailAlwaysClear = 1u << 8 | 1u << 11;
constexpr base::Register32 kThumbnailInput{0xFC};
constexpr base::Register32 kThumbnailOutput{0x100};
constexpr base::Register32 kDownscale{0x104};
constexpr base::Field kDownscaleFirst{.shift = 0, .width = 8};
constexpr base::Field kDownscaleSecond{.shift = 16, .width = 8};
constexpr base::Register32 kDownscale7{0x10C};
constexpr base::Field kDownscale7First{.shift = 1, .width = 7};
constexpr base::Field kDownscale7Second{.shift = 17, .width = 7};
constexpr base::Register32 kPreClipFirst{0x110};   // 4 bytes apart
constexpr base::Register32 kPreClipSecond{0x120};  // 4 bytes apart
constexpr base::Field kPreClipField{.shift = 0, .width = 16};
constexpr uint32_t kPreClips = 4;
constexpr base::Register32 kPreClipValue{0x130};
constexpr base::Field kPreClipValueField{.shift = 0, .width = 14};
}  // namespace fep

// The value is already in register position and is not shifted, so a caller can pass all ones or 0
// to set or clear whatever the mask selects.
void Masked(base::RegisterBlock registers, base::Register32 reg, uint32_t bits, uint32_t value) {
  registers.Write(reg, (registers.Read(reg) & ~bits) | (value & bits));
}

// Rounds up to whole units of 100: 0 gives 0, 100 gives 1 and 101 gives 2. The sum is made in 64
// bits so that a value near the 32-bit limit does not wrap.
uint32_t Hundreds(uint32_t value) {
  return static_cast<uint32_t>((uint64_t{value} + sif::kBandwidthUnit - 1) / sif::kBandwidthUnit);
}

}  // namespace

CSensorInterfaceWexa::CSensorInterfaceWexa(const char* name, vrm::CObject* parent,
                                           uint64_t bank0Base, uint64_t bank1Base)
    : CSensorInterface(name, parent, bank0Base, bank1Base) {
  const uint64_t offset = bank0Base & ~kBankMask;
  // Only an exact match counts, and only bank 0's address is looked at; 0xC088 gives index 1.
  for (uint32_t n = 0; n < kInterfaces; ++n) {
    if (offset == kFirstInterface + kInterfaceStride * n) {
      index_ = n;
    }
  }
  if (index_ == kNoInterface) {
    vrm::CLogger::Log("invalid sensor interface baseAddr\n");
    // Returns before any DMA driver is made, since the index would otherwise reach past the
    // address tables.
    return;
  }
  // The DMA blocks lie at offsets from the ISP's base, not from the interface, so each bank's
  // address is first cut back to that base.
  input_ = new CDMADrvWexaSrc("SIFDMAIn", this, (bank0Base & kBankMask) + kInputDma[index_],
                              (bank1Base & kBankMask) + kInputDma[index_]);
  output_ = new CDMADrvWexaDst("SIFDMAOut", this, (bank0Base & kBankMask) + kOutputDma[index_],
                               (bank1Base & kBankMask) + kOutputDma[index_]);
}

// Binds the FEP that serves the channel and creates its two DMA drivers. Attaching again replaces
// them, so pointers obtained earlier from ThumbOutputDMAGet and FEPOutputDMAGet must be fetched
// anew.
void CSensorInterfaceWexa::AttachFEP(uint64_t channel) {
  const uint32_t n = GetFEPIndex(channel);
  // Checked before the detach, so an invalid channel leaves the present FEP attached.
  if (n >= kFepUnits) {
    VRM_ERROR("Invalid fepId %d ", static_cast<int>(n));
    return;
  }
  DettachFEP();
  uint64_t thumbnail[2];
  uint64_t output[2];
  for (int bank = 0; bank < 2; ++bank) {
    const uint64_t isp = bankBase_[bank] & kBankMask;
    // FEP 2 is at 0x10000 + 2 x 0x4000 = 0x18000 from the ISP's base, in each bank.
    fepBase_[bank] = isp + kFirstFep + kFepStride * n;
    thumbnail[bank] = isp + kFirstThumbnailDma + kFepDmaStride * n;
    output[bank] = isp + kFirstFepOutputDma + kFepDmaStride * n;
  }
  thumbnail_ = new CDMADrvWexaDst("ThumbDMAOut", this, thumbnail[0], thumbnail[1]);
  fepOutput_ = new CDMADrvWexaDst("FEPDMAOut", this, output[0], output[1]);
}

// Can be called with nothing attached or twice in a row, since deleting a null pointer does
// nothing and both pointers are nulled.
void CSensorInterfaceWexa::DettachFEP() {
  fepBase_[0] = 0;
  fepBase_[1] = 0;
  delete thumbnail_;
  thumbnail_ = nullptr;
  delete fepOutput_;
  fepOutput_ = nullptr;
}

base::RegisterBlock CSensorInterfaceWexa::Fep() const {
  // Any value other than kRegisterBank1 selects bank 0; OtherFep makes the opposite choice from
  // the same test.
  return base::RegisterBlock(fepBase_[bankInUse_ == kRegisterBank1 ? 1 : 0]);
}

base::RegisterBlock CSensorInterfaceWexa::OtherFep() const {
  return base::RegisterBlock(fepBase_[bankInUse_ == kRegisterBank1 ? 0 : 1]);
}

template <typename Write>
void CSensorInterfaceWexa::FepWrite(Write write) const {
  if (!HasFep()) {
    return;
  }
  write(Fep());
  if (fepDualBankWrite_) {
    write(OtherFep());
  }
}

void CSensorInterfaceWexa::Enable(bool on, bool second) {
  // Both enables change in a single write, and the split switch in the same register is kept.
  const uint32_t value = Registers().Read(sif::kControl) & ~(sif::kEnable | sif::kSecondEnable);
  Registers().Write(sif::kControl,
                    value | (on ? sif::kEnable : 0) | (second ? sif::kSecondEnable : 0));
  FepWrite([](base::RegisterBlock fep) { fep.SetBits(fep::kControl, fep::kInterfaceEnabled); });
}

void CSensorInterfaceWexa::Config(uint16_t width, uint16_t height, eFEPixelFormat format) {
  // Size and format belong to the interface's own registers, so no FEP is needed; ConfigFEPSrcSize
  // sets the FEP's size separately.
  PairWrite(Registers(), sif::kSize, width, height);
  Registers().Update(sif::kFormat, sif::kFormatField, format);
}

uint64_t CSensorInterfaceWexa::GetConnectivityMapping(uint64_t channel) {
  // The lookup is a function pointer that may be unset; 0 then stands for no wiring, and InputSet
  // tests for it after casting the integer back to a pointer.
  if (connectivityGet == nullptr) {
    return 0;
  }
  return reinterpret_cast<uint64_t>(connectivityGet(static_cast<uint32_t>(channel)));
}

void CSensorInterfaceWexa::InputSet(eImageSensorInterface input, uint64_t channel) {
  uint32_t value = input;
  // A nonzero input is written as given. For 0 the board decides: a channel wired to MIPI gives 2,
  // while any other wiring, or none, leaves 0.
  if (value == 0) {
    const auto* wiring = reinterpret_cast<const connectivity*>(GetConnectivityMapping(channel));
    value = wiring != nullptr && wiring->MIPI == 1 ? sif::kInputFromMipi : 0;
  }
  Registers().Update(sif::kInput, sif::kInputField, value);
}

void CSensorInterfaceWexa::UpdateBandwidth(uint32_t read, uint32_t write) {
  uint32_t writeUnits = Hundreds(write);
  if (vrm::IsDiagsImage()) {
    // Doubled after the rounding: a write bandwidth of 1250 becomes 13 units and then 26, not the
    // 25 that 2500 would give.
    writeUnits *= 2;
  }
  uint32_t value = Registers().Read(sif::kBandwidth);
  value = sif::kWriteBandwidth.Set(sif::kReadBandwidth.Set(value, Hundreds(read)), writeUnits);
  // Both fields go out in one write, so the register never holds a new read value beside an old
  // write value.
  Registers().Write(sif::kBandwidth, value);
}

void CSensorInterfaceWexa::SifrSplitConfig(bool on, uint16_t value) {
  // The switch shares its register with the interface's enable bits, so just its own bit is
  // updated. The value is written even when the split is turned off.
  Registers().Update(sif::kControl, sif::kSplitOn, on);
  Registers().Update(sif::kSplitValue, sif::kSplitField, value);
}

void CSensorInterfaceWexa::TimeCodeGet(uint32_t* low, uint32_t* high) {
  if (index_ == kNoInterface) {
    *low = 0;
    *high = 0;
    return;
  }
  // The time codes are read through bank 0 whichever bank is in use. Interface 2 reads 0x10C and
  // 0x110.
  const base::RegisterBlock isp(bankBase_[0] & kBankMask);
  *low = isp.Read(sif::kTimeCodeLow.At(index_, 8));
  *high = isp.Read(sif::kTimeCodeHigh.At(index_, 8));
}

void CSensorInterfaceWexa::GetConfigInfo(uint32_t* format, uint32_t* size, uint32_t* third,
                                         uint32_t* fourth) {
  *format = Registers().Read(sif::kFormat);
  *size = Registers().Read(sif::kSize);
  *third = Registers().Read(sif::kConfigC);
  *fourth = Registers().Read(sif::kConfigD);
}

void CSensorInterfaceWexa::ConfigFEPSrcSize(uint16_t width, uint16_t height) {
  FepWrite([&](base::RegisterBlock fep) { PairWrite(fep, fep::kSourceSize, width, height); });
}

void CSensorInterfaceWexa::FEPCropEanble(bool on) {
  // Masked cuts the all-ones value down to the crop bit.
  FepWrite([&](base::RegisterBlock fep) { Masked(fep, fep::kControl, fep::kCrop, on ? ~0u : 0); });
}

void CSensorInterfaceWexa::Crop(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
  // Sets just the rectangle; whether it is applied is a separate bit, which FEPCropEanble
  // switches.
  FepWrite([&](base::RegisterBlock fep) {
    PairWrite(fep, fep::kCropOrigin, x, y);
    PairWrite(fep, fep::kCropSize, width, height);
  });
}

void CSensorInterfaceWexa::PixelScaleOffsetConfig(uint16_t scale, uint16_t offset) {
  FepWrite([&](base::RegisterBlock fep) {
    // The offset fills bits 0-15 and the scale bits 16-19: scale 3 with offset 64 gives 0x00030040
    // in those bits. Both change in one write per bank.
    fep.Write(fep::kScaleOffset,
              fep::kScale.Set(fep::kOffset.Set(fep.Read(fep::kScaleOffset), offset), scale));
  });
}

// BinConfig and ThumbConfig change the same packed bit, so whichever of the three is called last
// decides it.
void CSensorInterfaceWexa::SifDMAPacked(bool on) {
  FepWrite(
      [&](base::RegisterBlock fep) { Masked(fep, fep::kControl, fep::kPacked, on ? ~0u : 0); });
}

void CSensorInterfaceWexa::BinConfig(bool on, uint16_t width, uint16_t height) {
  FepWrite([&](base::RegisterBlock fep) {
    // Binning and packing exclude each other here: on sets both binning bits and clears the packed
    // bit, off does the reverse. Bit 4 is cleared either way.
    Masked(fep, fep::kControl, fep::kPacked | fep::kBinning | fep::kBit4,
           on ? fep::kBinning : fep::kPacked);
    PairWrite(fep, fep::kBinningSize, width, height);
  });
}

void CSensorInterfaceWexa::ThumbConfig(bool on, uint32_t width, uint32_t height, uint32_t outWidth,
                                       uint32_t outHeight, bool option) {
  // Tested here as well because the two clears below do not go through FepWrite.
  if (!HasFep()) {
    return;
  }
  Fep().ClearBits(fep::kControl, fep::kPacked);
  // The packed bit is cleared in both banks even when dual-bank writing is off, whereas the
  // thumbnail registers follow that setting.
  OtherFep().ClearBits(fep::kControl, fep::kPacked);
  FepWrite([&](base::RegisterBlock fep) {
    uint32_t value = fep.Read(fep::kThumbnail) &
                     ~(fep::kThumbnailEnable | fep::kThumbnailOption | fep::kThumbnailAlwaysClear);
    value |= fep::kThumbnailAlwaysSet | (on ? fep::kThumbnailEnable : 0) |
             (option ? fep::kThumbnailOption : 0);
    fep.Write(fep::kThumbnail, value);
    PairWrite(fep, fep::kThumbnailInput, width, height);
    PairWrite(fep, fep::kThumbnailOutput, outWidth, outHeight);
  });
}

void CSensorInterfaceWexa::ThumbDownScaleSet(uint16_t first, uint16_t second) {
  FepWrite([&](base::RegisterBlock fep) {
    fep.Write(fep::kDownscale,
              fep::kDownscaleSecond.Set(fep::kDownscaleFirst.Set(fep.Read(fep::kDownscale), first),
                                        second));
    // The same two factors go into a second register, whose fields start one bit higher: a first
    // factor of 2 appears as 2 in the low byte of kDownscale and as 4 in that of kDownscale7, if
    // bit 0 there is clear.
    fep.Write(fep::kDownscale7,
              fep::kDownscale7Second.Set(
                  fep::kDownscale7First.Set(fep.Read(fep::kDownscale7), first), second));
  });
}

void CSensorInterfaceWexa::PDMSetParams(const PDMParams& params) {
  FepWrite([&](base::RegisterBlock fep) {
    for (int k = 0; k < 8; ++k) {
      for (int word = 0; word < 2; ++word) {
        // Pair 3, word 1 is index 7, which for the masks is offset 0x10 + 7 x 4 = 0x2C.
        const int at = 2 * k + word;
        Masked(fep, fep::kMask[at], fep::kMaskBits, params.mask[k][word]);
        Masked(fep, fep::kPairs13[at], fep::kPair13Bits, params.pairs13[k][word]);
        Masked(fep, fep::kPairs11[at], fep::kPair11Bits, params.pairs11[k][word]);
      }
    }
  });
}

void CSensorInterfaceWexa::PreClipSet(uint16_t* first, uint16_t* second, uint16_t count,
                                      uint32_t value) {
  if (!HasFep()) {
    return;
  }
  // A count above four is cut to four. With a smaller one the remaining clip registers keep their
  // contents, but the common value is still written, even for a count of 0.
  const uint32_t clips = std::min<uint32_t>(count, fep::kPreClips);
  // FepWrite does not fit here, since it would give both banks the same arrays.
  const auto write = [&](base::RegisterBlock fep, const uint16_t* a, const uint16_t* b) {
    for (uint32_t i = 0; i < clips; ++i) {
      fep.Update(fep::kPreClipFirst[i], fep::kPreClipField, a[i]);
      fep.Update(fep::kPreClipSecond[i], fep::kPreClipField, b[i]);
    }
    fep.Update(fep::kPreClipValue, fep::kPreClipValueField, value);
  };
  write(Fep(), first, second);
  // The other bank takes the two arrays the other way round.
  if (fepDualBankWrite_) {
    write(OtherFep(), second, first);
  }
}

CDMADrv* CSensorInterfaceWexa::InputDMAGet() const { return input_; }
CDMADrv* CSensorInterfaceWexa::OutputDMAGet() const { return output_; }
// Null until AttachFEP succeeds and again after DettachFEP. The driver keeps ownership, so callers
// must not delete the object.
CDMADrv* CSensorInterfaceWexa::ThumbOutputDMAGet() const { return thumbnail_; }
CDMADrv* CSensorInterfaceWexa::FEPOutputDMAGet() const { return fepOutput_; }

}  // namespace irisk
