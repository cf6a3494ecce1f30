#include "sim/host/tensa/calls.h"

#include "sim/core/error.h"

namespace sim {

using namespace tensa;

namespace {

sCPemvoBufferDescriptor CallBuffer(uint32_t index, uint32_t type, uint64_t address, uint64_t size) {
  sCPemvoBufferDescriptor buffer{};
  buffer.flags = sCPemvoBufferDescriptor::kValid;
  buffer.bufferIndex = index;
  buffer.type = type;
  buffer.buffer = address;
  buffer.size = size;
  return buffer;
}

}  // namespace

TensaCalls::TensaCalls(TensaHost& host)
    : host_(host),
      memory_(host.channels.memory()),
      allocator_(host.channels.chip().host_allocator()) {}

uint32_t TensaCalls::Load(TensaProgramBuilder& program) {
  const auto loaded = host_.Command(kCmdLoadProgram, program.Place(allocator_, memory_));
  if (loaded.header.status != kStatusDone || loaded.programId == kInvalidId) {
    Fail("the firmware refused the program: status {}", loaded.header.status);
  }
  return loaded.programId;
}

uint32_t TensaCalls::CreateProcess(uint32_t program) {
  sCPemvoCmdCreateProcess record{};
  record.programId = program;
  const auto created = host_.Command(kCmdCreateProcess, record);
  if (created.header.status != kStatusDone) {
    Fail("the firmware refused a process on program {}: status {}", program, created.header.status);
  }
  return created.processId;
}

uint16_t TensaCalls::Terminate(uint32_t program, uint32_t process) {
  sCPemvoCmdTerminateProcess record{};
  record.programId = program;
  record.processId = process;
  return host_.Command(kCmdTerminateProcess, record, 10 * kSecond).header.status;
}

uint16_t TensaCalls::Unload(uint32_t program) {
  sCPemvoCmdCreateProcess record{};
  record.programId = program;
  return host_.Command(kCmdUnloadProgram, record).header.status;
}

TensaCalls::Call TensaCalls::Post(uint32_t program, uint32_t process, uint32_t priority,
                                  uint32_t stats_bytes,
                                  const std::function<void(sCPemvoCmdProcedureCall&)>& damage) {
  constexpr uint32_t kBytes = TensaProgramBuilder::kBufferBytes;
  Call call{.user_data = next_user_data_++, .program = program, .process = process};
  call.input = allocator_.Allocate(kBytes);
  call.output = allocator_.Allocate(kBytes);
  const std::span<uint8_t> input = memory_.Bytes(call.input, kBytes);
  for (uint32_t i = 0; i < kBytes; ++i) {
    input[i] = static_cast<uint8_t>(call.user_data * 31 + i * 7);
  }
  memory_.Fill(call.output, kBytes, 0);
  sCPemvoCmdProcedureCall record{};
  record.programId = program;
  record.processId = process;
  record.procedureId = 0;
  record.priority = priority;
  record.userData = call.user_data;
  record.nbfOfbuffers = 2;
  record.buffers[0] =
      CallBuffer(TensaProgramBuilder::kInputIndex, kBufferInput, call.input, kBytes);
  record.buffers[1] =
      CallBuffer(TensaProgramBuilder::kOutputIndex, kBufferOutput, call.output, kBytes);
  if (stats_bytes != 0) {
    call.stats = allocator_.Allocate(stats_bytes);
    call.stats_bytes = stats_bytes;
    memory_.Fill(call.stats, stats_bytes, 0);
    record.flags = sCPemvoCmdProcedureCall::kStatsBufferAttached;
    record.statsBuffer = call.stats;
    record.statsBufferSize = stats_bytes;
  }
  if (damage) {
    damage(record);
  }
  call.command = host_.Place(kCmdProcedureCall, record);
  host_.channels.Post("IO", call.command);
  return call;
}

uint16_t TensaCalls::Answer(Call& call) {
  const Slot answer = host_.channels.Await("IO", call.command.address);
  const auto header = memory_.Load<sCPemvoCmdHeader>(answer.address);
  host_.channels.wired_memory().Free(call.command.address);
  call.command = {};
  return header.status;
}

TensaCalls::Call TensaCalls::Run(uint32_t program, uint32_t process, uint32_t priority,
                                 uint32_t stats_bytes) {
  Call call = Post(program, process, priority, stats_bytes);
  if (const uint16_t status = Answer(call); status != kStatusDone) {
    Fail("the firmware refused a call: status {}", status);
  }
  AwaitEnd(call);
  return call;
}

void TensaCalls::AwaitEnd(const Call& call, Time timeout) {
  host_.RunUntil(
      "the call's end", [&] { return Ends(call) != 0; }, timeout);
}

std::vector<uint32_t> TensaCalls::Events(const Call& call) const {
  std::vector<uint32_t> events;
  for (const sProgramEvent& event : host_.back_channel.program_events) {
    if (event.userData == call.user_data) {
      events.push_back(event.eventType);
    }
  }
  return events;
}

size_t TensaCalls::Ends(const Call& call) const {
  size_t ends = 0;
  for (const uint32_t event : Events(call)) {
    ends += event != kProgramEventStarted;
  }
  return ends;
}

std::span<const uint8_t> TensaCalls::Input(const Call& call) const {
  return memory_.Bytes(call.input, TensaProgramBuilder::kDataBytes);
}

std::span<const uint8_t> TensaCalls::Output(const Call& call) const {
  return memory_.Bytes(call.output, TensaProgramBuilder::kDataBytes);
}

void TensaCalls::Release(const Call& call) {
  allocator_.Free(call.input);
  allocator_.Free(call.output);
  if (call.stats != 0) {
    allocator_.Free(call.stats);
  }
}

uint64_t TensaCalls::MeasureCall(Chip& chip) {
  TensaBoard board(chip);
  TensaHost host(board);
  host.Boot();
  TensaCalls calls(host);
  TensaProgramBuilder program(1);
  const uint32_t id = calls.Load(program);
  const uint32_t process = calls.CreateProcess(id);
  // A first call brings the loop and the engine to their steady state.
  calls.Release(calls.Run(id, process, 4));
  host.channels.RunUntilQuiet();
  uint64_t ended = 0;
  host.back_channel.on_program_event = [&](const sProgramEvent& event) {
    if (event.eventType == kProgramEventCompleted) {
      ended = board.core.instructions();
    }
  };
  const uint64_t start = board.core.instructions();
  Call call = calls.Post(id, process, 4);
  calls.Answer(call);
  calls.AwaitEnd(call);
  host.back_channel.on_program_event = nullptr;
  if (calls.Events(call) != std::vector<uint32_t>{kProgramEventStarted, kProgramEventCompleted}) {
    Fail("the measured call did not complete");
  }
  return ended - start;
}

}  // namespace sim
