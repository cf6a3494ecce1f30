// The controller's task and the commands that reach it, at once or through that task.
#include "vexo/codec/CVEXOCommonController.h"

#include "vexo/abi/commands.h"
#include "vexo/utils/hardware.h"

namespace vexo {

CVEXOCommonController::CVEXOCommonController(const sCodecTraits& traits, const char* name,
                                             CObject* parent, void* clientBuffer, int priority,
                                             int32_t clientBufferAvailableSize, bool printEnabled)
    : CVEXOControllerBase(name, parent, priority, printEnabled, 0, 1),
      traits_(traits),
      memory_(clientBuffer, clientBufferAvailableSize) {
  // The buffer has to be there from the start, because the task's stack is carved from it before
  // anything else.
  VRM_ASSERT(clientBuffer != NULL);
  EncCommParams.codec_type = traits.codec;
  const auto start = reinterpret_cast<uintptr_t>(clientBuffer);
  // The stack has to begin on a 4096-byte boundary, and the bytes skipped to get there are paid
  // for as well. A buffer at 0x1234 gives a padding of 0xDCC, so 0x3DCC bytes are taken and the
  // stack begins at 0x2000.
  const size_t padding = base::AlignUp(start, kTaskStackAlignment) - start;
  // Take returns the start of the block, before the padding. What is left behind it serves the
  // objects made later, such as the picture buffers.
  uint8_t* const room =
      memory_.Take(padding + kTaskStackBytes,
                   "static_cast<int32_t>(clientBufferAvailableSize) >= "
                   "static_cast<char*>(clientBuffer) - static_cast<char*>(clientBuffer_)");
  Spawn(kTaskStackBytes, {}, room + padding);
}

CVEXOCommonController::~CVEXOCommonController() = default;

void CVEXOCommonController::SetConfigAttributes(uint32_t attributeA, uint32_t attributeB) {
  // Only kept here; ProgramInputs hands the pair on with each frame's settings.
  configAttributes_ = {attributeA, attributeB};
}

// A negative wait runs the command at once in the calling task and passes its result back.
// Otherwise it goes to the controller's own task, where it arrives in CmdProcessor.
int CVEXOCommonController::Dispatch(eCommand id, int wait) {
  return wait < 0 ? RunCommand(id, nullptr) : CmdSend(id, wait);
}

template <typename Record>
int CVEXOCommonController::Dispatch(eCommand id, Record* record, int wait) {
  // On this path the handler works directly on the caller's record, so whatever it writes there is
  // visible on return.
  if (wait < 0) {
    return RunCommand(id, record);
  }
  // Here the handler works on the copy inside the command. The record is therefore copied back
  // after the call, without which Init would not see the result of a queued command.
  vrm::sCIOObjectCmd command = CmdMake(id, *record);
  const int result = Cmd(&command, wait);
  *record = command.Arguments<Record>();
  return result;
}

int CVEXOCommonController::CmdProcessor(uint64_t type, uint64_t, uint64_t, void* arguments) {
  Print(" + CAVCommonController::CmdProcessor id:%zu\n", static_cast<size_t>(type));
  RunCommand(type, arguments);
  Print(" - CAVCommonController::CmdProcessor \n");
  return 0;
}

// Commands dispatched without a record arrive here with null data when run directly, so their
// cases must not touch it. The casts in the other cases have to match what the public methods pass
// to Dispatch: sInitCmdInternal for init, sEncodeCmd for the three starts and
// CVEXOControllerTranscodeDoneCmd for the end of a transcode.
int CVEXOCommonController::RunCommand(uint64_t id, void* data) {
  switch (id) {
    case kCommandReset:
      Print("=====reset=====\n");
      // Resets the common block only, then leaves the pipe and the transcode to the codec's own
      // resets.
      ProcessChipReset(false);
      ProcessPipeReset();
      ProcessTranscodeReset();
      break;
    case kCommandInit:
      Print("=====init=====\n");
      ProcessInit(static_cast<sInitCmdInternal*>(data));
      break;
    case kCommandStartLrme:
      Print("=====start Low Res=====\n");
      ProcessLRMEStart(*static_cast<sEncodeCmd*>(data));
      break;
    case kCommandStartPipe:
      Print("=====start pipe=====\n");
      // The one case that returns its handler's value, since a frame may turn out not to be
      // startable; the rest end in the 0 below.
      return ProcessPipeStart(*static_cast<sEncodeCmd*>(data));
    case kCommandStartTranscode:
      Print("=====start xcode=====\n");
      ProcessTranscodeStart(*static_cast<sEncodeCmd*>(data));
      break;
    case kCommandStop:
      Print("=====stop=====\n");
      // The command carries no stage, so it stands for the pipe. A transcode is stopped through
      // Stop(stage) instead.
      ProcessStop(kStagePipe);
      break;
    case kCommandLrmeDone:
      Print("=====low res done=====\n");
      ProcessLRMEDone();
      break;
    case kCommandPipeDone:
      Print("=====pipe done=====\n");
      ProcessPipeDone();
      break;
    case kCommandTranscodeDone:
      Print("=====xcode done=====\n");
      ProcessTranscodeDone(static_cast<CVEXOControllerTranscodeDoneCmd*>(data));
      break;
    case kCommandAccumulateBits:
      Print("=====accutmulate bits=====\n");
      ProcessRateControlAccumulateBits();
      break;
    case kCommandTranscodeError:
      Print("=====xcode error=====\n");
      // An error is only logged; no stage is stopped or reset for it.
      vrm::CLogger::Print("get transcode error\n");
      break;
    default:
      vrm::CLogger::Print("invalid encoding command\n");
  }
  return 0;
}

int CVEXOCommonController::Init(VEXO_VIDEO_CODEC_TYPE, sCVexoInitCmdInternalParams params, int wait,
                                VEXO_FW_ERROR* status) {
  // The two init commands begin alike.
  static_assert(offsetof(sCVexoCmdAvcInit, initParams) == offsetof(sCVexoCmdHevcInit, initParams));
  Print(" + %s::Init thread:%p\n", traits_.commonName, ThreadId());
  // Either codec's command is read through the H.264 type. That holds as long as only the header
  // and the start of initParams are used, whose offset the assertion above compares.
  auto* const command = static_cast<sCVexoCmdAvcInit*>(params.pCmd);
  sInitCmdInternal record = MakeInitCmd(params, command->header, &command->initParams.video);
  // RunCommand returns 0 for an init whatever came of it, so the outcome travels in the record and
  // reaches the caller through status.
  const int result = Dispatch(kCommandInit, &record, wait);
  *status = record.result;
  Print(" - %s::Init:%d\n", traits_.commonName, result);
  return result;
}

int CVEXOCommonController::StartLRME(sCmdInformation* info, int wait) {
  Print(" + %s::StartLRME thread:%p codec_type %d\n", traits_.commonName, ThreadId(),
        info->codec_type);
  // The codec's override picks the parts out of its own host command. This happens in the calling
  // task, before anything is dispatched.
  sEncodeCmd record = MakeEncodeCmd(*info);
  const int result = Dispatch(kCommandStartLrme, &record, wait);
  Print(" - %s::StartLRME\n", traits_.commonName);
  return result;
}

int CVEXOCommonController::LRMEDone(sCmdInformation*, int wait) {
  Print(" + CVEXOCommonController::LRMEDone thread:%p\n", ThreadId());
  // The command takes no arguments: the handler works from what the controller kept when the stage
  // was started.
  const int result = Dispatch(kCommandLrmeDone, wait);
  Print(" - CVEXOCommonController::LRMEDone\n");
  return result;
}

int CVEXOCommonController::StartPipe(sCmdInformation* info, int wait) {
  Print(" + %s::StartPipe thread:%p codec_type %d\n", traits_.commonName, ThreadId(),
        info->codec_type);
  sEncodeCmd record = MakeEncodeCmd(*info);
  const int result = Dispatch(kCommandStartPipe, &record, wait);
  Print(" - %s::StartPipe\n", traits_.commonName);
  return result;
}

int CVEXOCommonController::PipeDone(sCmdInformation*, int wait) {
  Print(" + %s::PipeDone thread:%p\n", traits_.commonName, ThreadId());
  const int result = Dispatch(kCommandPipeDone, wait);
  Print(" - %s::PipeDone\n", traits_.commonName);
  return result;
}

int CVEXOCommonController::StartTranscode(sCmdInformation* info, int wait) {
  Print(" + %s::StartTranscode thread:%p\n", traits_.commonName, ThreadId());
  sEncodeCmd record = MakeEncodeCmd(*info);
  const int result = Dispatch(kCommandStartTranscode, &record, wait);
  Print(" - %s::StartTranscode\n", traits_.commonName);
  return result;
}

int CVEXOCommonController::TranscodeDone(sCVexoTranscodeDoneInternal* done, int wait) {
  Print(" + %s::TranscodeDone thread:%p\n", traits_.commonName, ThreadId());
  // The handler gets a copy, so changes that it makes to the record do not reach the caller's
  // *done.
  CVEXOControllerTranscodeDoneCmd record = *done;
  const int result = Dispatch(kCommandTranscodeDone, &record, wait);
  Print(" - %s::TranscodeDone\n", traits_.commonName);
  return result;
}

int CVEXOCommonController::TranscodeError(int wait) {
  Print(" + CVEXOCommonController::Transcode error thread:%p\n", ThreadId());
  const int result = Dispatch(kCommandTranscodeError, wait);
  Print(" - CVEXOCommonController::Transcode error\n");
  return result;
}

int CVEXOCommonController::RateControlAccumulateBits(int wait) {
  Print(" + CVEXOCommonController::RateControlAccumulateBits:%p\n", ThreadId());
  const int result = Dispatch(kCommandAccumulateBits, wait);
  Print(" - CVEXOCommonController::RateControlAccumulateBits\n");
  return result;
}

int CVEXOCommonController::Reset(int wait) {
  Print(" + CVEXOCommonController::Reset thread:%p\n", ThreadId());
  const int result = Dispatch(kCommandReset, wait);
  Print(" - CVEXOCommonController::Reset\n");
  return result;
}

int CVEXOCommonController::Stop(int stage) {
  Print(" + CVEXOCommonController::Stop thread:%p\n", ThreadId());
  // Called directly and not through Dispatch, so a stop does not have to wait behind a command
  // that the controller's task is still working on.
  ProcessStop(stage);
  Print(" - CVEXOCommonController::Stop thread:%p\n", ThreadId());
  return 0;
}

void CVEXOCommonController::ProcessStop(int stage) {
  Print(" + CVEXOCommonController::ProcessStop thread:%p\n", ThreadId());
  // The LRME and the pipe share one stop register, so stopping either stops both; the transcode
  // has its own. Another stage value writes nothing.
  if (stage == kStageLrme || stage == kStagePipe) {
    Encoder().SetBits(reg::common::kPipeStop, reg::common::kStop);
  } else if (stage == kStageTranscode) {
    Encoder().SetBits(reg::common::kTranscodeStop, reg::common::kStop);
  }
  Print(" - CVEXOCommonController::ProcessStop\n");
}

void CVEXOCommonController::SendStageReport(eStageNotification stage,
                                            const sCVexoGetStatsDoneInternal& report) {
  // The stage serves as the message id. The report is copied into the message, so it may be a
  // local of the caller, but it has to fit the 144 bytes of sNotificationMsg.
  const int rt = SendNotification(kNotificationPin, stage, &report, sizeof(report));
  VRM_ASSERT(rt == 0);
}

}  // namespace vexo
