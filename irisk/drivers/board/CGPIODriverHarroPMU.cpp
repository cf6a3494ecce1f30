// The board families' Harro PMU drivers: each wraps the chip's bring-up in the board's clock and
// reset rows, given here as one row of data per class.

#include "irisk/drivers/board/CGPIODriverHarroPMU.h"

#include "irisk/drivers/board/CSystemConfigurator.h"
#include "vrm/port/kernel.h"

namespace irisk {

namespace {

constexpr int kNone = -1;
constexpr int kDeInitializeTicks = 25;

/// What a class does around the chip's own reset, first configuration and de-initialisation. A
/// "powered" step runs only when the PMU does not already run, and then the chip is told that it
/// was on.
struct sPmuSequence {
  int resetOn[3];        // rows switched on before the reset
  int resetIfUnpowered;  // switched on when the PMU does not run
  bool resetKnowsPower;  // the reset is told whether it ran
  int resetAfter;        // switched on after the reset
  int initOn;            // before the first configuration
  int initIfUnpowered;
  bool initKnowsPower;
  int initAfter;
  int deinitFirstOff;  // before the base's de-initialisation
  int deinitOff;       // after it
};

constexpr sPmuSequence kPmu1 = {{0, kNone, kNone}, 4, true, 24, kNone, 4, true, 24, kNone, 4};
constexpr sPmuSequence kPmu2 = {{1, kNone, kNone}, 5, true, kNone, kNone, 5, true, kNone, kNone, 5};
constexpr sPmuSequence kPmuDefault = {{0, 1, kNone}, kNone, false, 17, 1, kNone, false, 17, 22, 1};
constexpr sPmuSequence kPmuYq759 = {
    {0, kNone, kNone}, 8, true, kNone, kNone, 8, true, kNone, kNone, 8};
constexpr sPmuSequence kPmuVq57x = {{0, 1, 2}, kNone, false, kNone, 2,
                                    kNone,     false, kNone, kNone, 2};

void Row(int row, bool on) {
  if (row != kNone && CSystemConfigurator::instance != nullptr) {
    CSystemConfigurator::instance->GpioSet(static_cast<uint32_t>(row), on);
  }
}

int SequenceReset(CGPIODriverHarro& pmu, const sPmuSequence& sequence) {
  for (int row : sequence.resetOn) {
    Row(row, true);
  }
  bool powered = false;
  if (sequence.resetKnowsPower) {
    powered = pmu.IsActive() != 0;
    if (!powered) {
      Row(sequence.resetIfUnpowered, true);
    }
  }
  const int result = pmu.CGPIODriverHarro::Reset(powered);
  Row(sequence.resetAfter, true);
  return result;
}

int SequenceInit(CGPIODriverHarro& pmu, const sPmuSequence& sequence) {
  Row(sequence.initOn, true);
  bool powered = false;
  if (sequence.initKnowsPower) {
    powered = pmu.IsActive() != 0;
    if (!powered) {
      Row(sequence.initIfUnpowered, true);
    }
  }
  const int result = pmu.CGPIODriverHarro::Initialize(powered);
  Row(sequence.initAfter, true);
  return result;
}

int SequenceDeInitialize(CGPIODriverHarro& pmu, const sPmuSequence& sequence) {
  Row(sequence.deinitFirstOff, false);
  const int result = pmu.CGPIODriverHarro::DeInitialize();
  Row(sequence.deinitOff, false);
  vrm::os::TaskDelay(kDeInitializeTicks);
  return result;
}

}  // namespace

#define IRISK_HARRO_PMU_DEFINE(Class, sequence)                               \
  Class::Class(const char* name, vrm::CObject* parent, CSpmiController* spmi) \
      : CGPIODriverHarro(name, parent, spmi) {                                \
    instance = this;                                                          \
  }                                                                           \
  Class::~Class() {                                                           \
    if (instance == this) {                                                   \
      instance = nullptr;                                                     \
    }                                                                         \
  }                                                                           \
  int Class::Reset(bool) { return SequenceReset(*this, sequence); }           \
  int Class::Init() { return SequenceInit(*this, sequence); }                 \
  int Class::DeInitialize() { return SequenceDeInitialize(*this, sequence); }

IRISK_HARRO_PMU_DEFINE(CGPIODriverHarroPMU1, kPmu1)
IRISK_HARRO_PMU_DEFINE(CGPIODriverHarroPMU2, kPmu2)
IRISK_HARRO_PMU_DEFINE(CGPIODriverHarroPMU, kPmuDefault)
IRISK_HARRO_PMU_DEFINE(CGPIODriverHarroPMUYq759, kPmuYq759)
IRISK_HARRO_PMU_DEFINE(CGPIODriverHarroPMUVq57x, kPmuVq57x)

#undef IRISK_HARRO_PMU_DEFINE

}  // namespace irisk
