/*
 * Reads the encoder's version from its identification register, maps it to a chip id and keeps one
 * configuration object that reads the time code and converts ticks. The free functions reach that
 * object through Instance(), which asserts that Create() has already run. Its destructor clears
 * the shared pointer, so that Create() can pass its own assertion again.
 */
#include "vexo/drivers/config/CConfigVexo.h"

#include "base/arithmetic.h"
#include "vexo/registers/control.h"
#include "vexo/utils/hardware.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace vexo {
namespace {

struct sVersion {
  uint32_t version;
  eChipId chip;
};

// A table, not an offset, because the order is not regular: version 15 is CHIP_ID_10 while 16 is
// CHIP_ID_9.
constexpr sVersion kVersions[] = {
    {3, CHIP_ID_3},  {4, CHIP_ID_4},   {11, CHIP_ID_VORN}, {12, CHIP_ID_WEXA}, {13, CHIP_ID_XIRT},
    {14, CHIP_ID_8}, {15, CHIP_ID_10}, {16, CHIP_ID_9},    {17, CHIP_ID_11},
};

// Narrower than the range test in Create(): CHIP_ID_8 passes there but fails this assertion.
CConfigVexo* CreateConfigVexo(vrm::CObject* parent, eChipId version) {
  VRM_ASSERT(version == CHIP_ID_VORN || version == CHIP_ID_WEXA || version == CHIP_ID_XIRT);
  return new CConfigVexoVorn(parent);
}

}  // namespace

eChipId ChipIDGet() {
  const uint32_t version = Encoder().Read(reg::common::kIdentification, reg::common::kVersion);
  for (const sVersion& entry : kVersions) {
    if (entry.version == version) {
      return entry.chip;
    }
  }
  vrm::CLogger::Print("Don't support version %d\n", version);
  VRM_ASSERT_TEXT(false, "0");
  return CHIP_ID_3;
}

uint64_t ClockToMicroSecondConvert(uint64_t ticks) {
  return CConfigVexo::Instance()->ClockToMicroSecondConvert(ticks);
}

uint64_t readTimeBase() { return CConfigVexo::Instance()->TimeCodeGet(); }

CConfigVexo* CConfigVexo::Create(eChipId chip, vrm::CObject* parent) {
  VRM_ASSERT(mInstance == NULL);
  if (chip < CHIP_ID_3 || chip > CHIP_ID_11) {
    return nullptr;
  }
  mInstance = CreateConfigVexo(parent, chip);
  return mInstance;
}

CConfigVexo* CConfigVexo::Instance() {
  VRM_ASSERT(mInstance);
  return mInstance;
}

CConfigVexo::~CConfigVexo() { mInstance = nullptr; }

CConfigVexoVorn::CConfigVexoVorn(vrm::CObject* parent)
    : CConfigVexo("ConfigDriver", parent),
      frequency_(Encoder().Read(reg::timer::kTicksPerMicrosecond)) {}

uint64_t CConfigVexoVorn::ClockToMicroSecondConvert(uint64_t ticks) const {
  // Whole microseconds only: at 31 ticks per microsecond, 100 ticks give 3.
  return base::DivideOrZero<uint64_t>(ticks, frequency_);
}

uint64_t CConfigVexoVorn::TimeCodeGet() const { return Encoder().Read(reg::timer::kTimeCode); }

}  // namespace vexo
