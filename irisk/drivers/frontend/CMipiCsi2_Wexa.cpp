/*
 * Drives a CSI-2 receiver split over two register areas: the D-PHY area through the inherited
 * Registers(), and the controller area through Controller(), which depends on the instance that
 * the constructor derives from the D-PHY address. DphyControl sends the frequency band and the
 * fixed settings through DphyTestWrite while the PHY is shut down and in reset, then releases it;
 * the polarity calls use the same test path. OnOff enables the controller. Errors reach the
 * driver's counter by two paths, the interrupt handler and ErrorCheck, which look at different
 * error bits.
 */
#include "irisk/drivers/frontend/CMipiCsi2_Wexa.h"

#include <array>

#include "vrm/hw/CISRManager.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

using namespace csi2_wexa;

namespace {

/// The lowest lane rate of each D-PHY frequency band, in Mbit/s, with the band's code.
struct sDphyBand {
  uint16_t fromMbps;
  uint8_t code;
};

// The rows must stay in rising order of rate, because BandCode keeps the last row that fits. The
// codes follow no such order, so they can only be looked up.
constexpr std::array<sDphyBand, 53> kDphyBands{{
    {80, 0x00},   {90, 0x10},   {100, 0x20},  {110, 0x30},  {120, 0x01},  {130, 0x11},
    {140, 0x21},  {150, 0x31},  {160, 0x02},  {170, 0x12},  {180, 0x22},  {190, 0x32},
    {205, 0x03},  {220, 0x13},  {235, 0x23},  {250, 0x33},  {275, 0x04},  {300, 0x14},
    {325, 0x25},  {350, 0x35},  {400, 0x05},  {450, 0x16},  {500, 0x26},  {550, 0x37},
    {600, 0x07},  {650, 0x18},  {700, 0x28},  {750, 0x39},  {800, 0x09},  {850, 0x19},
    {900, 0x29},  {950, 0x3A},  {1000, 0x0A}, {1050, 0x1A}, {1100, 0x2A}, {1150, 0x3B},
    {1200, 0x0B}, {1250, 0x1B}, {1300, 0x2B}, {1350, 0x3C}, {1400, 0x0C}, {1450, 0x1C},
    {1500, 0x2C}, {1550, 0x3D}, {1600, 0x0D}, {1650, 0x1D}, {1700, 0x2E}, {1750, 0x3E},
    {1800, 0x0E}, {1850, 0x1E}, {1900, 0x2F}, {1950, 0x3F}, {2000, 0x0F},
}};

/// The receiver's format code of each front-end pixel format; a format past the table is code 0.
constexpr std::array<uint8_t, 13> kFormatCodes{0, 1, 2, 3, 0, 0, 8, 0, 0, 0, 0, 16, 17};

/// What the D-PHY is given after its band, as (test code, data).
struct sDphyTestWrite {
  uint16_t code;
  uint8_t data;
};

// Bits 8-11 of each code are 0, so all of these lie on page 0.
constexpr sDphyTestWrite kDphySettings[] = {
    {0x001, 0x20}, {0x0E2, 0xE1}, {0x0E3, 0x01}, {0x0E4, 0x01}, {0x0E0, 0x80}, {0x0E1, 0x01},
};

constexpr uint16_t kTestBand = 0x002;
constexpr uint16_t kTestClockPolarity = 0x307;
// The index is the lane's bit in the mask of DphyPolarityControlData. 0x507 means page 5, code
// byte 0x07.
constexpr uint16_t kTestDataPolarity[] = {0x507, 0x707};  // data lanes 0 and 1
constexpr uint8_t kInvert = 0x01;

}  // namespace

CMipiCsi2_Wexa::CMipiCsi2_Wexa(const char* name, vrm::CObject* parent, uint64_t dphyArea,
                               uint64_t controllerArea, int interrupt)
    : CMipiCsi2(name, parent, dphyArea, interrupt),
      dphyArea_(dphyArea),
      controllerArea_(controllerArea) {
  // The base registered its own handler; this receiver's registers need another.
  vrm::CISRManager* manager = vrm::CISRManager::instance;
  // ISR is static, so declaring one here does not replace the base's registration; it has to be
  // swapped by hand. The interrupt stays masked meanwhile, so that it is not taken while no
  // handler is registered for this receiver.
  manager->Mask(interrupt);
  manager->Unregister(handle_);
  handle_ = manager->Register(interrupt, ISR, this);
  manager->Unmask(interrupt);
  if (dphyArea == kDphyArea1) {
    instance_ = 1;
  } else if (dphyArea == kDphyArea0) {
    instance_ = 0;
  } else {
    vrm::CLogger::Print("illegal baseAddr: %p\n", reinterpret_cast<void*>(dphyArea));
  }
}

// A known instance ignores the controller area passed to the constructor: instance 1 uses
// 0x2'2BAF'8000 + 0x2000 = 0x2'2BAF'A000.
base::RegisterBlock CMipiCsi2_Wexa::Controller() const {
  if (instance_ == kNoInstance) {
    return base::RegisterBlock(controllerArea_);
  }
  return base::RegisterBlock(kControllerArea + instance_ * kControllerStride);
}

uint8_t CMipiCsi2_Wexa::BandCode(uint32_t rate) {
  // The last band whose lower bound the rate reaches; below the second band it is the first.
  size_t band = 0;
  for (size_t row = 1; row < kDphyBands.size(); ++row) {
    // The table is in Mbit/s and the rate in bit/s. 1,480,000,000 reaches the 1450 row but not the
    // 1500 row, which gives 0x1C. Rates below 90 Mbit/s, 0 included, stay on row 0, and those
    // above 2000 Mbit/s get the last row.
    if (uint64_t{kDphyBands[row].fromMbps} * 1'000'000 <= rate) {
      band = row;
    }
  }
  return kDphyBands[band].code;
}

// Sends a 12-bit code in two parts, the page and then the low byte, followed by the data. Code
// 0x307 with data 0x01 goes out as page 3, code byte 0x07, data 0x01. The clock is first driven
// low because the previous call leaves it high.
void CMipiCsi2_Wexa::DphyTestWrite(uint16_t code, uint8_t data) {
  const base::RegisterBlock dphy = Registers();
  // Code byte 0x00 selects the page register.
  dphy.Write(kTestControl0, 0);
  dphy.Write(kTestControl1, 0);
  dphy.Write(kTestControl1, kTestEnable);
  dphy.Write(kTestControl0, kTestClock);
  dphy.Write(kTestControl1, kTestEnable);
  dphy.Write(kTestControl0, 0);
  // The page: bits 8-11 of the code.
  dphy.Write(kTestControl1, 0);
  // With test enable low the byte counts as data for the code just selected, here the page
  // register.
  dphy.Write(kTestControl1, code >> 8);
  dphy.Write(kTestControl0, kTestClock);
  dphy.Write(kTestControl0, 0);
  // The low code byte.
  dphy.Write(kTestControl1, kTestEnable);
  dphy.Write(kTestControl0, kTestClock);
  // The OR keeps test enable set, so that the byte is taken as a code and not as data.
  dphy.Write(kTestControl1, kTestEnable | (code & 0xFF));
  dphy.Write(kTestControl0, 0);
  // The data, latched on the falling edge; the clock is left high.
  dphy.ClearBits(kTestControl1, kTestEnable);
  dphy.Write(kTestControl1, data);
  dphy.Write(kTestControl0, kTestClock);
  dphy.Write(kTestControl0, 0);
  dphy.Write(kTestControl0, kTestClock);
}

void CMipiCsi2_Wexa::OnOff(bool on) {
  const base::RegisterBlock dphy = Registers();
  dphy.Update(kShutdown, base::Field{.shift = 0}, on ? 1 : 0);
  if (on) {
    // Each reset is pulsed low and then high, so switching on restarts the link even if it was
    // already released. Switching off leaves both resets as they are.
    dphy.Write(kDphyReset, 0);
    dphy.Write(kDphyReset, 1);
    dphy.Write(kReceiverReset, 0);
    dphy.Write(kReceiverReset, 1);
    static_cast<void>(dphy.Read(kPhyState));
  }
  Controller().Update(kEnable, base::Field{.shift = 0}, on ? 1 : 0);
}

void CMipiCsi2_Wexa::DataFormatSet(eFEPixelFormat format) {
  // The size check keeps an unlisted format from reading past the table. Format 6 gives code 8;
  // format 13 gives 0.
  const uint32_t code = format < kFormatCodes.size() ? kFormatCodes[format] : 0;
  const base::RegisterBlock controller = Controller();
  controller.Update(kFormat, kFormatCode, code);
  // Bits 0-11 and 16-21 are replaced, the latter by 0x10; the other bits keep their values.
  controller.Write(kFormatField1, (controller.Read(kFormatField1) & 0xFFC0F000) | 0x00100000);
  controller.Write(kFormatField2, controller.Read(kFormatField2) & 0xC0C0F000);
  controller.Write(kFormatField3, controller.Read(kFormatField3) & 0xFF000000);
}

void CMipiCsi2_Wexa::ResolSet(uint32_t first, uint32_t second) {
  const base::RegisterBlock controller = Controller();
  // Bits 14-15 and 30-31 are kept. 4000 and 3000 put 0x0FA0 in the low half and 0x0BB8 in the high
  // half.
  controller.Write(kFrameSize, (controller.Read(kFrameSize) & 0xC000C000) | (first & 0x3FFF) |
                                   (second & 0x3FFF) << 16);
}

void CMipiCsi2_Wexa::DataLaneCountSet(eCSO2LaneCnt lanes) {
  // The enum already counts lanes less one, so four lanes are written as 3.
  Registers().Update(kLaneCount, kLaneCountCode, static_cast<uint32_t>(lanes));
}

void CMipiCsi2_Wexa::DphyControl(bool, eCSO2LaneCnt lanes, uint8_t, uint32_t rate) {
  const base::RegisterBlock dphy = Registers();
  DataLaneCountSet(lanes);
  const uint8_t band = BandCode(rate);
  // Shutdown and reset stay low until the last test write is done; the PHY is released only after
  // its band and settings are in.
  dphy.Write(kShutdown, 0);
  dphy.Write(kDphyReset, 0);
  dphy.Write(kTestControl0, 0);
  // Test clear must be low again before the first code. The clock shares this word, and
  // DphyTestWrite's whole-word writes then keep the clear bit at 0.
  dphy.Write(kTestControl0, kTestClear);
  dphy.Write(kTestControl0, 0);
  DphyTestWrite(kTestBand, band);
  for (const sDphyTestWrite& setting : kDphySettings) {
    DphyTestWrite(setting.code, setting.data);
  }
  DataLaneCountSet(lanes);
  dphy.Write(kShutdown, 1);
  dphy.Write(kDphyReset, 1);
  dphy.Write(kReceiverReset, 1);
  // Reading clears whatever the bring-up left in them.
  static_cast<void>(dphy.Read(kErrorStatus1));
  static_cast<void>(dphy.Read(kErrorStatus2));
}

void CMipiCsi2_Wexa::DphyPolarityControlClock(bool invert) {
  // False writes nothing, so the D-PHY keeps the polarity it has.
  if (invert) {
    DphyTestWrite(kTestClockPolarity, kInvert);
  }
}

void CMipiCsi2_Wexa::DphyPolarityControlData(uint32_t lanes) {
  // Mask bits above lane 1 are ignored. A mask of 2 writes only 0x707.
  for (uint32_t lane = 0; lane < std::size(kTestDataPolarity); ++lane) {
    if ((lanes & base::Bit(lane)) != 0) {
      DphyTestWrite(kTestDataPolarity[lane], kInvert);
    }
  }
}

// The argument is ignored and a fixed set is enabled. It includes bits 0 and 10, the two events
// that ISR counts.
void CMipiCsi2_Wexa::InterruptEnable(eCSI2IntSrc) {
  const base::RegisterBlock controller = Controller();
  controller.Write(kInterruptEnable, kEnabledSources);
  Registers().Write(kErrorMask1, kErrorMask1All);
  Registers().Write(kErrorMask2, kErrorMask2All);
  // The commit comes last, after the enable word and both D-PHY masks, as it does in
  // InterruptDisable.
  controller.Write(kInterruptCommit, 0);
}

void CMipiCsi2_Wexa::InterruptDisable(eCSI2IntSrc) {
  const base::RegisterBlock controller = Controller();
  controller.Write(kInterruptEnable, 0);
  Registers().Write(kErrorMask1, 0);
  Registers().Write(kErrorMask2, 0);
  controller.Write(kInterruptCommit, 0);
}

void CMipiCsi2_Wexa::ClearAllInt() { Controller().Write(kInterruptStatus, 0xFFFFFFFF); }

int CMipiCsi2_Wexa::Reset() {
  // Both resets are left asserted; OnOff(true) or DphyControl releases them.
  Registers().Write(kDphyReset, 0);
  Registers().Write(kReceiverReset, 0);
  Controller().SetBits(kFormat, kFormatReset);
  return 0;
}

uint32_t CMipiCsi2_Wexa::VersionGet() { return Registers().Read(kVersion); }

int CMipiCsi2_Wexa::ErrorCheck() {
  const base::RegisterBlock controller = Controller();
  const uint32_t errors = controller.Read(kErrorStatus);
  // Clears every error that was read, counted or not. Bits 5 and 6, which ISR counts, lie outside
  // kCountedErrors, so a status of 0x20 is cleared here and returns 0.
  controller.Write(kErrorStatus, errors);
  if ((errors & kCountedErrors) == 0) {
    return 0;
  }
  CounterAdd(1);
  return 1;
}

// Reporting consumes the errors: reading clears the D-PHY words and the write-back clears the
// controller's, so a later ErrorCheck does not see them.
void CMipiCsi2_Wexa::ErrorReport() {
  const uint32_t phy1 = Registers().Read(kErrorStatus1);
  const uint32_t phy2 = Registers().Read(kErrorStatus2);
  const base::RegisterBlock controller = Controller();
  const uint32_t errors = controller.Read(kErrorStatus);
  controller.Write(kErrorStatus, errors);
  VRM_ERROR("%s: MIPI error (0x%08x, 0x%08x, x%08x)", Name(), phy1, phy2, errors);
}

int CMipiCsi2_Wexa::ISR(void* object) {
  auto* self = static_cast<CMipiCsi2_Wexa*>(object);
  const base::RegisterBlock controller = self->Controller();
  const uint32_t status = controller.Read(kInterruptStatus);
  // Writing back just the bits that were read leaves an event that arrives in between pending.
  controller.Write(kInterruptStatus, status);
  // A frame event counts by itself, an error event only with controller error bit 5 or 6 set. One
  // interrupt adds at most 1, even when both hold. The error status is read but not cleared here.
  if ((status & kFrameEvent) != 0 ||
      ((status & kErrorEvent) != 0 && (controller.Read(kErrorStatus) & kCountedEventErrors) != 0)) {
    self->CounterAdd(1);
  }
  // The callback runs for every interrupt, counted or not, and gets 0 in place of the register
  // address.
  if (self->callback_ != nullptr) {
    self->callback_(self->user_, 0, status);
  }
  return 1;
}

}  // namespace irisk
