/*
 * Switches flashes that need no current programming, through one GPIO line of the ISP, its
 * auxiliary-flash output, or both, as the board number decides. The probes send nothing over the
 * bus: one class accepts a short list of boards, the other any board. SetStrobe sets the outputs,
 * the auxiliary one from the flags in extFlash_, while Reset, Standby and PowerOff turn them off.
 * As no chip can be asked, the current and durations are constants, and the white point is
 * computed from the colour temperature last given to SetCCT.
 */
#include "irisk/drivers/strobes/CStrobeDrobel.h"

#include <algorithm>

#include "irisk/drivers/board/CGPIODrivers.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/board/power_sequence.h"
#include "irisk/drivers/strobes/auxiliary_flash.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

constexpr uint32_t kBoardDisplayLine = 162;
constexpr uint16_t kUnityRatio = 256;      // 1.0 in 8.8
constexpr uint16_t kModuleRatio = 852;     // 3.33
constexpr uint16_t kAuxiliaryRatio = 678;  // 2.65, the module's own flash beside an auxiliary one
// 64.0 in 8.8, taken when the parameters carry no ratio.
constexpr uint16_t kNoAuxiliaryRatio = 0x4000;
constexpr uint32_t kNoLimit = 0xFFFFFFFF;

uint32_t Board() {
  return vrm::CEnvironment::instance != nullptr ? vrm::CEnvironment::instance->PlatformId() : 0;
}

// A range check, both ends included, so every board number between the two counts as having an
// auxiliary flash.
bool AuxiliaryFlashBoard(uint32_t board) { return board >= kBoardKq8x && board <= kBoardWq218; }

/// The internal-flash flag and the auxiliary-flash enable of the external flash parameters.
uint8_t InternalFlash(const sExternalFlashParams& p) { return p.enable & 0xFF; }
// The two bytes are tested differently by the callers: the internal flag counts when nonzero, this
// one only when exactly 1. An enable of 0x0201 thus fires the internal flash alone.
uint8_t AuxiliaryFlash(const sExternalFlashParams& p) { return p.enable >> 8; }

void Durations(uint32_t first, uint32_t second, uint32_t* a, uint32_t* b) {
  if (a != nullptr) {
    *a = first;
  }
  if (b != nullptr) {
    *b = second;
  }
}

}  // namespace

// The board number alone decides; the bus is passed on without a transfer. The caller gets a newly
// allocated object.
CStrobeDriver* CStrobeDrobel::IsAttached(CSMBusController* bus, const char* name,
                                         CSystemConfigurator* parent, uint32_t channel) {
  const uint32_t board = Board();
  if (board != 160 && board != 161 && board != kBoardKq57 && board != kBoardWq218 && board != 196) {
    return nullptr;
  }
  auto* strobe = new CStrobeDrobel(name, parent, bus);
  strobe->CameraChannelSet(channel);
  return strobe;
}

CStrobeDrobel::CStrobeDrobel(const char* name, vrm::CObject* parent, CSMBusController* bus)
    : CStrobeDriver(name, parent, nullptr, bus, kAddress), gpio_(CGPIODriverISP::Instance()) {
  current_[0] = kFixedCurrent;
  SetLEDType(kFlashLEDDisplay, 0);
  // Turns the internal flash on by default and keeps the auxiliary byte, so SetStrobe raises the
  // line even if no parameters were ever given.
  extFlash_.enable = static_cast<uint16_t>((extFlash_.enable & 0xFF00) | 1);
}

void CStrobeDrobel::Line(bool high) const {
  // Without a GPIO driver the request is dropped silently, and SetStrobe still returns 0.
  if (gpio_ != nullptr) {
    gpio_->GpioSet(line_, high);
  }
}

// Writes 0 when the flag is not 1, so it also switches off an output left on by an earlier strobe.
void CStrobeDrobel::AuxiliaryFlashArm() const {
  AuxiliaryFlashOutputSet(AuxiliaryFlash(extFlash_) == 1 ? kAuxiliaryFlashOn : 0);
}

uint32_t CStrobeDrobel::AuxiliaryRatio() const {
  const uint16_t ratio = extFlash_.preMainRatio != 0 ? extFlash_.preMainRatio : kNoAuxiliaryRatio;
  vrm::CLogger::Print("Aux Flash Ratio:%s:L:%d R:0x%04X\n", "gStrLookup", __LINE__, ratio);
  return ratio;
}

int CStrobeDrobel::Reset() {
  Line(false);
  Standby(true);
  return 0;
}

// The argument is ignored: leaving standby also drives the outputs off, and only SetStrobe turns
// them on.
int CStrobeDrobel::Standby(bool) {
  Line(false);
  vrm::CLogger::Print("%s:CStrobeDrobel:L%d  %f/n", "Standby", __LINE__, PowerTimeSeconds());
  if (AuxiliaryFlashBoard(Board())) {
    AuxiliaryFlashOutputSet(0);
    vrm::CLogger::Print("%s:CStrobeDrobel:L%d  %f/n", "Standby", __LINE__, PowerTimeSeconds());
  }
  return 0;
}

void CStrobeDrobel::PowerOff() {
  Line(false);
  Standby(true);
}

// The codes are ignored because the current is fixed. The line is driven low, not left alone, when
// the internal flag is 0.
int CStrobeDrobel::SetStrobe(uint32_t) {
  if (AuxiliaryFlashBoard(Board())) {
    AuxiliaryFlashArm();
  }
  Line(InternalFlash(extFlash_) != 0);
  return 0;
}

int CStrobeDrobel::DurationGet(uint32_t* first, uint32_t* second) {
  Durations(220, 10, first, second);
  return 0;
}

// On the two boards with an auxiliary path, a flag of 1 gives the parameters' ratio, for example
// 0x0180 for 1.5, or 64.0 if that is zero; any other flag gives 2.65.
uint32_t CStrobeDrobel::gStrLookup(uint32_t, uint32_t) {
  const uint32_t board = Board();
  if (board == 160 || board == 161 || board == 196) {
    return kModuleRatio;
  }
  if (board == kBoardKq57 || board == kBoardWq218) {
    return AuxiliaryFlash(extFlash_) == 1 ? AuxiliaryRatio() : kAuxiliaryRatio;
  }
  return kUnityRatio;
}

void CStrobeDrobel::LEDConvertStrobeRegisterToCurrents(uint32_t, uint32_t* total, uint32_t* cool) {
  if (total != nullptr) {
    *total = current_[0];
  }
  if (cool != nullptr) {
    *cool = current_[0];
  }
}

// The temperature is stored as given and only limited when GetWhitePointProjector uses it. The
// level is cut to 16 bits.
void CStrobeDrobel::SetCCT(uint16_t cct, uint32_t level) {
  preFlashCct_ = cct;
  currentCct_ = cct;
  preFlashLevel_ = static_cast<uint16_t>(level);
}

void CStrobeDrobel::GetWhitePointProjector(uint32_t, float* ratio, float* warmFraction,
                                           eFlashLEDType* type,
                                           sPerModuleLEDCalibData* calibration) {
  if (ratio != nullptr) {
    *ratio = 1.0f;
  }
  if (warmFraction != nullptr) {
    // Clamping keeps the fraction between 0 and 1: 2500 or less gives 1, 7000 or more gives 0, and
    // the initial 5500 gives 1 - 3000 / 4500 = 0.333. The two limits must differ, as their
    // difference is the divisor.
    const uint16_t cct = std::min(highestCct_, std::max(currentCct_, lowestCct_));
    *warmFraction =
        1.0f - static_cast<float>(cct - lowestCct_) / static_cast<float>(highestCct_ - lowestCct_);
  }
  if (type != nullptr) {
    *type = static_cast<eFlashLEDType>(ledType_);
  }
  if (calibration != nullptr) {
    *calibration = sPerModuleLEDCalibData{};
  }
}

CStrobeDriver* CStrobeDisplay::IsAttached(CSMBusController* bus, const char* name,
                                          CSystemConfigurator* parent, uint32_t channel) {
  // No condition is checked, so this probe does not return null for an unknown board.
  auto* strobe = new CStrobeDisplay(name, parent, bus);
  strobe->CameraChannelSet(channel);
  return strobe;
}

int CStrobeDisplay::Reset() {
  if (Board() == kBoardDisplayLine) {
    Line(false);
  }
  return 0;
}

// The two tests are independent, and on a board that matches neither nothing is driven.
int CStrobeDisplay::Standby(bool) {
  const uint32_t board = Board();
  if (board == kBoardDisplayLine) {
    Line(false);
  }
  if (AuxiliaryFlashBoard(board)) {
    AuxiliaryFlashOutputSet(0);
  }
  return 0;
}

void CStrobeDisplay::PowerOff() {
  if (Board() == kBoardDisplayLine) {
    Line(false);
  }
  Standby(true);
}

// Unlike the base class, this raises the line without looking at the internal-flash flag.
int CStrobeDisplay::SetStrobe(uint32_t) {
  const uint32_t board = Board();
  if (board == kBoardDisplayLine) {
    Line(true);
  }
  if (AuxiliaryFlashBoard(board)) {
    AuxiliaryFlashArm();
  }
  return 0;
}

int CStrobeDisplay::DurationGet(uint32_t* first, uint32_t* second) {
  Durations(kNoLimit, 10, first, second);
  return 0;
}

uint32_t CStrobeDisplay::gStrLookup(uint32_t, uint32_t) {
  const uint32_t board = Board();
  // Only these two boards have a ratio of their own; all others are logged as unknown and get 1.0.
  if (board == kBoardKq8x || board == kBoardKq8xB) {
    return AuxiliaryFlash(extFlash_) == 1 ? AuxiliaryRatio() : kUnityRatio;
  }
  vrm::CLogger::Print("Unknown Product for flash:%s:L:%d R:0x%04X\n", "gStrLookup", __LINE__,
                      kUnityRatio);
  return kUnityRatio;
}

}  // namespace irisk
