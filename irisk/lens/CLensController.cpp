// The lens controller's posting front: every operation here runs on its caller's task, builds a
// lens command record, posts it to the lens task under the command lock and, except for the
// focus move, waits until the task has run it. A query copies its answer back only when the task
// answered 0.

#include "irisk/lens/CLensController.h"

#include <cstring>

#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "vrm/pools/CRTOSObjectPool.h"

namespace irisk {

// Operations fill a zeroed record and hand it to a posting helper. Post stamps the header, wraps
// the record in a framework command and sends it through Cmd, where one lock serialises the
// posters. An answer comes back the same way: from the command's arguments into the record, then
// into the caller's variable if the status is 0. PostBody, PostFor and PostResult are thin layers
// over Post for one-value bodies, one-field answers and large results, while PostBare sends only a
// header. MoveToPosition skips these helpers and posts from a member slot, and HostMetaDataEnable
// calls the driver directly without posting.
CLensController::CLensController(const char* name, vrm::CObject* parent, int priority,
                                 uint32_t value, uint64_t channels, uint64_t inputsPerChannel,
                                 uint64_t outputsPerChannel, uint64_t poolsPerChannel)
    : vrm::CMultiFilter(name, parent, priority, channels, channels, 1, 1, inputsPerChannel,
                        outputsPerChannel, poolsPerChannel),
      value_(value),
      channelCount_(static_cast<uint32_t>(channels)) {
  // The object holds only a handle to a pooled lock. It must be acquired and initialised before
  // the first Cmd, which takes it unconditionally.
  commandLock_ = vrm::CResourcePool::instance->Acquire();
  vrm::os::ResourceInit(commandLock_);
}

// The lock goes back to the pool here, so no task may still be inside Cmd, or about to enter it,
// when the controller is destroyed.
CLensController::~CLensController() { vrm::CResourcePool::instance->Return(commandLock_); }

// The lock is held for the whole framework call, including any wait for the answer. A command that
// waits therefore also holds back the other posters until it has returned.
int CLensController::Cmd(vrm::sCIOObjectCmd* command, int timeout) {
  vrm::os::ResourceLock(commandLock_);
  // The base class is named explicitly: an unqualified call would dispatch back to this override
  // and try to take the lock again.
  const int result = vrm::CMultiFilter::Cmd(command, timeout);
  vrm::os::ResourceUnlock(commandLock_);
  return result;
}

// The record is both input and output: after a successful wait it is overwritten whole, header
// included, with what the task left in the command. On any other status it keeps what was sent.
// The definition is visible only in this source file, so code elsewhere cannot instantiate it for
// a new record type.
template <typename Record>
int CLensController::Post(uint32_t id, uint64_t channel, Record* record, int timeout) {
  // Records travel inside the command's fixed argument area, so one that outgrows it fails to
  // compile here instead of overrunning the area.
  static_assert(sizeof(Record) <= vrm::sCIOObjectCmd::kArgumentRoom);
  record->head.channel = channel;
  record->head.posted = 1;
  // The command carries its own copy of the record, which is why an answer has to be copied back
  // below.
  vrm::sCIOObjectCmd command = vrm::sCIOObjectCmd::Make(static_cast<int32_t>(id), record,
                                                        sizeof(Record), commandSequence_++);
  const int result = Cmd(&command, timeout);
  // Without a wait, a 0 says nothing about the task having run the command, so there is no answer
  // to fetch yet.
  if (result == 0 && timeout != vrm::kNoWait) {
    std::memcpy(record, command.arguments, sizeof(Record));
  }
  return result;
}

// Both template types are deduced from the member pointer: passing the value field of
// sLCCmdApsActuator selects that record and an int16_t output. The request goes out zeroed apart
// from its header, and the output is left untouched on failure.
template <typename Command, typename Out>
int CLensController::PostFor(uint32_t id, uint64_t channel, Out Command::*field, Out* out) {
  Command record{};
  const int result = Post(id, channel, &record);
  if (result == 0) {
    *out = record.*field;
  }
  return result;
}

// The large queries hand the task a result record of the poster's, which the driver fills; it is
// cleared first, so that a channel without a driver answers zeros, and copied out only when the
// command succeeded.
template <typename Query, typename Out>
int CLensController::PostResult(uint32_t id, uint64_t channel, Out* out) {
  Out result{};
  Query query{};
  // The task receives the address of a local on this stack. That holds only because Post waits
  // forever by default; a bounded or absent wait could leave the task writing to a dead frame.
  query.result = &result;
  const int status = Post(id, channel, &query);
  if (status == 0) {
    *out = result;
  }
  return status;
}

// Only the common header is sent, and nothing is copied back, so the returned status is the whole
// answer.
int CLensController::PostBare(uint32_t id, uint64_t channel) {
  sLCCmd record{};
  record.channel = channel;
  record.posted = 1;
  vrm::sCIOObjectCmd command = vrm::sCIOObjectCmd::Make(static_cast<int32_t>(id), &record,
                                                        sizeof record, commandSequence_++);
  return Cmd(&command, vrm::kForever);
}

namespace {

// A record whose body is one value: posts it and hands the answer out of the body.
template <typename Record, typename Value>
Record With(Value value) {
  // This only builds the record; PostBody sends it. Zeroing first keeps the bytes that the value
  // does not cover defined.
  Record record{};
  // The value is written directly behind the header, so Record must have its single field at that
  // offset and of the same width as Value. Value is deduced from the argument, so changing a
  // caller's argument type also changes how many bytes are written.
  std::memcpy(reinterpret_cast<uint8_t*>(&record) + sizeof(sLCCmd), &value, sizeof value);
  return record;
}

}  // namespace

int CLensController::SetupLensDeviceByChannel(uint32_t channel, CAutoFocusDevice* focus,
                                              COisDevice* ois, CImageSensor* sensor,
                                              void* context) {
  // Only the four pointers travel in the record; the objects behind them are neither copied nor
  // owned here.
  sLCCmdSetupLensDevice record{};
  record.focus = focus;
  record.ois = ois;
  record.sensor = sensor;
  record.context = context;
  return Post(kLCCmdSetupLensDevice, channel, &record);
}

int CLensController::PropertyWrite(uint64_t channel, uint32_t property, uint32_t value) {
  sLCCmdProperty record{};
  record.property = property;
  record.value = value;
  return Post(kLCCmdPropertyWrite, channel, &record);
}

int CLensController::PropertyRead(uint64_t channel, uint32_t property, uint32_t* value) {
  sLCCmdProperty record{};
  record.property = property;
  // The caller's current value is sent along with the request, so it must be initialised before
  // the call even though this is a read.
  record.value = *value;
  const int result = Post(kLCCmdPropertyRead, channel, &record);
  if (result == 0) {
    *value = record.value;
  }
  return result;
}

int CLensController::OisRunModeSet(uint64_t channel, eLCOpticalImageStabilizationMode mode) {
  // The mode is copied at the enum's own width, which therefore has to match the word in
  // sLCCmdWord.
  return PostBody(kLCCmdOisRunModeSet, channel, With<sLCCmdWord>(mode));
}

// The caller's own record is cleared and posted, so its header is filled in too. Unlike the
// PostFor queries, a failure does not preserve the old contents: the body is left zeroed.
int CLensController::OisRunModeGet(uint64_t channel, sLCCmdOisRunModeGet* record) {
  *record = {};
  return Post(kLCCmdOisRunModeGet, channel, record);
}

int CLensController::OisPositionSet(uint64_t channel, int32_t x, int32_t y) {
  sLCCmdOisPositionSet record{};
  record.x = x;
  record.y = y;
  return Post(kLCCmdOisPositionSet, channel, &record);
}

int CLensController::OisPositionGet(uint64_t channel, sLCOisPosition* position) {
  return PostFor(kLCCmdOisPositionGet, channel, &sLCCmdOisPositionGet::position, position);
}

int CLensController::OisActuatorSet(uint64_t channel, int16_t x, int16_t y) {
  sLCCmdOisActuator record{};
  record.x = x;
  record.y = y;
  return Post(kLCCmdOisActuatorSet, channel, &record);
}

// Two outputs do not fit PostFor, which hands out one field. Here x and y are written together or
// not at all.
int CLensController::OisActuatorGet(uint64_t channel, int16_t* x, int16_t* y) {
  sLCCmdOisActuator record{};
  const int result = Post(kLCCmdOisActuatorGet, channel, &record);
  if (result == 0) {
    *x = record.x;
    *y = record.y;
  }
  return result;
}

int CLensController::OisBoostModeSet(uint64_t channel, eLCOpticalImageStabilizationBoostMode mode) {
  return PostBody(kLCCmdOisBoostModeSet, channel, With<sLCCmdWord>(mode));
}

int CLensController::OisBoostModeGet(uint64_t channel, sLCCmdOisBoostModeGet* record) {
  *record = {};
  return Post(kLCCmdOisBoostModeGet, channel, record);
}

// The conversion turns the bool into a single byte holding 0 or 1, so exactly one byte is written
// to the flag record.
int CLensController::OisAFEOn(uint64_t channel, bool on) {
  return PostBody(kLCCmdOisAfeOn, channel, With<sLCCmdFlag>(uint8_t{on}));
}

int CLensController::OisTemperatureGet(uint64_t channel, sLCCmdOisTemperatureGet* record) {
  *record = {};
  return Post(kLCCmdOisTemperatureGet, channel, record);
}

int CLensController::OisEndstopGet(uint64_t channel, sLCCmdOisEndstopGet* record) {
  *record = {};
  return Post(kLCCmdOisEndstopGet, channel, record);
}

int CLensController::OisActivePreviewLimit(uint64_t channel, int32_t limit) {
  return PostBody(kLCCmdOisActivePreviewLimit, channel, With<sLCCmdWord>(limit));
}

// This query is virtual, so a derived controller can answer it in another way; the body here posts
// it to the task like the others.
int CLensController::LensTemperatureGet(uint64_t channel, sLCCmdLensTemperatureGet* record) {
  *record = {};
  return Post(kLCCmdLensTemperatureGet, channel, record);
}

int CLensController::ApsRunModeSet(uint64_t channel, eLCAbsolutePositionSystemMode mode) {
  return PostBody(kLCCmdApsRunModeSet, channel, With<sLCCmdWord>(mode));
}

int CLensController::ApsRunModeGet(uint64_t channel, sLCCmdApsRunModeGet* record) {
  *record = {};
  return Post(kLCCmdApsRunModeGet, channel, record);
}

int CLensController::ApsRunModeInUseGet(uint64_t channel, sLCCmdApsRunModeInUseGet* record) {
  *record = {};
  return Post(kLCCmdApsRunModeInUseGet, channel, record);
}

int CLensController::ApsPositionSet(uint64_t channel, int32_t position) {
  return PostBody(kLCCmdApsPositionSet, channel, With<sLCCmdApsPositionSet>(position));
}

int CLensController::ApsPositionGet(uint64_t channel, sLCApsPosition* position) {
  return PostFor(kLCCmdApsPositionGet, channel, &sLCCmdApsPositionGet::position, position);
}

int CLensController::ApsActuatorSet(uint64_t channel, int16_t value) {
  // The argument stays an int16_t all the way, so two bytes land in the body. A plain int would
  // write four.
  return PostBody(kLCCmdApsActuatorSet, channel, With<sLCCmdApsActuator>(value));
}

int CLensController::ApsActuatorGet(uint64_t channel, int16_t* value) {
  return PostFor(kLCCmdApsActuatorGet, channel, &sLCCmdApsActuator::value, value);
}

int CLensController::PWMModeSet(uint64_t channel, int8_t a, int8_t b) {
  sLCCmdPwmMode record{};
  record.a = a;
  record.b = b;
  return Post(kLCCmdPwmModeSet, channel, &record);
}

int CLensController::ApsAFEOn(uint64_t channel, bool on) {
  return PostBody(kLCCmdApsAfeOn, channel, With<sLCCmdFlag>(uint8_t{on}));
}

int CLensController::ApsDistanceSet(uint64_t channel, int32_t distance) {
  return PostBody(kLCCmdApsDistanceSet, channel, With<sLCCmdWord>(distance));
}

int CLensController::ApsDistanceGet(uint64_t channel, sLCCmdApsDistanceGet* record) {
  *record = {};
  return Post(kLCCmdApsDistanceGet, channel, record);
}

int CLensController::ApsGetEFL(uint64_t channel, sLCApsGetEFL* efl) {
  return PostFor(kLCCmdApsGetEfl, channel, &sLCCmdApsGetEFL::efl, efl);
}

int CLensController::ApsFocusOffsetOverwrite(uint64_t channel, int32_t offset, uint8_t flag) {
  sLCCmdApsFocusOffsetOverwrite record{};
  record.offset = offset;
  record.flag = flag;
  return Post(kLCCmdApsFocusOffsetOverwrite, channel, &record);
}

// The record holds just the address and size, not the bytes, so the caller's buffer must stay
// valid and unchanged at least until this returns.
int CLensController::ApsReCalSet(uint64_t channel, const void* data, uint64_t size) {
  sLCCmdAPSRecalibrationSet record{};
  record.data = data;
  record.size = size;
  return Post(kLCCmdApsReCalSet, channel, &record);
}

int CLensController::ApsRawOffset(uint64_t channel, int16_t a, int16_t b, int16_t c, int16_t d,
                                  int16_t e, int32_t f, int32_t g) {
  sLCCmdApsRawOffset record{};
  const int16_t values[] = {a, b, c, d, e};
  // Five 16-bit values make 10 bytes, copied in argument order a to e; the two 32-bit values go
  // separately into words.
  std::memcpy(record.values, values, sizeof values);
  record.words[0] = f;
  record.words[1] = g;
  return Post(kLCCmdApsRawOffset, channel, &record);
}

int CLensController::AFSearchLimitsSet(uint64_t channel, uint32_t nearLimit, uint32_t farLimit) {
  sLCCmdAFSearchLimitsSet record{};
  record.nearLimit = nearLimit;
  record.farLimit = farLimit;
  return Post(kLCCmdAfSearchLimitsSet, channel, &record);
}

int CLensController::ApsFieldCalibration(uint64_t channel, sLCApsFieldCalibration* record) {
  // Only the query type is named, as the result type follows from the argument. The caller's
  // record is overwritten on status 0 and otherwise keeps its contents.
  return PostResult<sLCCmdChApsFieldCalibrationP>(kLCCmdApsFieldCalibration, channel, record);
}

int CLensController::ApsFieldCalibrationSet(uint64_t channel,
                                            const sLCApsFieldCalibration& record) {
  // In this direction the calibration travels by value inside the command, so its size is bound by
  // the argument room checked in Post. The matching query carries only a pointer.
  sLCCmdChApsFieldCalibration command{};
  command.record = record;
  return Post(kLCCmdApsFieldCalibrationSet, channel, &command);
}

int CLensController::APSClampingModeSet(uint64_t channel, eLCAPSClampingMode mode) {
  return PostBody(kLCCmdApsClampingModeSet, channel, With<sLCCmdWord>(mode));
}

int CLensController::APSClampingModeGet(uint64_t channel, sLCApsClampingMode* mode) {
  // The answer goes straight into the inner mode field, so any other part of the caller's
  // structure would stay as it was.
  return PostFor(kLCCmdApsClampingModeGet, channel, &sLCCmdApsClampingModeGet::mode, &mode->mode);
}

int CLensController::ApsOffsetEstCalibrationSet(uint64_t channel,
                                                const sLCApsOffsetEstCal& record) {
  sLCCmdChApsOffsetEstCal command{};
  command.record = record;
  return Post(kLCCmdApsOffsetEstCalibrationSet, channel, &command);
}

int CLensController::ApsOffsetEstCalibrationGet(uint64_t channel, sLCApsOffsetEstCal* record) {
  return PostResult<sLCCmdChApsOffsetEstCalP>(kLCCmdApsOffsetEstCalibrationGet, channel, record);
}

int CLensController::ApsStartupCalibrationGet(uint64_t channel, sLCApsStartupCalStats* record) {
  return PostResult<sLCCmdChApsStartupCalStatsP>(kLCCmdApsStartupCalibrationGet, channel, record);
}

int CLensController::ApsOffsetCorrectionSchemeSet(uint64_t channel, eLCAPSOffsetCorrScheme scheme) {
  sLCCmdChApsOffsetCorrScehmeP record{};
  record.scheme = scheme;
  return Post(kLCCmdApsOffsetCorrectionSchemeSet, channel, &record);
}

int CLensController::DynamicVoltageEnable(bool on) {
  // The operation takes no channel, so the header names channel 0.
  return PostBody(kLCCmdDynamicVoltageEnable, 0, With<sLCCmdFlag>(uint8_t{on}));
}

int CLensController::DynamicVoltageMarginSet(int16_t margin) {
  return PostBody(kLCCmdDynamicVoltageMarginSet, 0, With<sLCCmdDynamicVoltageMargin>(margin));
}

// Defines one member function that fetches a calibration through PostResult. Each use needs a
// matching declaration in the class, and Query must have a result pointer that accepts a Record.
#define LENS_CALIBRATION_QUERY(Operation, Id, Query, Record)         \
  int CLensController::Operation(uint64_t channel, Record* record) { \
    return PostResult<Query>(Id, channel, record);                   \
  }
// The counterpart for writing: it copies the caller's record into a zeroed command and waits for
// the task. Command must have a member named record of the type given as Record.
#define LENS_CALIBRATION_SET(Operation, Id, Command, Record)               \
  int CLensController::Operation(uint64_t channel, const Record& record) { \
    Command command{};                                                     \
    command.record = record;                                               \
    return Post(Id, channel, &command);                                    \
  }

// As an example, this pair yields ZulpIdentCalibration, which sends a pointer to a result, and
// ZulpIdentCalibrationSet, which sends the calibration itself. The two use different command ids
// and different record types.
LENS_CALIBRATION_QUERY(ZulpIdentCalibration, kLCCmdZulpIdentCalibration,
                       sLCCmdChZulpIdentCalibrationP, sLCZulpIdentCalibration)
LENS_CALIBRATION_SET(ZulpIdentCalibrationSet, kLCCmdZulpIdentCalibrationSet,
                     sLCCmdChZulpIdentCalibration, sLCZulpIdentCalibration)
LENS_CALIBRATION_QUERY(AfIdentCalibration, kLCCmdAfIdentCalibration, sLCCmdChAfIdentCalibrationP,
                       sLCAfIdentCalibration)
LENS_CALIBRATION_SET(AfIdentCalibrationSet, kLCCmdAfIdentCalibrationSet, sLCCmdChAfIdentCalibration,
                     sLCAfIdentCalibration)
LENS_CALIBRATION_QUERY(ApsZulpIntrCalibration, kLCCmdApsZulpIntrCalibration,
                       sLCCmdChApsZulpIntrCalibrationP, sLCApsZulpIntrCalibration)
LENS_CALIBRATION_SET(ApsZulpIntrCalibrationSet, kLCCmdApsZulpIntrCalibrationSet,
                     sLCCmdChApsZulpIntrCalibration, sLCApsZulpIntrCalibration)
LENS_CALIBRATION_QUERY(ZulpEndStopCalibration, kLCCmdZulpEndStopCalibration,
                       sLCCmdChZulpEndStopCalibrationP, sLCZulpEndStopCalibration)
LENS_CALIBRATION_SET(ZulpEndStopCalibrationSet, kLCCmdZulpEndStopCalibrationSet,
                     sLCCmdChZulpEndStopCalibration, sLCZulpEndStopCalibration)

#undef LENS_CALIBRATION_QUERY
#undef LENS_CALIBRATION_SET

int CLensController::ChannelPrepareToStop(uint64_t channel) {
  return PostBare(kLCCmdChannelPrepareToStop, channel);
}

int CLensController::ApsMotionProcessStart(uint64_t channel, bool on) {
  return PostBody(kLCCmdApsMotionProcessStart, channel, With<sLCCmdFlag>(uint8_t{on}));
}

int CLensController::OisMotionProcessStart(uint64_t channel, bool on) {
  return PostBody(kLCCmdOisMotionProcessStart, channel, With<sLCCmdFlag>(uint8_t{on}));
}

int CLensController::MoveToPosition(uint64_t channel, uint16_t position) {
  // The channel indexes moveRequests_, so it is checked before anything is built: with 7 slots, 0
  // to 6 pass and 7 returns -1 with no sequence number used. The posting helpers make no such
  // check and pass the channel on as given.
  if (channel >= kMoveSlots) {
    return -1;
  }
  // Post is bypassed, so the header is set by hand. The fields second and secondPresent stay 0,
  // which marks a move with one position.
  sLCCmdMoveToPosition record{};
  record.head.channel = channel;
  record.head.posted = 1;
  record.position = position;
  // The framework posts a copy of a record that nobody waits for, so the slot is free again at
  // once and the newest move is the one that runs last.
  moveRequests_[channel] =
      vrm::sCIOObjectCmd::Make(kLCCmdMoveToPosition, &record, sizeof record, commandSequence_++);
  // The status covers the posting only; whether the lens moved is not reported here.
  return Cmd(&moveRequests_[channel], vrm::kNoWait);
}

int CLensController::MoveToPosition(uint64_t channel, uint16_t position, uint16_t second) {
  if (channel >= kMoveSlots) {
    return -1;
  }
  sLCCmdMoveToPosition record{};
  record.head.channel = channel;
  record.head.posted = 1;
  record.position = position;
  record.second = second;
  // The flag keeps a second position of 0 distinct from a move that has none.
  record.secondPresent = 1;
  moveRequests_[channel] =
      vrm::sCIOObjectCmd::Make(kLCCmdMoveToPosition, &record, sizeof record, commandSequence_++);
  return Cmd(&moveRequests_[channel], vrm::kNoWait);
}

int CLensController::PflDacFitGet(uint64_t channel, sLCPflDacGet* fit) {
  return PostFor(kLCCmdPflDacFitGet, channel, &sLCCmdPflDacGet::fit, fit);
}

int CLensController::EnableAFRingingControlSet(uint64_t channel, uint8_t enable) {
  // The byte is passed on as given, not reduced to 0 or 1.
  return PostBody(kLCCmdAfRingingControlSet, channel, With<sLCCmdAfRingingControl>(enable));
}

int CLensController::EnableAFRingingControlGet(uint64_t channel, uint8_t* enable) {
  return PostFor(kLCCmdAfRingingControlGet, channel, &sLCCmdAfRingingControl::enable, enable);
}

int CLensController::Recover(uint64_t channel) { return PostBare(kLCCmdRecover, channel); }

int CLensController::FocusPositionSet(uint64_t channel, uint32_t position, uint16_t value) {
  sLCCmdFocusPositionSet record{};
  // The record's field is signed, so the bits are kept and values from 0x80000000 up become
  // negative: 0xFFFFFFFF is stored as -1.
  record.position = static_cast<int32_t>(position);
  record.value = value;
  return Post(kLCCmdFocusPositionSet, channel, &record);
}

int CLensController::Suspend(uint64_t channel) { return PostBare(kLCCmdSuspend, channel); }

int CLensController::FocusGravityZOverride(uint64_t channel, bool enable, int16_t value) {
  sLCCmdFocusGravityZOverride record{};
  record.enable = enable ? 1 : 0;
  record.value = value;
  return Post(kLCCmdFocusGravityZOverride, channel, &record);
}

// --- Straight to the driver ---------------------------------------------------------------

void CLensController::HostMetaDataEnable(uint64_t channel, eCISPMetaDataField field, bool enable) {
  // Driver gives null for a channel of 6 or more and for one whose driver is not set, and the
  // request is then dropped silently.
  CLensCtrlDrv* driver = Driver(channel);
  if (driver == nullptr) {
    return;
  }
  // Fields 49 to 51 share one driver switch, so turning off 50 also turns off what 49 turned on. A
  // value between the listed kinds, such as 52, matches no branch.
  if (field == kMetaDataOis) {
    driver->EnableOisMetaData(enable);
  } else if (field == kMetaDataAps) {
    driver->EnableApsMetaData(enable);
  } else if (field >= kMetaDataStatsFirst && field <= kMetaDataStatsLast) {
    driver->EnableStatsMetaData(enable);
  } else if (field == kMetaDataApsReduced) {
    driver->EnableApsReducedMetaData(enable);
  }
}

// The base version ignores its arguments; CLensControllerUlve overrides it, as it does
// GetLensPosition below.
void CLensController::SetAdjacentLensPosition(uint64_t /*channel*/, sLCOISPosition /*position*/) {}

uint64_t CLensController::GetLensPosition(uint64_t /*channel*/) { return 0; }

uint64_t CLensController::SpecialFn(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  // The first three arguments must be 0 and the last 1 or 2. A return of 0 can therefore mean
  // either that nothing was posted or that the command succeeded.
  if (a != 0 || b != 0 || c != 0 || (d != 1 && d != 2)) {
    return 0;
  }
  // The signed status is widened to 64 bits, so -1 comes out as 0xFFFFFFFFFFFFFFFF. The command is
  // addressed to channel 0.
  return static_cast<uint64_t>(PostBare(d == 1 ? kLCCmdSpecial1 : kLCCmdSpecial2, 0));
}

}  // namespace irisk
