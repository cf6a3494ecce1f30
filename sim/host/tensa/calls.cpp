/*
 * Drives the firmware's program, process and call commands from the host. A program is loaded, a
 * process is created on it, and Post then sends a call with freshly allocated buffers. Answer
 * takes the firmware's reply to the command, while the call's end arrives separately as a program
 * event on the back channel, matched by the call's user data. Run joins these steps,
 * MatchesReference checks the results, and Release gives the buffers back.
 */
#include "sim/host/tensa/calls.h"

#include <algorithm>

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
  const auto loaded = host_.Command(LOAD_PROGRAM, program.Place(allocator_, memory_));
  if (loaded.header.status != kStatusDone || loaded.programId == kInvalidId) {
    Fail("the firmware refused the program: status {}", loaded.header.status);
  }
  // The builder is kept by pointer, so it must outlive its use here: Post reads its buffer list
  // and MatchesReference runs it.
  programs_[loaded.programId] = &program;
  return loaded.programId;
}

uint32_t TensaCalls::CreateProcess(uint32_t program) {
  sCPemvoCmdCreateProcess record{};
  record.programId = program;
  const auto created = host_.Command(CREATE_PROCESS, record);
  if (created.header.status != kStatusDone) {
    Fail("the firmware refused a process on program {}: status {}", program, created.header.status);
  }
  return created.processId;
}

// Hands a refusal back as a status, as Unload does, where Load and CreateProcess fail the run.
uint16_t TensaCalls::Terminate(uint32_t program, uint32_t process) {
  sCPemvoCmdTerminateProcess record{};
  record.programId = program;
  record.processId = process;
  return host_.Command(TERMINATE_PROCESS, record, 10 * kSecond).header.status;
}

uint16_t TensaCalls::Unload(uint32_t program) {
  sCPemvoCmdCreateProcess record{};
  record.programId = program;
  return host_.Command(UNLOAD_PROGRAM, record).header.status;
}

TensaCalls::Call TensaCalls::Post(uint32_t program, uint32_t process, uint32_t priority,
                                  uint32_t stats_bytes,
                                  const std::function<void(sCPemvoCmdProcedureCall&)>& damage) {
  Call call{.user_data = next_user_data_++, .program = program, .process = process};
  const auto known = programs_.find(program);
  if (known != programs_.end()) {
    const auto& generic =
        *reinterpret_cast<const sCPemvoCmdProgramGenericSection*>(known->second->generic.data());
    for (uint32_t j = 0; j < generic.totalBufferNbr; ++j) {
      call.buffers.push_back(
          {generic.buffers[j].bufferIndex, generic.buffers[j].type, 0, generic.buffers[j].size});
    }
  } else {
    // An id that was not loaded here still gets one input and one output, so that a call on it can
    // be posted.
    constexpr uint32_t kBytes = TensaProgramBuilder::kBufferBytes;
    call.buffers = {{TensaProgramBuilder::kInputIndex, kBufferInput, 0, kBytes},
                    {TensaProgramBuilder::kOutputIndex, kBufferOutput, 0, kBytes}};
  }
  // This comes before the allocations and before the fixed array in the record is filled.
  if (call.buffers.size() > sCPemvoCmdProcedureCall::kMaxBuffers) {
    Fail("a program of {} buffers", call.buffers.size());
  }
  for (Buffer& buffer : call.buffers) {
    buffer.address = allocator_.Allocate(buffer.size);
    const std::span<uint8_t> bytes = memory_.Bytes(buffer.address, buffer.size);
    for (uint64_t i = 0; i < buffer.size; ++i) {
      // Inputs get a pattern that differs from call to call and wraps at 256: with user data 2,
      // byte 40 is 62 + 280 = 342, stored as 86. Other buffers start at zero.
      bytes[i] =
          buffer.type == kBufferInput ? static_cast<uint8_t>(call.user_data * 31 + i * 7) : 0;
    }
    // The firmware may change the buffers, so MatchesReference needs this copy of how they began.
    call.before[buffer.index].assign(bytes.begin(), bytes.end());
    // Address 0 stands for not yet set, so the first input is the one that Input shows; Output
    // works likewise.
    if (buffer.type == kBufferInput && call.input == 0) {
      call.input = buffer.address;
    }
    if (buffer.type == kBufferOutput && call.output == 0) {
      call.output = buffer.address;
    }
  }
  sCPemvoCmdProcedureCall record{};
  record.programId = program;
  record.processId = process;
  record.procedureId = 0;
  record.priority = priority;
  record.userData = call.user_data;
  record.nbfOfbuffers = static_cast<uint32_t>(call.buffers.size());
  for (size_t j = 0; j < call.buffers.size(); ++j) {
    const Buffer& buffer = call.buffers[j];
    record.buffers[j] = CallBuffer(buffer.index, buffer.type, buffer.address, buffer.size);
  }
  if (stats_bytes != 0) {
    call.stats = allocator_.Allocate(stats_bytes);
    call.stats_bytes = stats_bytes;
    memory_.Fill(call.stats, stats_bytes, 0);
    record.flags = sCPemvoCmdProcedureCall::kStatsBufferAttached;
    record.statsBuffer = call.stats;
    record.statsBufferSize = stats_bytes;
  }
  // The hook runs last, so it can change any field already filled in. The call keeps the real
  // addresses, so Release still frees the right buffers.
  if (damage) {
    damage(record);
  }
  call.command = host_.Place(PROCEDURE_CALL, record);
  host_.channels.Post("IO", call.command);
  return call;
}

// Waits for the reply to the command, which says whether the call was taken, not that it has
// ended. The command's memory is freed here after the status is read, so this is to be called once
// for each posted call.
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

// Counts every event but the start as an end, so a call that ends in failure also stops AwaitEnd.
// A started and a completed event give 1.
size_t TensaCalls::Ends(const Call& call) const {
  size_t ends = 0;
  for (const uint32_t event : Events(call)) {
    ends += event != kProgramEventStarted;
  }
  return ends;
}

// The span looks at the buffer itself, not at a copy, so it is of no use after Release.
std::span<const uint8_t> TensaCalls::Input(const Call& call) const {
  return memory_.Bytes(call.input, TensaProgramBuilder::kDataBytes);
}

std::span<const uint8_t> TensaCalls::Output(const Call& call) const {
  return memory_.Bytes(call.output, TensaProgramBuilder::kDataBytes);
}

bool TensaCalls::MatchesReference(const Call& call) const {
  const auto known = programs_.find(call.program);
  if (known == programs_.end()) {
    Fail("no program {} was loaded through this host", call.program);
  }
  const TensaBuffers expected = RunReference(*known->second, call.before);
  // Inputs are compared too, so a call that overwrites its input where the reference does not
  // counts as a mismatch.
  for (const Buffer& buffer : call.buffers) {
    const std::span<const uint8_t> now = memory_.Bytes(buffer.address, buffer.size);
    if (!std::ranges::equal(now, expected.at(buffer.index))) {
      return false;
    }
  }
  return true;
}

// Frees the data and statistics buffers; the command itself is freed by Answer. The call keeps its
// addresses, so releasing it twice would free them twice.
void TensaCalls::Release(const Call& call) {
  for (const Buffer& buffer : call.buffers) {
    allocator_.Free(buffer.address);
  }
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
  // The count is taken inside the event, since the wait below may notice the end only some
  // instructions later. A start of 1000000 and an end of 1004200 give 4200, which includes taking
  // the command and answering it.
  host.back_channel.on_program_event = [&](const sProgramEvent& event) {
    if (event.eventType == kProgramEventCompleted) {
      ended = board.core.instructions();
    }
  };
  const uint64_t start = board.core.instructions();
  Call call = calls.Post(id, process, 4);
  calls.Answer(call);
  calls.AwaitEnd(call);
  // The hook refers to the local variable ended, which is destroyed before the host.
  host.back_channel.on_program_event = nullptr;
  // Requiring exactly these two events also ensures that ended was set.
  if (calls.Events(call) != std::vector<uint32_t>{kProgramEventStarted, kProgramEventCompleted}) {
    Fail("the measured call did not complete");
  }
  return ended - start;
}

}  // namespace sim
