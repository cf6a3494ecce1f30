/*
 * Carries tone-curve commands from a caller to the filter's task and applies them to the engines
 * there. A proxy packs its arguments into a record and posts it; CmdProcessor runs the record at
 * once or defers it, and Run picks the handler by command code. Handlers forward to engine_, or to
 * ratio_ for properties, and a status other than 0 is sent back as the acknowledgement. Starting
 * and resuming both re-initialise the engine, which replaces its lux tables and curve parameters,
 * so host settings of these must follow the resume to last.
 */
#include "irisk/tone/CToneCurve.h"

#include <iterator>

#include "irisk/bases/controller_trace.h"
#include "irisk/tone/CAEHdrExposureRatio.h"
#include "irisk/tone/CToneCurveDrv.h"
#include "irisk/tone/tone_buffers.h"
#include "irisk/tone/tone_trace.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

using tone::Args;

template <typename T>
uint64_t AddressOf(T* pointer) {
  // Records hold addresses in 64-bit fields whatever the pointer width, so the cast goes through
  // uintptr_t; PointerOf undoes it in the handler.
  return reinterpret_cast<uintptr_t>(pointer);
}

template <typename T>
T* PointerOf(uint64_t address) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

}  // namespace

CToneCurve::CToneCurve(const char* name, vrm::CObject* parent, int priority)
    : CAFilterBase(name, parent, priority, 1, 2, 1) {
  char engineName[kNameSize];
  // Both engines are created before Spawn, because Started and the command handlers dereference
  // them without a test.
  engine_ = new CToneCurveDrv(NameAppend(engineName, "Dev"), this);
  ratio_ = new CAEHdrExposureRatio(NameAppend(engineName, "HDRRatioDrv"), this);
  bUpdateSuspended = true;  // until the controller resumes it
  Spawn(kStackSize);
  Reset(true);
  TraceEventMark(static_cast<uint32_t>(eToneTraceEvent::kToneCurveCreated));
}

CToneCurve::~CToneCurve() {
  // The task has to end first: its handlers use both engines, which are deleted below.
  CmdTaskDie();
  if (outputBuffer_ != nullptr) {
    outputBuffer_->Release();
  }
  delete ratio_;
  delete engine_;
}

// Sets the same level on the filter and on the curve engine, but returns only the filter's
// previous level.
int CToneCurve::DbgLevelSet(int level) {
  const int previous = CAFilterBase::DbgLevelSet(level);
  engine_->DbgLevelSet(level);
  return previous;
}

void CToneCurve::Info() const {
  CAFilterBase::Info();
  InfoPrint("  driver = %p [%s]\n", static_cast<const void*>(engine_), engine_->Name());
}

void CToneCurve::Started() {
  // Mode 0 selects the engine's ordinary tables. The frame flags are set before the base class's
  // Started runs, so the first frame finds them in their starting state.
  engine_->Initialize(0);
  ratio_->Initialize();
  firstFrame_ = true;
  previousReinitialise_ = false;
  updatePending_ = true;
  CAFilterBase::Started();
}

// --- the proxies ---

int CToneCurve::CurveParamSet(int16_t black, int16_t whiteWeight, int16_t linearityWhite,
                              int16_t maxAdjustment, int16_t linearityBlack) {
  tone_cmd::sCurveParamArgs args{black, whiteWeight, linearityWhite, maxAdjustment, linearityBlack};
  return postUnchannelled<tone_cmd::CurveParamSet>(true, &args);
}

int CToneCurve::CurveParamGet(int16_t* black, int16_t* whiteWeight, int16_t* linearityWhite,
                              int16_t* maxAdjustment, int16_t* linearityBlack) {
  tone_cmd::sCurveParamArgs args{};
  const int result = postUnchannelled<tone_cmd::CurveParamGet>(true, &args);
  // The handler's answers come back in args. On a failure the caller's five variables keep what
  // they held.
  if (result == 0) {
    *black = args.black;
    *whiteWeight = args.whiteWeight;
    *linearityWhite = args.linearityWhite;
    *maxAdjustment = args.maxAdjustment;
    *linearityBlack = args.linearityBlack;
  }
  return result;
}

int CToneCurve::ManualControlSet(bool on) {
  sValueArgs<uint8_t> args{static_cast<uint8_t>(on ? 1 : 0)};
  return postUnchannelled<tone_cmd::ManualControlSet>(true, &args);
}

int CToneCurve::LuxAdaptationTableSet(eToneCurveParam param,
                                      const sToneCurveLuxAdapationTable* table,
                                      const sToneCurveLuxAdapationTableBias* bias) {
  // Only the addresses travel, so both objects must stay valid until the post returns. A null bias
  // is allowed and leaves the engine's bias as it is; a null table is refused with -1.
  tone_cmd::sLuxTableArgs args{param, AddressOf(table), AddressOf(bias)};
  return postUnchannelled<tone_cmd::LuxAdaptationTableSet>(true, &args);
}

int CToneCurve::LuxAdaptationTableGet(eToneCurveParam param, sToneCurveLuxAdapationTable* table,
                                      sToneCurveLuxAdapationTableBias* bias) {
  // The handler writes straight into the caller's objects through these addresses. Either may be
  // null, and that part is then skipped.
  tone_cmd::sLuxTableArgs args{param, AddressOf(table), AddressOf(bias)};
  return postUnchannelled<tone_cmd::LuxAdaptationTableGet>(true, &args);
}

int CToneCurve::LuxScaleSet(eLuxScale scale) {
  sValueArgs<uint32_t> args{scale};
  return postUnchannelled<tone_cmd::LuxScaleSet>(true, &args);
}

int CToneCurve::LuxScaleGet(eLuxScale* scale) {
  tone_cmd::sLuxScaleArgs args{0, AddressOf(scale)};
  return postUnchannelled<tone_cmd::LuxScaleGet>(true, &args);
}

int CToneCurve::HistogramOutputEnable(bool on) {
  sValueArgs<uint8_t> args{static_cast<uint8_t>(on ? 1 : 0)};
  return postUnchannelled<tone_cmd::HistOutputEnable>(true, &args);
}

// --- the executor ---

int CToneCurve::CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* record) {
  if (type > tone_cmd::kLastCommand || record == nullptr) {
    // The framework answers 0 to a command that it is not told otherwise of.
    CmdAcknowledge(CmdDeferringRequest(), -1);
    return -1;
  }
  // The apply-now flag is the record's first byte, which is why a null record has to be turned
  // away before this read.
  const bool applyNow = static_cast<const uint8_t*>(record)[0] != 0;
  return CmdRunOrDefer(type, length, room, record, applyNow, &Call<CToneCurve, &CToneCurve::Run>);
}

// Resets the curve engine alone: the ratio engine and the suspended state stay as they are.
int CToneCurve::CmdReset(void* /*record*/) {
  engine_->Reset();
  return 0;
}

int CToneCurve::CmdUpdateSuspend(void* /*record*/) {
  bUpdateSuspended = true;
  return 0;
}

int CToneCurve::CmdUpdateResume(void* /*record*/) {
  // Loads the ordinary tables and parameters and marks the next frame as a first one, so the curve
  // jumps to its target instead of creeping from a state held before the suspension. Manual
  // control, lux scale and biases survive.
  engine_->Initialize(0);
  bUpdateSuspended = false;
  return 0;
}

int CToneCurve::CmdPropertyWrite(void* record) {
  const sPropertyArgs& p = Args<algo_cmd::PropertyWrite>(record);
  ratio_->PropertyWrite(p.id, p.value);
  return 0;
}

int CToneCurve::CmdPropertyRead(void* record) {
  sPropertyArgs& p = Args<algo_cmd::PropertyRead>(record);
  ratio_->PropertyRead(p.id, &p.value);
  return 0;
}

int CToneCurve::CmdProcessFreqSet(void* record) {
  const uint16_t frequency = Args<algo_cmd::ProcessFreqSet>(record).value;
  // A frequency of 0 is kept as 1, so ProcessFrequency never reports 0 after this command.
  processFrequency_ = frequency == 0 ? 1 : frequency;  // stored only: the curve runs every frame
  return 0;
}

int CToneCurve::CmdCurveParamSet(void* record) {
  const tone_cmd::sCurveParamArgs& a = Args<tone_cmd::CurveParamSet>(record);
  engine_->SetCurveParam(a.black, a.whiteWeight, a.linearityWhite, a.maxAdjustment,
                         a.linearityBlack);
  hostCurveParamsSet_ = true;
  return 0;
}

// Reads the parameters in force. With manual control off these are the values last looked up from
// the lux tables once a frame has been processed, not necessarily those last set.
int CToneCurve::CmdCurveParamGet(void* record) {
  tone_cmd::sCurveParamArgs& a = Args<tone_cmd::CurveParamGet>(record);
  engine_->GetCurveParam(&a.black, &a.whiteWeight, &a.linearityWhite, &a.maxAdjustment,
                         &a.linearityBlack);
  return 0;
}

int CToneCurve::CmdManualControlSet(void* record) {
  engine_->SetManualControl(Args<tone_cmd::ManualControlSet>(record).value != 0);
  return 0;
}

int CToneCurve::CmdLuxAdaptationTableSet(void* record) {
  const tone_cmd::sLuxTableArgs& a = Args<tone_cmd::LuxAdaptationTableSet>(record);
  // The engine's own check supplies the status, so a bad parameter number or point count reaches
  // the sender as -1.
  return engine_->SetLuxAdaptationTable(static_cast<eToneCurveParam>(a.param),
                                        PointerOf<const sToneCurveLuxAdapationTable>(a.table),
                                        PointerOf<const sToneCurveLuxAdapationTableBias>(a.bias));
}

int CToneCurve::CmdLuxAdaptationTableGet(void* record) {
  const tone_cmd::sLuxTableArgs& a = Args<tone_cmd::LuxAdaptationTableGet>(record);
  return engine_->GetLuxAdaptationTable(static_cast<eToneCurveParam>(a.param),
                                        PointerOf<sToneCurveLuxAdapationTable>(a.table),
                                        PointerOf<sToneCurveLuxAdapationTableBias>(a.bias));
}

int CToneCurve::CmdLuxAdaptationTableLuxScaleSet(void* record) {
  engine_->SetLuxAdaptationTableLuxScale(
      static_cast<eLuxScale>(Args<tone_cmd::LuxScaleSet>(record).value));
  return 0;
}

int CToneCurve::CmdLuxAdaptationTableLuxScaleGet(void* record) {
  auto* scale = PointerOf<eLuxScale>(Args<tone_cmd::LuxScaleGet>(record).scale);
  if (scale == nullptr) {
    return -1;
  }
  engine_->GetLuxAdaptationTableLuxScale(scale);
  return 0;
}

int CToneCurve::CmdHistOutputEnable(void* record) {
  histogramOutput_ = Args<tone_cmd::HistOutputEnable>(record).value != 0;
  return 0;
}

void CToneCurve::Run(uint64_t type, uint64_t /*length*/, void* record) {
  // By command code, 0 to 13.
  static constexpr int (CToneCurve::*kCommands[])(void*) = {
      &CToneCurve::CmdReset,
      &CToneCurve::CmdUpdateSuspend,
      &CToneCurve::CmdUpdateResume,
      &CToneCurve::CmdPropertyWrite,
      &CToneCurve::CmdPropertyRead,
      &CToneCurve::CmdProcessFreqSet,
      &CToneCurve::CmdCurveParamSet,
      &CToneCurve::CmdCurveParamGet,
      &CToneCurve::CmdManualControlSet,
      &CToneCurve::CmdLuxAdaptationTableSet,
      &CToneCurve::CmdLuxAdaptationTableGet,
      &CToneCurve::CmdLuxAdaptationTableLuxScaleSet,
      &CToneCurve::CmdLuxAdaptationTableLuxScaleGet,
      &CToneCurve::CmdHistOutputEnable,
  };
  // The table is indexed by the command code itself, so a new command needs its handler at the
  // matching position; this stops the build if the counts differ.
  static_assert(std::size(kCommands) == tone_cmd::kLastCommand + 1);
  const int status = type < std::size(kCommands) ? (this->*kCommands[type])(record) : -1;
  // Success sends nothing from here, since the framework's own answer is 0. Only a failure needs
  // an explicit acknowledgement.
  if (status != 0) {
    CmdAcknowledge(CmdDeferringRequest(), status);
  }
}

}  // namespace irisk
