// The GPU's register window and the register blocks around it, as the firmware and the GPU model
// both see them. Registers are 32-bit unless their name says 64. Values that no document gives
// and this project chose are marked "ours"; the model follows them.
#pragma once

#include <cstdint>

#include "base/registers.h"

namespace grenn::gpu {

using base::Register32;
using base::Register64;

inline constexpr unsigned kDms = 3;
inline constexpr unsigned kSlotsOfDm[kDms] = {2, 3, 3};  // vertex, pixel, compute
inline constexpr unsigned kMaxSlots = 3;

// The slot select of each DM, which is also the current slot of the dispatcher's pass for it.
inline constexpr Register32 kSlotSelect[kDms] = {{0x100e8}, {0x100e0}, {0x100f0}};
inline constexpr uint32_t kSlotSelectReset = 0x100;

// Interrupts.
inline constexpr Register64 kInterruptEnable{0x10a00};
inline constexpr Register64 kInterruptStatus{0x10a08};
inline constexpr Register64 kInterruptAcknowledge{0x10a10};
/// The sources with a sub-status, in the order of the saved status record, with their registers.
struct SubStatus {
  unsigned source;
  Register32 status;       // also the unit-wait register of the progress check
  Register64 acknowledge;  // written as a 64-bit store of the 32-bit value
};
inline constexpr SubStatus kSubStatus[] = {
    {17, {0x10ac8}, {0x10ad0}}, {10, {0x10a98}, {0x10aa0}}, {11, {0x10aa8}, {0x10ab0}},
    {2, {0x10a38}, {0x10a40}},  {3, {0x10a48}, {0x10a50}},  {4, {0x10a58}, {0x10a60}},
    {5, {0x10a68}, {0x10a70}},
};
inline constexpr uint64_t kInterruptEnableValue = 0xa00020c3c;
inline constexpr uint64_t kInterruptEnableVariant2 = 0xe00020c3c;
inline constexpr uint64_t kDispatchSources = 0x20c04;  // bits 2, 10, 11, 17
inline constexpr uint64_t kTaSources = 0x38;           // bits 3, 4, 5
inline constexpr unsigned kSummarySource = 33;
inline constexpr unsigned kTranslationFault = 34;  // a fault only with variant 2
inline constexpr unsigned kPageFault = 35;

// Faults.
inline constexpr Register64 kFaultUnit{0x11108};  // bit 0 valid, bits 2-4 the unit
inline constexpr Register64 kPageFaultStatus{0x17030};
inline constexpr base::Field64 kFaultValid{.shift = 0, .width = 1};
inline constexpr base::Field64 kFaultRequestor{.shift = 9, .width = 8};
inline constexpr base::Field64 kFaultSpace{.shift = 17, .width = 6};

// The command interface: write-backs, context switches and stop handshakes.
inline constexpr Register64 kCommand{0x18030};
inline constexpr Register32 kCommandStatus{0x18038};
inline constexpr uint32_t kCommandBusy = 1 << 1;
inline constexpr base::Field64 kCommandCode{.shift = 16, .width = 6};
inline constexpr uint64_t kCommandContextSwitch = 0x0f;
inline constexpr uint64_t kCommandWriteBack = 0x27;
inline constexpr uint64_t kCommandFlushAll = 0x3f7377;  // a whole word

// Kicks, by DM.
inline constexpr Register32 kKickControl[kDms] = {{0x10208}, {0x10210}, {0x10200}};
inline constexpr base::Field kKickSpace{.shift = 8, .width = 6};  // the slot's address space
inline constexpr Register32 kVertexStart{0x10100};  // also the stop probe: write 2, bits 16-18 busy
inline constexpr Register32 kPixelStart{0x10040};   // also the bank stop: write 2, bit 16 busy
inline constexpr Register32 kComputeStart{0x10180};
inline constexpr Register32 kComputeSyncStart{0x10188};
inline constexpr Register32 kStopRequest[kDms] = {{0x14c50}, {0x16020}, {0x10088}};
inline constexpr Register64 kBusy[kDms] = {{0x11868}, {0x118a8}, {0x118e8}};
inline constexpr unsigned kStopShift[kDms] = {8, 12, 4};
/// Cluster configuration, compute stop mask and modes: two bits per compute slot from bit 14.
inline constexpr Register64 kComputeControl{0x10918};
inline constexpr Register64 kComputeStatus{0x1a450};  // bit 1: state stored
inline constexpr Register64 kArbitrationCommit{0x10190};
/// Gating units; units 0-2 are also the compute slots' arbitration registers.
inline constexpr Register64 kGatingUnit[] = {{0x10198}, {0x101a0}, {0x101a8}, {0x10938}, {0x10930}};
inline constexpr Register64 kDm0Arbitration{0x10930};
inline constexpr Register64 kDm1Arbitration{0x10938};
inline constexpr Register64 ComputeArbitration(unsigned slot) { return {0x10198 + 8 * slot}; }

// Vertex (TA) work.
inline constexpr Register32 kTaStage2Acknowledge{0x16c58};
inline constexpr Register32 kTaStage1Acknowledge{0x14ce0};
inline constexpr Register32 kTaCompletion{0x16c28};  // also written 1 after a resume address
inline constexpr Register32 kTaCompletion2{0x10090};
inline constexpr Register32 kTaCompletion3{0x14cd8};
inline constexpr Register32 kTaCompletion4{0x14ce8};
inline constexpr Register64 kVertexResume{0x16c20};
inline constexpr Register64 kVertexRestore{0x16c38};
inline constexpr Register64 kVertexRestoreGo{0x16c30};
inline constexpr Register64 kVertexState[2] = {{0x14c38}, {0x14c30}};
inline constexpr Register64 kVertexStateBase{0x14c20};
inline constexpr Register32 kVertexRestoreControl{0x10168};
inline constexpr Register64 kVertexStatus{0x14c60};  // bit 1: state stored
inline constexpr Register64 kVertexUsage{0x168a0};

// Pixel work.
inline constexpr Register64 kPixelControl{0x10038};
inline constexpr Register64 kPixelResumeAddress{0x168c0};
inline constexpr Register64 kPixelResumeValue{0x16898};
inline constexpr Register64 kPixelResumeGo{0x16890};
inline constexpr Register32 kVisibility{0x16090};
inline constexpr Register32 kStoreEnable{0x168f0};
inline constexpr Register32 kStoreArm{0x16928};
inline constexpr Register64 kStoreAddress[2] = {{0x16900}, {0x168d0}};
inline constexpr Register64 kPixelState[2] = {{0x16908}, {0x168d8}};
inline constexpr Register64 kPixelStatus{0x16038};  // bit 0: work completed

// Forcing the GPU's request interface.
inline constexpr Register32 kForce{0x19000};
inline constexpr Register64 kForceLatch{0x19028};
inline constexpr uint32_t kForceValue = 0x100;

// Parameter buffers.
inline constexpr Register64 kBinding[2] = {{0x16830}, {0x16838}};  // DM 0 bank, DM 1 bank
inline constexpr Register32 kDescriptorCommand{0x16860};           // slot << 8, bit 0 stop
inline constexpr Register32 kDescriptorStopped{0x16868};
inline constexpr Register32 kDescriptorWriteBack{0x16870};  // 3: everything
inline constexpr Register32 kListUpdate{0x16878};
inline constexpr Register64 kPageCounter{0x168a0};
inline constexpr Register64 kPbBase{0x10218};

// Kick memory ranges.
inline constexpr Register64 RangeStart(unsigned slot) { return {0x17040 + 16 * slot}; }
inline constexpr Register64 RangeEnd(unsigned slot) { return {0x17048 + 16 * slot}; }
inline constexpr Register64 kDecompressionError{0x13838};
/// In each of the four counter banks, 0x40000 apart.
inline constexpr Register32 ResourceSignal(unsigned bank, unsigned resource) {
  return {0x13ffc + 0x40000 * bank + 4 * resource};
}
inline constexpr unsigned kCounterBanks = 4;
inline constexpr uint64_t kCounterBankStride = 0x40000;
/// A word of a counter bank, which the software samples sum over the four banks.
inline constexpr uint32_t CounterBankWord(unsigned bank, uint32_t offset) {
  return static_cast<uint32_t>(0xc000 + kCounterBankStride * bank + offset);
}
// Ours: what the banks count, each bank a quarter of it (the first bank also the remainder), in
// timebase ticks of work done by the kicks: the vertex DM's at word 0, the pixel DM's at 4, the
// compute slots' at 28, 32 and 36, and all of them at 84.
inline constexpr uint32_t kBankVertexWork = 0;
inline constexpr uint32_t kBankPixelWork = 4;
inline constexpr uint32_t kBankComputeWork[3] = {28, 32, 36};
inline constexpr uint32_t kBankAllWork = 84;

// Time and usage.
inline constexpr Register64 kCycles{0x10908};  // read high (0x1090c), low, high until stable
inline constexpr Register64 kCycles2{0x10848};
inline constexpr Register64 PipeStart(unsigned pipe) { return {0x10850 + 16 * pipe}; }
inline constexpr Register64 PipeEnd(unsigned pipe) { return {0x10858 + 16 * pipe}; }
inline constexpr uint64_t kTimestampMask = (uint64_t{1} << 54) - 1;
inline constexpr Register64 kUsageSelect{0x1ec00};  // plus the context's offset
inline constexpr Register64 kUsageValue{0x1ec08};
inline constexpr uint64_t kUsageUnitBase[kDms] = {0x10968, 0x10980, 0x10998};

// Counters and samplers.
inline constexpr Register64 kTag[kDms] = {{0x108b8}, {0x108b0}, {0x108c0}};
inline constexpr Register32 kCounterFilter[3] = {{0x10048}, {0x10278}, {0x1a468}};
inline constexpr uint32_t kCounterFilterReset = 0x3fff0000;
inline constexpr Register32 kCounterBlockControl{0x11300};
inline constexpr Register64 kSamplingPeriod{0x10b58};
inline constexpr Register64 kSamplerMarkerRegister{0x108a8};
inline constexpr Register32 kExtendedSelect{0x112f8};
inline constexpr Register64 kExtendedValues{0x11308};  // eight, 8 bytes apart
// Ours: the number of extended counter blocks. Block n of a DM holds, in its first three values,
// the DM's ticks of kick work, kicks started and kicks ended; the other blocks read 0.
inline constexpr unsigned kExtendedBlocks = 4;
// Ours: the registers of the hardware sampler engine, which the host's source descriptor names.
// While it runs, each kick tag written to it is one 16-byte sample: its write pointer moves on,
// back to the ring's base after its end.
namespace engine {
inline constexpr uint32_t kRingSelect = 0x1d000;  // 64
inline constexpr uint32_t kRunning = 0x1d008;
inline constexpr uint32_t kStatus = 0x1d010;  // 64
inline constexpr uint32_t kStop = 0x1d018;
inline constexpr uint32_t kFormat = 0x1d020;
inline constexpr uint32_t kBase = 0x1d028;                        // 64
inline constexpr uint32_t kEnd = 0x1d030;                         // 64, the last sample's address
inline constexpr uint32_t kReadPointers[2] = {0x1d038, 0x1d040};  // 64
inline constexpr uint32_t kWritePointer = 0x1d048;                // 64
inline constexpr uint32_t kLimitB = 0x1d050;                      // 64
inline constexpr uint32_t kLimitA = 0x1d058;                      // 64
inline constexpr uint32_t kEnable = 0x1d060;
inline constexpr uint32_t kTriggerStatus = 0x1d068;  // 64
inline constexpr uint32_t kTriggers = 0x1d080;       // eight, 8 bytes apart; the first is 64
inline constexpr uint32_t kTags = 0x1d0c0;           // 64, by kind 24 bytes apart, by slot 8
inline constexpr uint32_t kSelects = 0x1d100;        // 4 bytes apart
inline constexpr uint32_t kSampleBytes = 16;
}  // namespace engine
inline constexpr Register32 kSampleLatchRequest{0x10b60};
// Ours: the fixed sampler registers.
inline constexpr Register32 kLatch{0x10b68};
inline constexpr Register32 kLatchCount{0x10b6c};
inline constexpr Register32 kTriggers{0x10b80};  // eight, 8 bytes apart
inline constexpr Register64 kTriggerCounts[2] = {{0x10bc0}, {0x10bc8}};
inline constexpr Register32 kTriggerStatus{0x10bd0};
inline constexpr Register32 kTriggerMode{0x10bd8};
inline constexpr Register32 kTriggerPresets{0x10be0};  // six, 4 bytes apart
inline constexpr Register32 kSamplerStarted{0x10bf8};
inline constexpr Register64 kCounterSelect{0x10c00};     // R0-R7, 8 bytes apart
inline constexpr Register32 kPowerMeasurement{0x10c40};  // control, then three registers
inline constexpr Register32 kMeasurementControl{0x10c50};

// The CPMS unit.
inline constexpr Register64 kCpmsRequests{0x10b00};  // seven, then 0x10b38
inline constexpr Register64 kCpmsStatus{0x10b40};
inline constexpr Register32 kCpmsSave{0x10e00};
inline constexpr Register32 kCpmsActive{0x1fa00};
inline constexpr Register32 kCpmsBusy{0x1fa08};
inline constexpr Register32 kCpmsId{0x1fa20};
inline constexpr Register64 kCpmsControls[2] = {{0x1fa28}, {0x1fa30}};
inline constexpr Register64 kCpmsResultA{0x1fa38};
inline constexpr Register64 kCpmsBuffer[2] = {{0x1fa40}, {0x1fa48}};
inline constexpr Register64 kCpmsResultB[2] = {{0x1fa50}, {0x1fa58}};
inline constexpr Register32 kCpmsParameters{0x1f000};

// The power estimator.
inline constexpr Register64 kEstimatorDynamic{0x10ec0};
inline constexpr Register64 kEstimatorLeakage{0x10f70};
inline constexpr Register64 kEstimatorControl{0x10ec8};
inline constexpr Register64 kEstimatorEnable{0x10ea0};
inline constexpr Register64 kEstimatorEvents[2] = {{0x10eb0}, {0x10eb8}};

// The register dump.
inline constexpr Register32 kPipeSelect{0x112d8};
inline constexpr Register32 kPipeSelect2{0x12000};
inline constexpr Register64 kServiceState[kDms] = {{0x11218}, {0x11228}, {0x11238}};
inline constexpr Register64 kDebugStatus[kDms] = {{0x11240}, {0x11250}, {0x11260}};

/// What the progress check reads per DM: registers that change while the DM makes progress.
/// Ours; the model counts the timebase ticks of work its kicks of the DM have done.
struct ProgressRegisters {
  Register64 counter;
  Register64 extra;
  uint32_t instances;
  uint32_t unit_masks[3];  // by queue class, against the unit-wait registers
};
inline constexpr ProgressRegisters kProgress[kDms] = {
    {{0x11870}, {0x11878}, 1, {0x38, 0, 0}},
    {{0x118b0}, {0x118b8}, 1, {0x20c00, 0x20c00, 0}},
    {{0x118f0}, {0x118f8}, 1, {0x4, 0x4, 0x4}},
};

}  // namespace grenn::gpu

namespace grenn::murno {

using base::Register32;

inline constexpr Register32 kWake{0x50};
inline constexpr Register32 kSleepControl{0x54};  // bit 2 before sleep, bits 1-2 cleared at wake
inline constexpr Register32 kMinimumState{0x58};  // bit 0: stay on
inline constexpr Register32 kPerformanceState{0x1000};
inline constexpr uint32_t kRequestPending = 0x10;
inline constexpr Register32 kClusters{0x401c};  // low 4 bits: clusters that PIO bank 0 reports
inline constexpr Register32 kSleepRequest{0x4074};
inline constexpr Register32 kCounterSets{0x4200};  // bits 16, 17
inline constexpr Register32 kEnergyMode{0x14004};
inline constexpr Register32 kCounterLatch{0x1401c};
inline constexpr Register32 kEnergy[2] = {{0x14020}, {0x14028}};  // low then high words
inline constexpr Register32 kKeptWords{0x14040};                  // seven
inline constexpr Register32 kStateCounter{0x14050};
inline constexpr Register32 kEstimatorWords{0x14080};  // sixteen
inline constexpr Register32 kCpmsA{0x18100};
inline constexpr Register32 kCpmsB{0x18128};

// Other blocks.
inline constexpr Register32 kPreInactive{0x0};   // block 8: bit 1 polled
inline constexpr Register32 kSleepStatus{0x90};  // block 10: bits 2-15 read 0x204 asleep
inline constexpr uint32_t kAsleep = 0x204;

}  // namespace grenn::murno

namespace grenn::sensors {

using base::Register32;

inline constexpr Register32 kControl{0x1000};  // of sensor s at 0x200 x s further
inline constexpr Register32 kAlarmDisable{0x1004};
inline constexpr Register32 kAlarmStatus{0x1008};  // fired alarms in bits 24-29
inline constexpr Register32 kSum{0x100c};
inline constexpr Register32 kCount{0x1010};
inline constexpr Register32 kThreshold{0x1014};  // of alarm a at 4 x a further
inline constexpr Register32 kSetupA{0x102c};
inline constexpr Register32 kSetupB{0x1030};
inline constexpr Register32 kTrim{0x1034};  // four
inline constexpr Register32 kFieldA{0x1100};
inline constexpr Register32 kFieldB{0x1104};
inline constexpr Register32 kMode{0x1158};
inline constexpr Register32 kReading{0x4000};  // bit 31 valid, bits 0-14 in 1/64 degree
inline constexpr Register32 kMinMax{0x4004};
inline constexpr Register32 kStatus{0x4010};
inline constexpr uint64_t kSensorStride = 0x200;
inline constexpr uint32_t kValid = 1u << 31;  // of a reading or a status
/// Sensor `sensor`'s copy of a per-sensor register.
inline constexpr Register32 OfSensor(Register32 reg, unsigned sensor) {
  return reg.At(sensor, kSensorStride);
}
inline constexpr Register32 kBlockA{0x0};
inline constexpr Register32 kBlockB{0x8};
inline constexpr Register32 kBlockHot{0xc};
inline constexpr Register32 kCalibrationSelect{0x48};
inline constexpr Register32 kCalibrationPort{0x4c};

// The alarm handler's other blocks.
inline constexpr Register32 kEventNumber{0x4};  // block 12, low 9 bits
inline constexpr uint32_t kMtrAlarm = 0x19e;
inline constexpr Register32 kAlarmAcknowledge{0x1b0};  // block 2
inline constexpr uint32_t kAlarmAcknowledgeValue = 0x40000000;

}  // namespace grenn::sensors
