// The lens controller's properties (commands 2 and 3): one row for each, what a write does to the
// channel's drivers and what a read answers. A property without a row is ignored: a write does
// nothing and a read leaves the value as it came. "bool" means the value taken as value != 0.

#include <iterator>

#include "irisk/drivers/lens/CLensCtrlAfDrv.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/lens/CLensController.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {

using Write = void (*)(CLensCtrlDrv& driver, uint32_t value);
using Read = uint32_t (*)(const CLensCtrlDrv& driver);

// The table's lambdas capture nothing, so they convert to these plain function pointers and the
// whole table stays a compile-time constant. A handler that needs more than the driver and the
// value does not fit here.
struct sPropertyRow {
  uint32_t property;
  Write write;  // null: a write does nothing
  Read read;    // null: a read leaves the value unchanged
  bool refusedWhileStreaming;
};

// Rows are found by number, so their order is free, but the search stops at the first match and a
// second row with the same number would never be reached. 0x54B and 0x560 set the same driver
// field, so the last write through either one holds. The on/off rows fold every nonzero value to
// true: a write of 5 to 0x5C4 reads back as 1.
constexpr sPropertyRow kProperties[] = {
    {0x520, [](CLensCtrlDrv& d, uint32_t v) { d.OisVerboseFlag(v != 0); }, nullptr, false},
    {0x524, [](CLensCtrlDrv& d, uint32_t v) { d.OisContactStopValueSet(v); },
     [](const CLensCtrlDrv& d) -> uint32_t { return d.OisContactStopValueGet(); }, false},
    {0x525, [](CLensCtrlDrv& d, uint32_t v) { d.OisSetVUVOverride(v != 0); }, nullptr, false},
    {0x52A, [](CLensCtrlDrv& d, uint32_t v) { d.OisInnerLoopSet(v != 0); }, nullptr, false},
    {0x52B, [](CLensCtrlDrv& d, uint32_t v) { d.OisSelectController(v); }, nullptr, true},
    {0x54B, [](CLensCtrlDrv& d, uint32_t v) { d.apsModeSwitchEnable = v != 0; }, nullptr, false},
    {0x550, [](CLensCtrlDrv& d, uint32_t v) { d.ApsVerboseFlag(v != 0); }, nullptr, false},
    {0x554, [](CLensCtrlDrv& d, uint32_t v) { d.ApsModeSet(v); },
     [](const CLensCtrlDrv& d) -> uint32_t { return d.ApsRequestedModeGet(); }, false},
    {0x555,
     [](CLensCtrlDrv& d, uint32_t v) {
       // The value is taken only while the requested mode, set through 0x554, is automatic;
       // otherwise the write is dropped without a message. A read of 0x555 answers ApsModeGet, not
       // the requested mode that 0x554 reads back.
       if (d.ApsRequestedModeGet() == kApsModeAutomatic) {
         d.ApsAutoModeUpdate(v);
       }
     },
     [](const CLensCtrlDrv& d) -> uint32_t { return d.ApsModeGet(); }, false},
    {0x556, [](CLensCtrlDrv& d, uint32_t v) { d.apsSaturationCheckLogging = v != 0; }, nullptr,
     false},
    {0x557, [](CLensCtrlDrv& d, uint32_t v) { d.ApsOffsetCalculationEnable(v != 0); }, nullptr,
     false},
    {0x55A, [](CLensCtrlDrv& d, uint32_t v) { d.ApsInnerLoopSet(v != 0); }, nullptr, false},
    {0x55B, [](CLensCtrlDrv& d, uint32_t v) { d.ApsSelectController(v); }, nullptr, true},
    {0x55F, [](CLensCtrlDrv& d, uint32_t v) { d.apsUseModelInMode6 = v != 0; }, nullptr, false},
    {0x560, [](CLensCtrlDrv& d, uint32_t v) { d.apsModeSwitchEnable = v != 0; }, nullptr, false},
    {0x561, [](CLensCtrlDrv& d, uint32_t v) { d.EnableOffsetCorrection(v != 0); }, nullptr, false},
    {0x562, [](CLensCtrlDrv& d, uint32_t v) { d.stabilityLogging = v; }, nullptr, false},
    {0x565, [](CLensCtrlDrv& d, uint32_t v) { d.MetaLogCollectSet(v != 0); }, nullptr, false},
    {0x566, nullptr, [](const CLensCtrlDrv& d) -> uint32_t { return d.apsLogWord; }, false},
    {0x567, nullptr, [](const CLensCtrlDrv& d) -> uint32_t { return d.apsSampleTotal; }, false},
    {0x568, nullptr, [](const CLensCtrlDrv& d) -> uint32_t { return d.oisLogWord; }, false},
    {0x569, nullptr, [](const CLensCtrlDrv& d) -> uint32_t { return d.oisSampleTotal; }, false},
    {0x56A, [](CLensCtrlDrv& d, uint32_t v) { d.ApsControlArchSet(v); }, nullptr, false},
    {0x56D, [](CLensCtrlDrv& d, uint32_t v) { d.ApsILGainSetManual(v); }, nullptr, false},
    {0x56E, [](CLensCtrlDrv& d, uint32_t v) { d.ApsOpticalOffsetSetManual(v); }, nullptr, false},
    {0x56F, [](CLensCtrlDrv& d, uint32_t v) { d.SetPowerRegOffset(v); }, nullptr, false},
    {0x5C3, [](CLensCtrlDrv& d, uint32_t v) { d.EnableCLToOLFocusPosMapping(v != 0); }, nullptr,
     false},
    {0x5C4, [](CLensCtrlDrv& d, uint32_t v) { d.AFSyncForFactoryEnableSet(v != 0); },
     [](const CLensCtrlDrv& d) -> uint32_t { return d.AFSyncForFactoryEnableGet() ? 1 : 0; },
     false},
};

// Handled ahead of the drivers and the table in both directions, so this number, 1372 in the log,
// gets its message even on a channel that has no driver.
constexpr uint32_t kNotImplemented = 0x55C;

const sPropertyRow* RowOf(uint32_t property) {
  for (const sPropertyRow& row : kProperties) {
    if (row.property == property) {
      return &row;
    }
  }
  return nullptr;
}

// The AF movement driver's flags, which the focus filter's host commands switch.
enum eAfProperty : uint32_t {
  // Has no case in AfPropertyRead, so a read of it goes on to the table, finds no row and leaves
  // the caller's value alone.
  kAfTimeSensitiveUpdate = 0x56B,
  kAfRingingSteps = 0x5C1,
  kAfReportOpenLoop = 0x5C2,
};

// 0x56B is a write-only switch; the other two read back.
bool AfPropertyWrite(CLensCtrlAfDrv& af, uint32_t property, bool on) {
  switch (property) {
    case kAfTimeSensitiveUpdate:
      af.TimeSensitiveUpdateSet(on);
      return true;
    case kAfRingingSteps:
      af.RingingStepsAllowedSet(on);
      return true;
    case kAfReportOpenLoop:
      af.ReportOpenLoopPositionSet(on);
      return true;
    // False sends the caller on to the lens driver's table.
    default:
      return false;
  }
}

// Touches *value only when it returns true, so on false the caller can still go to the table with
// the value as it came.
bool AfPropertyRead(const CLensCtrlAfDrv& af, uint32_t property, uint32_t* value) {
  if (property == kAfRingingSteps) {
    *value = af.RingingStepsAllowedGet() ? 1 : 0;
    return true;
  }
  if (property == kAfReportOpenLoop) {
    *value = af.ReportOpenLoopPositionGet() ? 1 : 0;
    return true;
  }
  return false;
}

}  // namespace

// Answers 0 on every path, including an ignored property, a missing driver and a refusal while
// streaming; the refusal shows only in the log. The channel is used directly as an index, so the
// caller must already have it in range.
int CLensControllerUlve::PropertyWriteExecute(uint64_t channel, uint32_t property, uint32_t value) {
  if (property == kNotImplemented) {
    vrm::CLogger::Print("%s: Unsupported property: %d (not yet implemented)\n", "CmdPropertyWrite",
                        static_cast<int>(property));
    return 0;
  }
  // The AF driver is asked first because its three properties have no row in the table; on a
  // channel without an AF driver they drop through and are ignored.
  if (CLensCtrlAfDrv* af = afDrv_[channel];
      af != nullptr && AfPropertyWrite(*af, property, value != 0)) {
    return 0;
  }
  const sPropertyRow* row = RowOf(property);
  CLensCtrlDrv* driver = lensCtrlDrv_[channel];
  // Comes before the streaming check, so a refusal is logged only for a write that would otherwise
  // have reached a driver.
  if (row == nullptr || row->write == nullptr || driver == nullptr) {
    return 0;
  }
  if (row->refusedWhileStreaming && started_[channel] != 0) {
    vrm::CLogger::Print("%s: controller set fail while streaming\n", "CmdPropertyWrite");
    return 0;
  }
  row->write(*driver, value);
  return 0;
}

// Takes the same order as the write: 0x55C, AF driver, table. Streaming does not hold a read back.
// With no handler to answer, the caller's value survives: 1234 passed in for 0x554 on a channel
// without a driver is still 1234 afterwards.
void CLensControllerUlve::PropertyReadExecute(uint64_t channel, uint32_t property,
                                              uint32_t* value) {
  if (property == kNotImplemented) {
    vrm::CLogger::Print("%s: Unsupported property: %d (not yet implemented)\n", "CmdPropertyRead",
                        static_cast<int>(property));
    return;
  }
  if (const CLensCtrlAfDrv* af = afDrv_[channel];
      af != nullptr && AfPropertyRead(*af, property, value)) {
    return;
  }
  const sPropertyRow* row = RowOf(property);
  const CLensCtrlDrv* driver = lensCtrlDrv_[channel];
  if (row != nullptr && row->read != nullptr && driver != nullptr) {
    *value = row->read(*driver);
  }
}

}  // namespace irisk
