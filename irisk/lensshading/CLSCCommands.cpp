// The shading filter's commands: one table of handlers with the bytes each needs, and the senders.

#include <algorithm>
#include <cstring>

#include "irisk/lensshading/CAdaptiveLS2.h"
#include "irisk/lensshading/CLSC.h"
#include "rtxc/rtxc.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

// Carries each command from a caller to the filter's own task and back. A sender packs its
// arguments into a record and posts it; CmdProcessor checks the record against the table and has
// it run or deferred; RunQueued then calls the handler and turns a non-zero status into a refusal.
// Handlers change the filter's fields or pass the values to the shading, adaptive and modulation
// objects, and the get handlers write their answer into the same record. The no-wait senders share
// atomic flags with their handlers, which clear them once the command has run.
constexpr int kRefused = -1;
int Status(bool accepted) { return accepted ? 0 : kRefused; }

// The argument records, after the apply-now byte.
struct sFlagArgs {
  uint8_t value;
};
struct sWordArgs {
  uint32_t value;
};
struct sTwoWordsArgs {
  uint32_t first;
  uint32_t second;
};
struct sALSEnableArgs {
  uint8_t enable;
  uint32_t method;
};
struct sCCTTableArgs {
  uint8_t count;
  uint32_t values[kALSTemperatures];
};
// Serves both directions: the set command fills every field, while the get command sends only the
// index and receives the rest.
struct sPolynomialArgs {
  uint8_t index;
  uint8_t count;
  uint32_t value;
  int64_t coefficients[kALSCoefficients];
};
// Holds the sender's pointer, not the bytes behind it, so the message must stay valid until the
// handler has run.
struct sMessageArgs {
  const uint8_t* message;
  uint64_t length;
};
struct sTablesArgs {
  const sLSCModulationTable* table;
  const sLSCLuxModulationTable* lux;
};
struct sProfileSetArgs {
  const sCIspCmdChAls2ProfileSet* set;
};
struct sReprocessArgs {
  vrm::CBuffer* metadata;
  vrm::CBuffer* hostMetadata;
  vrm::CBuffer* lsc;
};

// The cast is unchecked. It holds only because CmdProcessor has compared the record's size with
// the table row, so a handler must name the same Args type as its row.
template <typename Args>
Args& ArgsOf(void* record) {
  return static_cast<sFilterCommand<Args>*>(record)->args;
}

// Counts the whole record, the apply-now byte included, because CmdProcessor compares it with the
// length of the whole record.
template <typename Args>
constexpr uint32_t Bytes() {
  return sizeof(sFilterCommand<Args>);
}

}  // namespace

#define ROW(handler, Args) \
  { &CLSC::handler, Bytes<Args>() }
// Even a command without arguments needs one byte, since CmdProcessor reads the apply-now byte of
// every record it accepts.
#define ROW_NONE(handler) \
  { &CLSC::handler, 1 }
// The null handler is what CmdProcessor tests to refuse an id that has no command.
#define NO_ROW \
  { nullptr, 0 }

// A row's position is its command id, so the order must follow eLSCCommand and gaps need NO_ROW.
// Id 10, kLSCCmdModeSet, for instance, finds CmdLensShadingModeSet in the eleventh row. A row out
// of place would run the wrong handler on the record.
const CLSC::sCommandRow CLSC::kCommandTable[kLSCCommands] = {
    ROW_NONE(CmdReset),
    ROW_NONE(CmdUpdateSuspend),
    ROW_NONE(CmdUpdateResume),
    ROW(CmdPropertyWrite, sPropertyArgs),
    ROW(CmdPropertyRead, sPropertyArgs),
    NO_ROW,  // 5: the processing frequency is not the shading filter's
    ROW(CmdLSParamsFullImageSet, sMessageArgs),
    ROW(CmdLSParamsCroppedImageSet, sLSParamsCropped),
    ROW(CmdLensShadingEnableSet, sFlagArgs),
    ROW(CmdLensShadingEnableGet, sFlagArgs),
    ROW(CmdLensShadingModeSet, sWordArgs),
    ROW(CmdLensShadingModeGet, sWordArgs),
    ROW(CmdALSEnableSet, sALSEnableArgs),
    ROW(CmdALSEnableGet, sFlagArgs),
    ROW(CmdALSCCTTableSet, sCCTTableArgs),
    ROW(CmdALSCOperationModeSet, sWordArgs),
    ROW(CmdALSPolynomialTableSet, sPolynomialArgs),
    ROW(CmdALSManualCCTSet, sTwoWordsArgs),
    ROW(CmdALSCCTFilterSet, sWordArgs),
    ROW(CmdALSCCTThresholdSet, sWordArgs),
    ROW(CmdALSCCTConvSpeedSet, sTwoWordsArgs),
    ROW(CmdALSPolynomialTableGet, sPolynomialArgs),
    ROW(CmdALSTestPatternSet, sWordArgs),
    ROW(CmdALSCCTLimitSet, sTwoWordsArgs),
    ROW(CmdALSSuspendUpdates, sFlagArgs),
    ROW(CmdLensShadingModulationTableSet, sTablesArgs),
    ROW(CmdLSCRawReprocessConfigure, sReprocessArgs),
    ROW(CmdLSCModulationEnable, sFlagArgs),
    ROW(CmdLSCTaskPrioritySet, sWordArgs),
    ROW(CmdLSCModulationSuspendSet, sFlagArgs),
    ROW(CmdLSCSplittingEnableSet, sFlagArgs),
    ROW(CmdLSNormSelectSet, sWordArgs),
    ROW(CmdALSFastmodeEnable, sFlagArgs),
    ROW(CmdFlashLSCEnable, sFlagArgs),
    ROW(CmdALS2ProfileSet, sProfileSetArgs),
};

#undef ROW
#undef ROW_NONE
#undef NO_ROW

// Acknowledges the request being handled with the failure status and returns that status, so a
// caller can refuse and return in one statement.
int CLSC::Refuse(int status) {
  CmdAcknowledge(CmdDeferringRequest(), status);
  return status;
}

// The id is compared with the table's size before it indexes the table, so id 35 is refused
// without a read. The profile-set command is also refused when the adaptive engine holds no
// profile set, because its handler casts to the engine type that does.
int CLSC::CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* record) {
  if (type >= kLSCCommands || kCommandTable[type].handler == nullptr ||
      (type == kLSCCmdALS2ProfileSet && !adaptive_->HoldsProfileSet()) ||
      std::max(length, room) < kCommandTable[type].argumentBytes) {
    return Refuse();
  }
  // Commands that carry the sender's memory run before the sender returns.
  const bool pointer = type == kLSCCmdFullImageSet || type == kLSCCmdModulationTableSet ||
                       type == kLSCCmdALS2ProfileSet || type == kLSCCmdRawReprocessConfigure;
  const bool now = static_cast<const uint8_t*>(record)[0] != 0 || pointer;
  const int result = CmdRunOrDefer(type, length, room, record, now, &RunQueued);
  if (result != 0) {
    // A no-wait command that was not kept will never clear its sender's flag.
    const bool value = ArgsOf<sFlagArgs>(record).value != 0;
    // One command id serves both suspend and resume, so the value tells which sender's flag to
    // clear.
    if (type == kLSCCmdALSSuspendUpdates) {
      (value ? suspendInFlight_ : resumeInFlight_).store(false);
    } else if (type == kLSCCmdModulationSuspendSet) {
      modulationSuspendInFlight_[value ? 1 : 0].store(false);
    }
  }
  return result;
}

void CLSC::RunQueued(void* filter, uint64_t type, uint64_t, void* record) {
  // The void pointer must have been made from a CIOObject pointer. Casting back through that type
  // first lets the compiler adjust the address to the CLSC object.
  auto* self = static_cast<CLSC*>(static_cast<vrm::CIOObject*>(filter));
  // The id is not checked again here: CmdProcessor has already refused ids without a handler.
  const int status = (self->*kCommandTable[type].handler)(record);
  if (status != 0) {
    self->Refuse(status);
  }
}

// Accepts the command and changes nothing.
int CLSC::CmdReset(void*) { return 0; }

int CLSC::CmdUpdateSuspend(void*) {
  bUpdateSuspended = true;
  return 0;
}

int CLSC::CmdUpdateResume(void*) {
  bUpdateSuspended = false;
  return 0;
}

int CLSC::CmdPropertyWrite(void* record) {
  const sPropertyArgs& p = ArgsOf<sPropertyArgs>(record);
  if (modulation_.PropertyWrite(p.id, p.value) != 0) {
    settingsChanged_ = 1;
    return 0;
  }
  switch (p.id) {
    case kLSCPropertyDebugFlags:
      debugFlags_ = p.value;
      settingsChanged_ = 1;
      break;
    // Splitting and normalisation set the same field and pending flag as their own commands, so
    // both routes leave the same state.
    case kLSCPropertySplitting:
      splittingEnable_ = p.value != 0 ? 1 : 0;
      splittingPending_ = 1;
      break;
    case kLSCPropertyNormSelect:
      normSelect_ = p.value;
      normPending_ = 1;
      break;
    default:
      break;  // other ids are not the shading filter's
  }
  return 0;
}

int CLSC::CmdPropertyRead(void* record) {
  sPropertyArgs& p = ArgsOf<sPropertyArgs>(record);
  if (modulation_.PropertyRead(p.id, &p.value) == 0) {
    return 0;
  }
  switch (p.id) {
    case kLSCPropertyDebugFlags:
      p.value = debugFlags_;
      break;
    case kLSCPropertySplitting:
      p.value = splittingEnable_;
      break;
    case kLSCPropertyNormSelect:
      p.value = normSelect_;
      break;
    // An id not listed here still returns 0, so the status does not tell the caller whether the id
    // was known.
    default:
      break;
  }
  return 0;
}

int CLSC::CmdLSParamsFullImageSet(void* record) {
  const sMessageArgs& a = ArgsOf<sMessageArgs>(record);
  // The null test comes first, so Set is never given a null message. On refusal the handler
  // returns before the shading and adaptive objects are touched.
  if (a.message == nullptr ||
      calibration_->Set({a.message, static_cast<size_t>(a.length)}) != kLSCAccepted) {
    VRM_ERROR("%s: lens-shading calibration refused\n", Name());
    return kRefused;
  }
  // From here on the values come from the calibration object's configuration, not from the
  // sender's message.
  const sCIspCmdOrvakChLSCConfigure* c = calibration_->Config();
  shading_->SetLSParamFullImage(c, mode1_ != 0);
  adaptive_->SetParamsFullImage(c->calibWidth, c->calibHeight);
  uint32_t channelWord = 0;
  // memcpy reads the word without assuming that its place in the reserved area is aligned for a
  // uint32_t.
  std::memcpy(&channelWord, c->reserved0 + 8, sizeof(channelWord));
  adaptive_->SetCameraChannel(channelWord, c->calibWidth, c->calibHeight, c->channel[1].gridStepX,
                              c->channel[1].gridStepY, c->channel[1].columns, c->channel[1].rows);
  return 0;
}

int CLSC::CmdLSParamsCroppedImageSet(void* record) {
  croppedReceived_ = 1;
  // The crop is kept as well as used: GenerateLS4CroppedImage takes no argument, and a later mode
  // change generates from the same crop again.
  cropped_ = ArgsOf<sLSParamsCropped>(record);
  GenerateLS4CroppedImage();
  return 0;
}

int CLSC::CmdLensShadingEnableSet(void* record) {
  enabled_ = ArgsOf<sFlagArgs>(record).value != 0 ? 1 : 0;
  return 0;
}

int CLSC::CmdLensShadingEnableGet(void* record) {
  ArgsOf<sFlagArgs>(record).value = enabled_;
  return 0;
}

// A change of mode gives the shading object the full-image calibration again, then repeats the
// crop if one has arrived. Going from 0 to 1 does both; sending 1 again does neither.
int CLSC::CmdLensShadingModeSet(void* record) {
  const uint32_t mode = ArgsOf<sWordArgs>(record).value;
  mode1_ = mode == kLSModeNormalized ? 1 : 0;
  // Without a valid calibration only the fields change; mode1_ is then applied when the
  // calibration arrives. The comparison needs the old mode_, which is why it is stored last.
  if (mode != mode_ && calibration_->Valid()) {
    shading_->SetLSParamFullImage(calibration_->Config(), mode1_ != 0);
    if (croppedReceived_ != 0) {
      GenerateLS4CroppedImage();
    }
  }
  mode_ = mode;
  return 0;
}

int CLSC::CmdLensShadingModeGet(void* record) {
  ArgsOf<sWordArgs>(record).value = mode_;
  return 0;
}

int CLSC::CmdALSEnableSet(void* record) {
  const sALSEnableArgs& a = ArgsOf<sALSEnableArgs>(record);
  const bool second = a.method == kALSMethodProfileSet;
  // The second method needs the engine that holds a profile set.
  if ((a.method != kALSMethodPolynomial && !second) || (second && !adaptive_->HoldsProfileSet())) {
    return kRefused;
  }
  adaptive_->SetEnable(a.enable != 0, eCIspALSMethod{a.method});
  return 0;
}

int CLSC::CmdALSEnableGet(void* record) {
  bool on = false;
  adaptive_->GetEnable(&on);
  ArgsOf<sFlagArgs>(record).value = on ? 1 : 0;
  return 0;
}

int CLSC::CmdALSCCTTableSet(void* record) {
  const sCCTTableArgs& a = ArgsOf<sCCTTableArgs>(record);
  // The engine's status becomes the command's, so a non-zero result reaches the caller as a
  // refusal through RunQueued.
  return adaptive_->SetCCTTableForALS(a.count, a.values);
}

int CLSC::CmdALSCOperationModeSet(void* record) {
  adaptive_->SetALSCOperationMode(eALSCOpMode{ArgsOf<sWordArgs>(record).value});
  return 0;
}

int CLSC::CmdALSPolynomialTableSet(void* record) {
  const sPolynomialArgs& a = ArgsOf<sPolynomialArgs>(record);
  return adaptive_->SetALSPolynomialTable(a.index, a.count, a.value, a.coefficients);
}

int CLSC::CmdALSManualCCTSet(void* record) {
  const sTwoWordsArgs& a = ArgsOf<sTwoWordsArgs>(record);
  adaptive_->SetALSManualCCT(a.first, a.second);
  return 0;
}

int CLSC::CmdALSCCTFilterSet(void* record) {
  adaptive_->SetCCTFilter(eALSCCCTFilter{ArgsOf<sWordArgs>(record).value});
  return 0;
}

int CLSC::CmdALSCCTThresholdSet(void* record) {
  adaptive_->SetCCTDeltaThres(ArgsOf<sWordArgs>(record).value);
  return 0;
}

int CLSC::CmdALSCCTConvSpeedSet(void* record) {
  const sTwoWordsArgs& a = ArgsOf<sTwoWordsArgs>(record);
  adaptive_->SetCCTConvSpeed(a.first, a.second);
  return 0;
}

int CLSC::CmdALSPolynomialTableGet(void* record) {
  sPolynomialArgs& a = ArgsOf<sPolynomialArgs>(record);
  // The index is read from the record and the answer is written over the other fields of the same
  // record, where the sender picks it up.
  return adaptive_->GetALSPolynomialTable(a.index, &a.count, &a.value, a.coefficients);
}

int CLSC::CmdALSTestPatternSet(void* record) {
  const uint32_t pattern = ArgsOf<sWordArgs>(record).value;
  // Other pattern values leave the engine as it is, and the command still succeeds.
  if (pattern == kALSTestPatternHalf || pattern == kALSTestPatternOff) {
    adaptive_->EnableHalfALSC(pattern == kALSTestPatternHalf);
  }
  return 0;
}

int CLSC::CmdALSCCTLimitSet(void* record) {
  const sTwoWordsArgs& a = ArgsOf<sTwoWordsArgs>(record);
  adaptive_->SetCCTLimits(a.first, a.second);
  return 0;
}

int CLSC::CmdALSSuspendUpdates(void* record) {
  const bool suspend = ArgsOf<sFlagArgs>(record).value != 0;
  adaptive_->SuspendALSUpdates(suspend);
  (suspend ? suspendInFlight_ : resumeInFlight_).store(false);
  return 0;
}

int CLSC::CmdLensShadingModulationTableSet(void* record) {
  const sTablesArgs& a = ArgsOf<sTablesArgs>(record);
  return modulation_.TablesSet(a.table, a.lux);
}

int CLSC::CmdLSCRawReprocessConfigure(void* record) {
  const sReprocessArgs& a = ArgsOf<sReprocessArgs>(record);
  // A command brings no frame payload, hence the null pointer and zero length.
  ConfigLSC(a.metadata, a.hostMetadata, a.lsc, nullptr, 0);
  return 0;
}

int CLSC::CmdLSCModulationEnable(void* record) {
  modulationEnable_ = ArgsOf<sFlagArgs>(record).value != 0 ? 1 : 0;
  return 0;
}

int CLSC::CmdLSCTaskPrioritySet(void* record) {
  // The handler runs on the filter's own task; a priority the kernel does not know is ignored.
  KS_defpriority(0, static_cast<PRIORITY>(ArgsOf<sWordArgs>(record).value));
  return 0;
}

int CLSC::CmdLSCModulationSuspendSet(void* record) {
  modulationSuspend_ = ArgsOf<sFlagArgs>(record).value != 0 ? 1 : 0;
  // The value was reduced to 0 or 1 above, so it can index the two flags and matches the one its
  // sender set.
  modulationSuspendInFlight_[modulationSuspend_].store(false);
  return 0;
}

int CLSC::CmdLSCSplittingEnableSet(void* record) {
  splittingEnable_ = ArgsOf<sFlagArgs>(record).value != 0 ? 1 : 0;
  splittingPending_ = 1;
  return 0;
}

int CLSC::CmdLSNormSelectSet(void* record) {
  // The selection is only stored and marked pending here; no profile is made in the handler.
  normSelect_ = ArgsOf<sWordArgs>(record).value;
  normPending_ = 1;
  return 0;
}

int CLSC::CmdALSFastmodeEnable(void* record) {
  adaptive_->ALSFastmodeEnable(ArgsOf<sFlagArgs>(record).value != 0);
  return 0;
}

int CLSC::CmdFlashLSCEnable(void* record) {
  shading_->FlashLSCEnable(ArgsOf<sFlagArgs>(record).value != 0);
  return 0;
}

int CLSC::CmdALS2ProfileSet(void* record) {
  const sCIspCmdChAls2ProfileSet* set = ArgsOf<sProfileSetArgs>(record).set;
  // Valid only because CmdProcessor refuses this command when the engine holds no profile set.
  auto* second = static_cast<CAdaptiveLS2*>(adaptive_);
  second->ProfileSet(set);
  vrm::CLogger::Print("CLSC2::CmdALS2ProfileSet() pProfiles = %p\n", static_cast<const void*>(set));
  // The status comes from asking the engine afterwards whether it accepted the host's set.
  return Status(second->HostSetAccepted());
}

int CLSC::AdjustTaskPriority(int priority) {
  const auto task = TaskGet();
  if (task == 0) {
    return -1;  // task 0 would name the caller's own
  }
  // The old priority has to be read before the new one replaces it, as it is the return value.
  const PRIORITY previous = KS_inqpriority(task);
  KS_defpriority(task, priority);
  return previous;
}

// The senders.

#define SEND(code, now, ...)                   \
  do {                                         \
    auto args = __VA_ARGS__;                   \
    return postUnchannelled(code, now, &args); \
  } while (0)

// SEND takes its last argument as __VA_ARGS__ because a braced initialiser contains commas, and it
// returns from the enclosing function itself.
int CLSC::LSParamsFullImageSet(const uint8_t* message, uint64_t length) {
  SEND(kLSCCmdFullImageSet, true, sMessageArgs{message, length});
}
int CLSC::LSParamsCroppedImageSet(const sLSParamsCropped* crop, bool applyNow) {
  // Copies the crop into the record, so the command can be deferred without holding the caller's
  // memory. The pointer must not be null.
  SEND(kLSCCmdCroppedImageSet, applyNow, sLSParamsCropped{*crop});
}
int CLSC::LensShadingEnableSet(bool enable, bool applyNow) {
  SEND(kLSCCmdEnableSet, applyNow, sFlagArgs{static_cast<uint8_t>(enable)});
}
int CLSC::LensShadingEnableGet(bool* enable) {
  sFlagArgs args{};
  const int result = postUnchannelled(kLSCCmdEnableGet, true, &args);
  // The caller's variable is written only on success; after a failure it keeps its old value. The
  // other getters follow the same rule.
  if (result == 0) {
    *enable = args.value != 0;
  }
  return result;
}
int CLSC::LensShadingModeSet(eLSMode mode, bool applyNow) {
  SEND(kLSCCmdModeSet, applyNow, sWordArgs{mode});
}
int CLSC::LensShadingModeGet(eLSMode* mode) {
  sWordArgs args{};
  const int result = postUnchannelled(kLSCCmdModeGet, true, &args);
  if (result == 0) {
    *mode = eLSMode{args.value};
  }
  return result;
}
int CLSC::ALSEnableSet(bool enable, eCIspALSMethod method, bool applyNow) {
  SEND(kLSCCmdALSEnableSet, applyNow, sALSEnableArgs{static_cast<uint8_t>(enable), method});
}
int CLSC::ALSEnableGet(bool* enable) {
  sFlagArgs args{};
  const int result = postUnchannelled(kLSCCmdALSEnableGet, true, &args);
  if (result == 0) {
    *enable = args.value != 0;
  }
  return result;
}
int CLSC::ALSCCTTableSet(uint8_t count, const uint32_t* ccts, bool applyNow) {
  // The count is checked before the copy because the record has room for kALSTemperatures values.
  // Entries beyond the count stay zero, and a count of 0 reads nothing from the caller.
  if (count > kALSTemperatures) {
    return kRefused;
  }
  sCCTTableArgs args{count, {}};
  std::copy(ccts, ccts + count, args.values);
  return postUnchannelled(kLSCCmdALSCCTTableSet, applyNow, &args);
}
int CLSC::ALSCOperationModeSet(eALSCOpMode mode, bool applyNow) {
  SEND(kLSCCmdALSOperationModeSet, applyNow, sWordArgs{mode});
}
int CLSC::ALSPolynomialTableSet(uint8_t index, uint8_t count, uint32_t value,
                                const int64_t* coefficients, bool applyNow) {
  // The record holds four coefficients: a larger count is refused before it is copied.
  if (count > kALSCoefficients || index >= kALSTemperatures) {
    return kRefused;
  }
  sPolynomialArgs args{index, count, value, {}};
  std::copy(coefficients, coefficients + count, args.coefficients);
  return postUnchannelled(kLSCCmdALSPolynomialTableSet, applyNow, &args);
}
int CLSC::ALSManualCCTSet(uint32_t enable, uint32_t cct, bool applyNow) {
  SEND(kLSCCmdALSManualCCTSet, applyNow, sTwoWordsArgs{enable, cct});
}
int CLSC::ALSCCTFilterSet(eALSCCCTFilter filter, bool applyNow) {
  SEND(kLSCCmdALSCCTFilterSet, applyNow, sWordArgs{filter});
}
int CLSC::ALSCCTThresholdSet(uint32_t kelvin, bool applyNow) {
  SEND(kLSCCmdALSCCTThresholdSet, applyNow, sWordArgs{kelvin});
}
int CLSC::ALSCCTConvSpeedSet(uint32_t numerator, uint32_t denominator, bool applyNow) {
  SEND(kLSCCmdALSCCTConvSpeedSet, applyNow, sTwoWordsArgs{numerator, denominator});
}
int CLSC::ALSPolynomialTableGet(uint8_t index, uint8_t* count, uint32_t* value,
                                int64_t* coefficients) {
  sPolynomialArgs args{index, 0, 0, {}};
  const int result = postUnchannelled(kLSCCmdALSPolynomialTableGet, true, &args);
  if (result == 0) {
    *count = args.count;
    *value = args.value;
    // Copies no more than the record's four coefficients even if the returned count is larger, so
    // the caller needs room for up to four.
    std::copy(args.coefficients, args.coefficients + std::min<uint8_t>(args.count, 4),
              coefficients);
  }
  return result;
}
int CLSC::ALSTestPatternSet(eALSTestPattern pattern, bool applyNow) {
  SEND(kLSCCmdALSTestPatternSet, applyNow, sWordArgs{pattern});
}
int CLSC::ALSCCTLimitSet(uint32_t lower, uint32_t upper, bool applyNow) {
  SEND(kLSCCmdALSCCTLimitSet, applyNow, sTwoWordsArgs{lower, upper});
}

namespace {

/// Posts without waiting while `inFlight` is clear; the handler clears it again.
template <typename Post>
int PostOnce(std::atomic<bool>& inFlight, Post post) {
  // The exchange claims the flag in one step, so of two callers at once only one posts. It must
  // come before the post: the handler may run and clear the flag before post() returns, and
  // setting it afterwards would leave it stuck.
  if (inFlight.exchange(true)) {
    return kRefused;
  }
  const int result = post();
  // A refused post leaves no handler to clear the flag, so it is released here and the next call
  // can try again.
  if (result == kRefused) {
    inFlight.store(false);
  }
  return result;
}

}  // namespace

int CLSC::ALSSuspend(bool applyNow) {
  return PostOnce(suspendInFlight_, [&] {
    sFlagArgs args{1};
    return postUnchannelled(kLSCCmdALSSuspendUpdates, applyNow, &args, vrm::kNoWait);
  });
}
int CLSC::ALSResume(bool applyNow) {
  return PostOnce(resumeInFlight_, [&] {
    sFlagArgs args{0};
    return postUnchannelled(kLSCCmdALSSuspendUpdates, applyNow, &args, vrm::kNoWait);
  });
}
// The caller's apply-now choice is ignored: the record holds pointers to the caller's tables, so
// it is always sent to run at once.
int CLSC::LensShadingModulationTableSet(const sLSCModulationTable* table,
                                        const sLSCLuxModulationTable* lux, bool) {
  SEND(kLSCCmdModulationTableSet, true, sTablesArgs{table, lux});
}
// The choice of applyNow has no effect on deferral, since CmdProcessor treats this command as
// immediate for the sake of the buffer pointers.
int CLSC::ConfigRawReprocessLSC(vrm::CBuffer* metadata, vrm::CBuffer* hostMetadata,
                                vrm::CBuffer* lsc, bool applyNow) {
  SEND(kLSCCmdRawReprocessConfigure, applyNow, sReprocessArgs{metadata, hostMetadata, lsc});
}
int CLSC::LSCModulationEnableSet(uint8_t enable, bool applyNow) {
  SEND(kLSCCmdModulationEnable, applyNow, sFlagArgs{enable});
}
int CLSC::LSCModulationSuspendSet(uint8_t suspend, bool applyNow) {
  // Reduced to 0 or 1 before it selects a flag: a suspend of 5 becomes 1, claims flag 1, and the
  // handler clears flag 1.
  const uint8_t value = suspend != 0 ? 1 : 0;
  return PostOnce(modulationSuspendInFlight_[value], [&] {
    sFlagArgs args{value};
    return postUnchannelled(kLSCCmdModulationSuspendSet, applyNow, &args, vrm::kNoWait);
  });
}
int CLSC::LSCSplittingEnableSet(bool enable, bool applyNow) {
  SEND(kLSCCmdSplittingEnableSet, applyNow, sFlagArgs{static_cast<uint8_t>(enable)});
}
int CLSC::LSNormSelectSet(eLSNormSelect select, bool applyNow) {
  SEND(kLSCCmdNormSelectSet, applyNow, sWordArgs{select});
}
int CLSC::ALSFastmodeEnable(bool enable, bool applyNow) {
  SEND(kLSCCmdALSFastmodeEnable, applyNow, sFlagArgs{static_cast<uint8_t>(enable)});
}
int CLSC::FlashLSCEnable(bool enable, bool applyNow) {
  SEND(kLSCCmdFlashLSCEnable, applyNow, sFlagArgs{static_cast<uint8_t>(enable)});
}
int CLSC::ALS2ProfileSet(const sCIspCmdChAls2ProfileSet* set) {
  SEND(kLSCCmdALS2ProfileSet, true, sProfileSetArgs{set});
}

#undef SEND

}  // namespace irisk
