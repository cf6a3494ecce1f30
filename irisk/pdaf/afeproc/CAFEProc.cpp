/*
 * Drives one processing unit for a channel through a state machine that holds at most two frames:
 * the current one in task and one prepared ahead in nextTask. Buffers and commands are copied into
 * queues, interrupts only signal semaphores, and each of these becomes an event whose table action
 * does the work. A programmed frame normally ends once its pipe interrupt has come and, if an
 * output is expected, its DMA interrupt too, in either order. Starting picks the unit and hooks
 * its interrupts; returning to standby gives them up and answers a stop that was held back while
 * frames were in flight.
 */
#include "irisk/pdaf/afeproc/CAFEProc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/arithmetic.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/TunableManager.h"
#include "irisk/drivers/frontend/CAFEProcDrvWexa.h"
#include "irisk/drivers/frontend/CConfigDrv.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/pdaf/sensor_unit.h"
#include "irisk/resources/CIspRTResourceManager.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/pools/CTimerPool.h"
#include "vrm/port/kernel.h"

namespace irisk {

/// The table's actions, reached through the filter.
struct sAFEProcActions {
  // The table stores plain function pointers, so the member function is fixed as a template
  // argument and the object comes back through the context pointer given to Create.
  template <int (CAFEProc::*kMethod)()>
  static int Do(void* context) {
    return (static_cast<CAFEProc*>(context)->*kMethod)();
  }
  template <int (CAFEProc::*kMethod)(int)>
  static int Enter(void* context, int repeat) {
    return (static_cast<CAFEProc*>(context)->*kMethod)(repeat);
  }
};

namespace {

// In the pipe handler's status word each unit has its own done bit, while the other handler tests
// bit 0 whichever unit it serves.
constexpr uint32_t kPipeDoneUnit0 = 1u << 9;
constexpr uint32_t kPipeDoneUnit1 = 1u << 10;
constexpr uint32_t kProcDone = 1u << 0;
// A frame whose interrupts have not all come after this long is finished without them.
constexpr uint64_t kFrameTimeoutUs = 100'000;

// Nulling the pointer makes a second call harmless. FSMDone relies on this, because FSMAFEDma has
// usually released the output already.
void Release(vrm::CBuffer*& buffer) {
  if (buffer != nullptr) {
    buffer->Release();
    buffer = nullptr;
  }
}

}  // namespace

using A = sAFEProcActions;
using C = CAFEProc;
using vrm::FSMState;
using vrm::FSMTransition;

// kBusy has one frame in flight and kBusyNext a second one behind it; the Stopping twins finish
// the same frames but drop new input. A command arriving in a busy state runs no action and stays
// queued until kReady or kStandby is entered. With two frames held, a stop walks kBusyNext,
// kBusyNextStopping, kBusyStopping, kStandby, one kEvDone for each frame.
const vrm::sCFSMElem CAFEProc::fsmDef[] = {
    vrm::FSMBegin("AFEProc"),
    FSMState(C::kIdle),
    FSMTransition(C::kEvSetup, C::kStandby, &A::Do<&C::FSMReset>),
    FSMState(C::kStandby, nullptr, &A::Enter<&C::FSMStandby>),
    FSMTransition(C::kEvSetup, C::kStandby),
    FSMTransition(C::kEvStart, C::kReady, &A::Do<&C::FSMStart>),
    FSMTransition(C::kEvCommand, C::kStandby, &A::Do<&C::FSMCmd>),
    FSMTransition(C::kEvInput, C::kStandby, &A::Do<&C::FSMDrop>),
    FSMTransition(C::kEvTearDown, C::kIdle),
    FSMState(C::kReady, nullptr, &A::Enter<&C::FSMReady>),
    FSMTransition(C::kEvStop, C::kStandby),
    FSMTransition(C::kEvCommand, C::kReady, &A::Do<&C::FSMCmd>),
    FSMTransition(C::kEvInput, C::kBusy, &A::Do<&C::FSMPrepare>),
    FSMState(C::kBusy),
    FSMTransition(C::kEvStop, C::kBusyStopping),
    FSMTransition(C::kEvCommand, C::kBusy),
    FSMTransition(C::kEvInput, C::kBusy, &A::Do<&C::FSMPrepareNext>),
    FSMTransition(C::kEvDmaDone, C::kBusy, &A::Do<&C::FSMAFEDma>),
    FSMTransition(C::kEvPipeDone, C::kBusy, &A::Do<&C::FSMProcDone>),
    FSMTransition(C::kEvDone, C::kReady, &A::Do<&C::FSMDone>),
    FSMTransition(C::kEvNextHeld, C::kBusyNext),
    FSMState(C::kBusyStopping),
    FSMTransition(C::kEvCommand, C::kBusyStopping),
    FSMTransition(C::kEvInput, C::kBusyStopping, &A::Do<&C::FSMDrop>),
    FSMTransition(C::kEvDmaDone, C::kBusyStopping, &A::Do<&C::FSMAFEDma>),
    FSMTransition(C::kEvPipeDone, C::kBusyStopping, &A::Do<&C::FSMProcDone>),
    FSMTransition(C::kEvDone, C::kStandby, &A::Do<&C::FSMDone>),
    FSMState(C::kBusyNext),
    FSMTransition(C::kEvStop, C::kBusyNextStopping),
    FSMTransition(C::kEvCommand, C::kBusyNext),
    FSMTransition(C::kEvInput, C::kBusyNext, &A::Do<&C::FSMDrop>),
    FSMTransition(C::kEvDmaDone, C::kBusyNext, &A::Do<&C::FSMAFEDma>),
    FSMTransition(C::kEvPipeDone, C::kBusyNext, &A::Do<&C::FSMProcDone>),
    FSMTransition(C::kEvDone, C::kBusy, &A::Do<&C::FSMDoneNext>),
    FSMState(C::kBusyNextStopping),
    FSMTransition(C::kEvCommand, C::kBusyNextStopping),
    FSMTransition(C::kEvInput, C::kBusyNextStopping, &A::Do<&C::FSMDrop>),
    FSMTransition(C::kEvDmaDone, C::kBusyNextStopping, &A::Do<&C::FSMAFEDma>),
    FSMTransition(C::kEvPipeDone, C::kBusyNextStopping, &A::Do<&C::FSMProcDone>),
    FSMTransition(C::kEvDone, C::kBusyStopping, &A::Do<&C::FSMDoneNext>),
    vrm::FSMEnd(),
};

// Whole seconds and the remainder are converted apart, so that ticks * 1'000'000 cannot overflow
// on a large count. With f = 1000 and 2500 ticks: 2 * 1'000'000 + 500 * 1'000'000 / 1000 =
// 2'500'000. An unknown frequency gives 0, so FrameTimedOut then reports no timeout.
uint64_t AFEProcMicroseconds(uint64_t ticks) {
  const uint64_t f = IspTimestampFrequency();
  if (f == 0) {
    return 0;
  }
  return ticks / f * 1'000'000 + ticks % f * 1'000'000 / f;
}

CAFEProc::CAFEProc(const char* name, vrm::CObject* parent, int priority, unsigned long channel)
    : CFilter(name, parent, priority, 2, 1, 2), channel(channel) {
  config = new PDAF::ISP::AFEProc{};
  messagePool = new vrm::CPool(kPoolEntries, kEntryBytes, 1);
  // Both queues draw their entries from the one pool, so a backlog in one leaves fewer for the
  // other.
  commandQueue = new vrm::CMsgQueue(messagePool, this, kQueueEntries);
  inputQueue = new vrm::CMsgQueue(messagePool, this, kQueueEntries);
  char fsmName[64];
  std::snprintf(fsmName, sizeof(fsmName), "%sFSM", name);
  if (vrm::CFSM::instance != nullptr) {
    fsm = vrm::CFSM::instance->Create(fsmDef, fsmName, this, kIdle, 8);
  }
  pipeSemaphore = vrm::SignalAcquire();
  procSemaphore = vrm::SignalAcquire();
  stopSemaphore = vrm::SignalAcquire();
  if (vrm::CTimerPool::instance != nullptr) {
    stopTimer = vrm::CTimerPool::instance->Acquire();
  }
  Post(kEvSetup);
  const vrm::Semaphore signals[] = {pipeSemaphore, procSemaphore, stopSemaphore};
  // The spawn comes last because the task is handed the semaphores and its handlers use the queues
  // and the state machine.
  Spawn(kStackBytes, signals);
}

CAFEProc::~CAFEProc() {
  CmdTaskDie();
  if (stopTimer != 0) {
    vrm::os::TimerStop(stopTimer);
    vrm::CTimerPool::instance->Return(stopTimer);
  }
  delete messagePool;
  delete commandQueue;
  delete inputQueue;
  if (fsm != nullptr && vrm::CFSM::instance != nullptr) {
    vrm::CFSM::instance->Delete(fsm);
  }
  delete config;
}

// Without a state machine this gives -1 and Post does nothing, so the busy checks elsewhere do not
// match.
int CAFEProc::StateGet() const { return fsm != nullptr ? vrm::CFSM::Get(fsm) : -1; }

void CAFEProc::Post(int event) {
  if (fsm != nullptr) {
    vrm::CFSM::PostCallback(fsm, event);
  }
}

void CAFEProc::Info() const { CFilter::Info(); }

// Success means the sensor was queued. It is copied into place when commandQueue is next
// processed, and the drivers' tables are built from it only in FSMStart, so a sensor set while
// started takes effect there at the next start.
int CAFEProc::ConfigSensorSet(const PDAF::Sensor& s) {
  return CmdSend(static_cast<int32_t>(kCmdConfigSensor), s, vrm::kForever);
}

int CAFEProc::CmdProcessor(uint64_t type, uint64_t length, uint64_t, void* arguments) {
  if (type != kCmdConfigSensor) {
    VRM_ERROR("unexpected command with id = %zu\n", static_cast<size_t>(type));
    return -1;
  }
  const uint64_t bytes = std::min<uint64_t>(length, sizeof(PDAF::Sensor));
  // A full queue must not be answered as if the sensor had been taken.
  if (commandQueue->Put(type, bytes, arguments, &CmdConfigSensorSet) != 0) {
    return -1;
  }
  Post(kEvCommand);
  return 0;
}

void CAFEProc::CmdConfigSensorSet(void* user, uint64_t, uint64_t length, void* payload) {
  auto* self = static_cast<CAFEProc*>(user);
  // Resetting first leaves default values in whatever a shorter payload does not cover.
  self->sensor = PDAF::Sensor{};
  std::memcpy(&self->sensor, payload, std::min<uint64_t>(length, sizeof(PDAF::Sensor)));
}

void CAFEProc::BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers,
                               uint64_t length, void* payload) {
  const uint64_t n = std::min<uint64_t>(count, vrm::vrmMsg::kMaxBuffers);
  const uint64_t bytes = std::min<uint64_t>(length, kEntryBytes - vrm::CMsgQueue::EntrySize(0));
  // Once queued, the buffers belong to the entry, and TaskTake or FSMDrop releases them; hence the
  // early return past the base class. Other inputs, and frames the queue refuses, fall through to
  // it.
  if (input == 0 && inputQueue->Put(0, n, buffers, bytes, payload) == 0) {
    // A frame that waits too long for its interrupts would hold the unit for ever.
    if (FrameTimedOut()) {
      VRM_ERROR("frame interrupts missing, frame finished\n");
      // Finishing the frame does not end a transfer that may only be late.
      OutputKeep(task, "");
      // Done must precede the new input. From kBusy the unit then returns to kReady and the input
      // becomes the current frame; from kBusyNext the held frame moves up and the input takes its
      // place as next.
      Post(kEvDone);
    }
    Post(kEvInput);
    return;
  }
  CFilter::BufferProcessor(input, count, buffers, length, payload);
}

void CAFEProc::DataProcessor(uint64_t input, uint64_t length, void* payload) {
  if (input == 1 && payload != nullptr) {
    // The data replaces the previous set completely and lasts until FSMStandby clears it.
    roiData = sRoiData{};
    std::memcpy(&roiData, payload, std::min<uint64_t>(length, sizeof(roiData)));
  }
  CFilter::DataProcessor(input, length, payload);
}

// The names cross over here: the pipe semaphore leads to FSMProcDone, and the proc semaphore to
// FSMAFEDma, which delivers the output.
int CAFEProc::SignalProcessor(vrm::Semaphore signal) {
  if (signal == pipeSemaphore) {
    Post(kEvPipeDone);
  } else if (signal == procSemaphore) {
    Post(kEvDmaDone);
  } else if (signal == stopSemaphore) {
    // The timer may expire just as the last frame finishes, so an expiry counts only while a
    // stopping state still holds.
    const int state = StateGet();
    if (state == kBusyStopping || state == kBusyNextStopping) {
      VRM_ERROR("stop: unit %d still busy after %d ms\n", unitIndex, kStopTimeoutMs);
      FramesAbandon();
    }
  }
  return 0;
}

void CAFEProc::SetupExecute() {
  Post(kEvSetup);
  CFilter::SetupExecute();
}

void CAFEProc::TearDownExecute() {
  Post(kEvTearDown);
  CFilter::TearDownExecute();
}

void CAFEProc::Started() {
  lastOutputTime = 0;
  Post(kEvStart);
  CFilter::Started();
}

void CAFEProc::Stopped() {
  // The state is read straight after this post, so the event must have taken effect by then:
  // kReady has become kStandby and needs no wait, and a busy state has become its stopping twin.
  Post(kEvStop);
  const int state = StateGet();
  if (state == kBusyStopping || state == kBusyNextStopping) {
    // A stopped object takes its signals only while a stop of its own waits: the stop is held
    // until the unit's interrupts have finished the frames, within the bound.
    stopCommand = CmdDeferringRequest();
    if (!stopCommand.IsEmpty() && stopTimer != 0) {
      vrm::os::TimerStart(stopTimer, kStopTimeoutMs, 0, stopSemaphore);
    } else {
      // Nobody waits for this stop, or nothing bounds it: no interrupt will reach the frames.
      VRM_ERROR("stop: unit %d busy, its frames are ended now\n", unitIndex);
      FramesAbandon();
    }
  }
  CFilter::Stopped();
}

void CAFEProc::FramesAbandon() {
  for (sAFEProcTask* t : {&task, &nextTask}) {
    OutputKeep(*t, "stop: ");
  }
  // Set before the events below, because entering kStandby runs StopAnswer, which turns this flag
  // into the -1 answer.
  stopFailed = true;
  // Two passes cover the deepest case: kBusyNextStopping to kBusyStopping, then to kStandby.
  // Starting from kBusyStopping, the second pass finds kStandby and posts nothing.
  for (int i = 0; i < 2; ++i) {
    const int state = StateGet();
    if (state == kBusyStopping || state == kBusyNextStopping) {
      Post(kEvDone);
    }
  }
}

void CAFEProc::OutputKeep(sAFEProcTask& t, const char* why) {
  if (t.output != nullptr) {
    // The unit may still write it: it must not go back to the pool for another frame.
    VRM_ERROR("%sno DMA done from unit %d, its output buffer is kept\n", why, unitIndex);
    // With the pointer cleared, the Release in FSMDone or FSMDoneNext skips this buffer, while the
    // input is still released.
    t.output = nullptr;
  }
}

// Runs on each fresh entry to kStandby and returns at once when no stop is waiting and none has
// failed.
void CAFEProc::StopAnswer() {
  if (stopCommand.IsEmpty() && !stopFailed) {
    return;
  }
  if (stopTimer != 0) {
    vrm::os::TimerStop(stopTimer);
  }
  // An expiry signalled just before the timer was stopped would otherwise be left over for the
  // next stop.
  vrm::os::SemaphoreClear(stopSemaphore);
  CmdAcknowledge(std::exchange(stopCommand, {}), std::exchange(stopFailed, false) ? -1 : 0);
}

// Runs as an interrupt handler, so it only signals; the frame is handled later, when
// SignalProcessor posts the event. The bit must match this object's unit, since the status word
// can also report the other one.
int CAFEProc::ISRAfePipeIRQ(void* context, uint32_t status, eHemrikInterruptSource) {
  auto* self = static_cast<CAFEProc*>(context);
  const int32_t unit = self->unitIndex;
  if ((unit == 0 && (status & kPipeDoneUnit0) != 0) ||
      (unit == 1 && (status & kPipeDoneUnit1) != 0)) {
    vrm::os::SemaphoreSignal(self->pipeSemaphore);
  }
  return 1;
}

int CAFEProc::ISRAfeProcIRQ(void* context, uint32_t status, eHemrikInterruptSource) {
  auto* self = static_cast<CAFEProc*>(context);
  if ((status & kProcDone) != 0) {
    vrm::os::SemaphoreSignal(self->procSemaphore);
  }
  return 1;
}

// --- State actions ----------------------------------------------------------------------------

int CAFEProc::FSMStandby(int repeat) {
  if (repeat != 0) {
    return 0;
  }
  // Coming back from a started state: the unit is given up.
  if (unitIndex >= 0 || pipeIrqHandle != 0 || procIrqHandle != 0) {
    InterruptsRelease();
  }
  StopAnswer();
  roiData = sRoiData{};
  // Applies the commands that were left queued while frames were in flight.
  commandQueue->ProcessCmd();
  return 0;
}

int CAFEProc::FSMReady(int repeat) {
  if (repeat == 0) {
    commandQueue->ProcessCmd();
  }
  return 0;
}

void CAFEProc::InterruptsRelease() {
  CConfigDrv* cfg = CConfigDrv::instance;
  if (cfg != nullptr && unitIndex >= 0) {
    // Masking comes before unregistering so that no new interrupt is raised for a handler being
    // removed. unitIndex selects the sources, so it is reset only afterwards.
    cfg->Mask(PipeInterruptSourceGet(static_cast<unsigned>(unitIndex)));
    cfg->Mask(ProcInterruptSourceGet(static_cast<unsigned>(unitIndex)));
    cfg->InterruptUnregister(pipeIrqHandle);
    cfg->InterruptUnregister(procIrqHandle);
  }
  pipeIrqHandle = 0;
  procIrqHandle = 0;
  unitIndex = -1;
  drivers[0] = drivers[1] = nullptr;
}

// --- Transition actions -----------------------------------------------------------------------

int CAFEProc::FSMReset() { return 0; }

int CAFEProc::FSMCmd() {
  commandQueue->ProcessCmd();
  return 0;
}

int CAFEProc::FSMStart() {
  CIspRTResourceManager* resources = CIspRTResourceManager::instance;
  const auto ch = static_cast<uint32_t>(channel);
  // Without a resource manager, or with an index other than 0 or 1, unit 0 is used.
  unitIndex = resources != nullptr ? resources->GetAFEProcIndex(ch) : 0;
  if (unitIndex < 0 || unitIndex > 1) {
    unitIndex = 0;
  }
  drivers[0] = drivers[1] = nullptr;
  if (resources != nullptr) {
    resources->GetAFEProcDrvHandle(ch, drivers);
  }
  // With no sensor configured, the start goes on without new tables.
  if (sensor.descr != nullptr && sensor.unit != nullptr) {
    config->fpx.GenTables(sensor.unit);
    for (CAFEProcDrv* d : drivers) {
      if (d != nullptr) {
        d->SetFPXTables(config->fpx);
      }
    }
  }
  if (CConfigDrv* cfg = CConfigDrv::instance; cfg != nullptr) {
    const auto unit = static_cast<unsigned>(unitIndex);
    // The handlers are registered before their sources are unmasked, so the first interrupt
    // already finds one.
    pipeIrqHandle = cfg->InterruptRegister(PipeInterruptSourceGet(unit), &ISRAfePipeIRQ, this);
    procIrqHandle = cfg->InterruptRegister(ProcInterruptSourceGet(unit), &ISRAfeProcIRQ, this);
    cfg->Unmask(PipeInterruptSourceGet(unit));
    cfg->Unmask(ProcInterruptSourceGet(unit));
  }
  return 0;
}

void CAFEProc::SenderSignal(const sFrameExtraInfo& extra) {
  if (extra.ackReady != 0) {
    vrm::os::SemaphoreSignal(extra.ackReady);
  }
}

// Moves the oldest queued message into t, which then owns the first buffer. metadata points into
// that buffer, so it is valid only while input is held, and it stays null when the buffer is too
// small for the record.
bool CAFEProc::TaskTake(sAFEProcTask& t) {
  vrm::CMsgQueue::sEntry* e = inputQueue->GetBuffRef();
  if (e == nullptr) {
    return false;
  }
  t = sAFEProcTask{};
  t.input = e->bufferCount > 0 ? e->buffers[0] : nullptr;
  // The message's other buffers are not the filter's to keep.
  for (uint64_t i = 1; i < std::min<uint64_t>(e->bufferCount, vrm::vrmMsg::kMaxBuffers); ++i) {
    Release(e->buffers[i]);
  }
  if (t.input != nullptr && t.input->Size() >= sizeof(sMetaData)) {
    t.metadata = t.input->Data<sMetaData>();
  }
  std::memcpy(&t.extraInfo, e->Payload(), std::min<uint64_t>(e->length, sizeof(t.extraInfo)));
  // The timeout counts from here, also for a frame held as next: FSMDoneNext copies this time
  // unchanged, so waiting behind the current frame uses up part of the limit.
  t.startTime = IspTimeCodeGet();
  messagePool->Return(e);
  return true;
}

int CAFEProc::FSMDrop() {
  vrm::CMsgQueue::sEntry* e = inputQueue->GetBuffRef();
  if (e == nullptr) {
    return 0;
  }
  VRM_ERROR("input dropped, state = %s\n", vrm::CFSM::GetLabel(fsm));
  sFrameExtraInfo extra{};
  std::memcpy(&extra, e->Payload(), std::min<uint64_t>(e->length, sizeof(extra)));
  if (e->bufferCount > 0 && e->buffers[0] != nullptr &&
      e->buffers[0]->Size() >= sizeof(sMetaData)) {
    sMetaData* m = e->buffers[0]->Data<sMetaData>();
    // Written before the sender is signalled and the buffer released, so a sender woken by the
    // signal finds the frame marked as not programmed.
    m->afeProc.programmed = 0;
    m->afeProc.dataSource = unitIndex > 0 ? kAFEDataSourceUnit1 : kAFEDataSourceUnit0;
  }
  SenderSignal(extra);
  for (uint64_t i = 0; i < std::min<uint64_t>(e->bufferCount, vrm::vrmMsg::kMaxBuffers); ++i) {
    Release(e->buffers[i]);
  }
  messagePool->Return(e);
  return 0;
}

int CAFEProc::FSMPrepare() {
  if (!TaskTake(task)) {
    return 0;
  }
  Prepare(task);
  const bool programmed = task.metadata != nullptr && task.metadata->afeProc.programmed != 0;
  // Copied before kEvDone is posted, because FSMDone resets the task and the sender's semaphore
  // would be lost with it.
  const sFrameExtraInfo extra = task.extraInfo;
  if (!programmed) {
    Post(kEvDone);
  }
  SenderSignal(extra);
  return 0;
}

int CAFEProc::FSMPrepareNext() {
  if (!TaskTake(nextTask)) {
    return 0;
  }
  Prepare(nextTask);
  const bool programmed =
      nextTask.metadata != nullptr && nextTask.metadata->afeProc.programmed != 0;
  const sFrameExtraInfo extra = nextTask.extraInfo;
  // Only a programmed frame moves the machine to kBusyNext. Otherwise its buffers are released
  // here and the state stays kBusy, free to take another next frame.
  if (programmed) {
    Post(kEvNextHeld);
  } else {
    Release(nextTask.input);
    Release(nextTask.output);
    nextTask = sAFEProcTask{};
  }
  SenderSignal(extra);
  return 0;
}

int CAFEProc::FSMAFEDma() {
  // unitIndex is -1 when no unit is held; cast to unsigned, it would select the second unit's DMA
  // source.
  if (TunableManager* tunables = TunableManager::GetInstance();
      tunables != nullptr && unitIndex >= 0) {
    tunables->ConfigRTDma(static_cast<uint32_t>(channel), false,
                          DmaSourceGet(static_cast<unsigned>(unitIndex)), 0);
  }
  task.dmaDone = 1;
  if (task.output != nullptr && task.input != nullptr) {
    // The unit wrote the output by DMA: what the cache holds of it is stale.
    if (task.output->IsCached()) {
      task.output->InvalidateRequest();
    }
    // The message takes references of its own; the filter's go at Done and just below.
    vrm::CBuffer* list[] = {task.input, task.output};
    Deliver(0, vrm::vrmMsg::Buffers(list), vrm::kNoWait);
  }
  Release(task.output);
  // Whichever interrupt comes second ends the frame. If the pipe interrupt is still due,
  // FSMProcDone sees dmaDone and posts the event instead.
  if (task.procDone != 0) {
    Post(kEvDone);
  }
  return 0;
}

int CAFEProc::FSMProcDone() {
  task.procDone = 1;
  // With no output ready there is no DMA to wait for, so the pipe interrupt alone ends the frame.
  const bool output = task.metadata != nullptr && task.metadata->afeProc.outputReady != 0;
  if (!output || task.dmaDone != 0) {
    Post(kEvDone);
  }
  return 0;
}

int CAFEProc::FSMDone() {
  Release(task.input);
  Release(task.output);
  task = sAFEProcTask{};
  return 0;
}

int CAFEProc::FSMDoneNext() {
  Release(task.input);
  Release(task.output);
  // The buffer references move with the copy. nextTask is then cleared without a release, so each
  // buffer is released once.
  task = nextTask;
  nextTask = sAFEProcTask{};
  return 0;
}

bool CAFEProc::FrameTimedOut() const {
  const int state = StateGet();
  if (state != kBusy && state != kBusyNext && state != kBusyStopping &&
      state != kBusyNextStopping) {
    return false;
  }
  const uint64_t now = IspTimeCodeGet();
  // The first test keeps the unsigned subtraction from wrapping. The limit itself still passes:
  // 100'000 microseconds is in time, 100'001 is not.
  return now > task.startTime && AFEProcMicroseconds(now - task.startTime) > kFrameTimeoutUs;
}

CAFEProcWexa::~CAFEProcWexa() = default;

// Index 0 selects the first unit's source and any other value the second's; FSMStart keeps the
// index to 0 or 1.
eHemrikInterruptSource CAFEProcWexa::PipeInterruptSourceGet(unsigned index) {
  return eHemrikInterruptSource{index == 0 ? 59u : 61u};
}
eHemrikInterruptSource CAFEProcWexa::ProcInterruptSourceGet(unsigned index) {
  return eHemrikInterruptSource{index == 0 ? 60u : 62u};
}
uint32_t CAFEProcWexa::DmaSourceGet(unsigned index) { return index == 0 ? 43 : 44; }

}  // namespace irisk
