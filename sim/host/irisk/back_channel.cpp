/*
 * Handles each message that arrives on the ring where it lies in shared memory, then sends the
 * same slot back as the answer. Attach routes the ring into Receive, which records plain
 * notifications itself and passes cache messages to ServeMCache and remote calls to ServeCall.
 * Results are written into the message before the slot goes back, so the sender finds them there.
 * Holding delays only that last send: by then the message has been recorded and served.
 */
#include "sim/host/irisk/back_channel.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "sim/core/error.h"
#include "sim/host/irisk/blur_procedures.h"
#include "sim/host/irisk/pdaf_procedures.h"

namespace sim {
namespace {

using namespace irisk;

constexpr char kRing[] = "IO_T2H";
/// The file procedures' result for a file that cannot be had.
constexpr uint32_t kFileFailed = 1;

// A file that cannot be opened gives an empty vector, the same as an empty file, so ServeFile
// checks that the file exists before it calls this.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

/// The name in a file procedure's block, as far as its length says; empty without a block.
std::string FileName(Memory& memory, const sCIspRpc& message) {
  if (message.bufferCount == 0 || message.buffers[0].length < sizeof(sCIspFileBlock)) {
    return {};
  }
  const auto block = memory.Load<sCIspFileBlock>(message.buffers[0].address);
  // An overlong length is cut to kMaxName here, while FilePath refuses it, so a call can be
  // recorded with a name whose procedure then fails.
  const size_t length = std::min<size_t>(block.nameLength, sCIspFileBlock::kMaxName);
  return {block.name, strnlen(block.name, length)};
}

}  // namespace

void IriskBackChannel::Attach() {
  Channel& ring = channels_.channel(kRing);
  // The handler is set before the backlog is drained. Each waiting slot is copied out and popped
  // before it is served, in order of arrival.
  ring.on_receive = [this](const Slot& slot) { Receive(slot); };
  while (!ring.received.empty()) {
    const Slot slot = ring.received.front();
    ring.received.pop_front();
    Receive(slot);
  }
}

std::vector<sCIspTraceRecord> IriskBackChannel::TraceRecords() const {
  std::vector<sCIspTraceRecord> records;
  for (const TraceGroup& group : trace_groups) {
    records.insert(records.end(), group.records.begin(), group.records.end());
  }
  return records;
}

void IriskBackChannel::Release() {
  hold = false;
  // The list is emptied before the first send, so the loop walks its own copy and held_ can take
  // new slots meanwhile.
  for (const Slot& slot : std::exchange(held_, {})) {
    channels_.channel(kRing).Send(slot);
  }
}

void IriskBackChannel::Receive(const Slot& slot) {
  Memory& memory = channels_.memory();
  const auto header = memory.Load<sCIspCmdHeader>(slot.address);
  switch (header.id) {
    case CISP_CMD_CH_FRAMEDONE_TIMEOUT:
    case CISP_CMD_CH_FOCUS_DRIVER_INIT_FAILED:
      notifications.push_back({header.id, memory.Load<sCIspNotification>(slot.address).stream});
      break;
    case CISP_CMD_CH_ERROR_NOTIFICATION:
      errors.push_back(memory.Load<sCIspErrorNotification>(slot.address));
      break;
    case CISP_CMD_CH_POWER_CONTROL:
      power_controls.push_back(memory.Load<sCIspPowerControl>(slot.address).flags);
      break;
    case CISP_CMD_CH_SIGNPOST_NOTIFICATION_GROUP: {
      // argument1 is taken as the message's length in bytes; it must cover the whole structure
      // before that is loaded.
      if (slot.argument1 < sizeof(sCIspTraceGroup)) {
        Fail("a trace page of {} bytes", slot.argument1);
      }
      const auto group = memory.Load<sCIspTraceGroup>(slot.address);
      // The count bounds the copy out of the fixed records array below, so it is checked first.
      if (group.count == 0 || group.count > sCIspTraceGroup::kMaxRecords) {
        Fail("a trace page of {} records", group.count);
      }
      trace_groups.push_back(
          {channels_.chip().Now(), {group.records, group.records + group.count}});
      break;
    }
    case CISP_CMD_MCACHE_REQUEST:
    case CISP_CMD_MCACHE_UPDATE:
    case CISP_CMD_MCACHE_RELEASE:
      ServeMCache(slot, header.id);
      break;
    case CISP_CMD_BACK_CHANNEL_RPC:
      ServeCall(slot);
      break;
    default:
      Fail("the back channel sent message {:#x}", static_cast<unsigned>(header.id));
  }
  if (hold) {
    held_.push_back(slot);
    return;
  }
  channels_.channel(kRing).Send(slot);
}

void IriskBackChannel::ServeMCache(const Slot& slot, uint16_t id) {
  Memory& memory = channels_.memory();
  // A release is only recorded; nothing is written back into its message.
  if (id == CISP_CMD_MCACHE_RELEASE) {
    mcache_releases.push_back(memory.Load<sCIspMCacheRelease>(slot.address).stream);
    return;
  }
  if (id == CISP_CMD_MCACHE_UPDATE) {
    auto update = memory.Load<sCIspMCacheUpdate>(slot.address);
    // An update has room for the granted size alone, so any values from the policy are dropped.
    update.granted = grant ? grant(update.stream, update.size).granted : update.size;
    mcache_updates.push_back(update);
    memory.Store(slot.address, update);
    return;
  }
  auto request = memory.Load<sCIspMCacheRequest>(slot.address);
  const MCacheGrant granted =
      grant ? grant(request.stream, request.size) : MCacheGrant{request.size, {}};
  request.granted = granted.granted;
  // The count tells how many values the policy gave, even when that is more than the loop below
  // stores. With kMaxValues + 1 values, the message claims them all but carries the first
  // kMaxValues.
  request.valueCount = static_cast<uint8_t>(granted.values.size());
  for (size_t n = 0; n < std::min<size_t>(granted.values.size(), sCIspMCacheRequest::kMaxValues);
       ++n) {
    request.values[n] = granted.values[n];
  }
  mcache_requests.push_back(request);
  memory.Store(slot.address, request);
}

void IriskBackChannel::ServeCall(const Slot& slot) {
  Memory& memory = channels_.memory();
  if (slot.argument1 < sizeof(sCIspRpc)) {
    Fail("a remote procedure call of {} bytes", slot.argument1);
  }
  // Time and shared blocks are captured before the procedure runs, so the record shows the state
  // at arrival.
  Call call{.arrived = channels_.chip().Now(),
            .message = memory.Load<sCIspRpc>(slot.address),
            .address = slot.address,
            .blocks = channels_.blocks().blocks()};
  // The limit on bufferCount keeps later indexing by it within the message's buffers array.
  if (call.message.one != 1 || call.message.bufferCount > sCIspRpc::kMaxBuffers) {
    Fail("a remote procedure call with word {} and {} buffers", call.message.one,
         call.message.bufferCount);
  }
  uint32_t result = 0;
  switch (call.message.procedure) {
    case kCIspRpcFileInfo:
    case kCIspRpcFileRead:
    case kCIspRpcFileWrite:
      call.file = FileName(memory, call.message);
      result = ServeFile(call.message);
      break;
    case kCIspRpcBlurMetric:
      result = ServeBlurMetric(memory, call.message);
      break;
    default:
      if (IsPixelEngineProcedure(call.message.procedure)) {
        result =
            pixel_engine_status ? *pixel_engine_status : ServePixelEngine(memory, call.message);
      } else {
        // on_call sees the call before its result is set and before it is added to calls.
        result = on_call ? on_call(call) : 0;
      }
      break;
  }
  call.message.result = result;
  // Only the result word is stored, which leaves the other words of the message in memory as they
  // are.
  memory.Store(slot.address + offsetof(sCIspRpc, result), result);
  calls.push_back(call);
}

std::optional<std::filesystem::path> IriskBackChannel::FilePath(const sCIspFileBlock& block) const {
  // The length is checked before strnlen uses it, so the read stays within the name field.
  if (!folder || block.nameLength == 0 || block.nameLength > sCIspFileBlock::kMaxName) {
    return std::nullopt;
  }
  const std::string name(block.name, strnlen(block.name, block.nameLength));
  // Normalizing works on the text alone and moves any surplus ".." to the front, so testing the
  // first component is enough: "a/../b" becomes "b" and passes, "a/../../b" becomes "../b" and is
  // refused.
  const std::filesystem::path path = std::filesystem::path(name).lexically_normal();
  // Only a plain name, or one in a subfolder: the firmware cannot reach outside the folder.
  if (name.empty() || path.is_absolute() || path.has_root_name() ||
      (!path.empty() && *path.begin() == "..")) {
    return std::nullopt;
  }
  return *folder / path;
}

// Info gives the size in the block's first word; read takes an offset and a length; write replaces
// the file with the buffer's bytes (the flag word is not used). 0 is success.
uint32_t IriskBackChannel::ServeFile(const sCIspRpc& message) {
  Memory& memory = channels_.memory();
  const bool needs_data = message.procedure != kCIspRpcFileInfo;
  // Without a full block there is nowhere to put a result, so the failure goes back only as the
  // call's own result.
  if (message.bufferCount < (needs_data ? 2u : 1u) ||
      message.buffers[0].length < sizeof(sCIspFileBlock)) {
    return kFileFailed;
  }
  const uint32_t address = message.buffers[0].address;
  auto block = memory.Load<sCIspFileBlock>(address);
  const std::optional<std::filesystem::path> path = FilePath(block);
  // Failure is the starting value; each case must set 0 itself, and any early break reports
  // failure.
  block.result = kFileFailed;
  if (path) {
    std::error_code error;
    switch (message.procedure) {
      case kCIspRpcFileInfo: {
        const uintmax_t size = std::filesystem::file_size(*path, error);
        if (!error) {
          // Sizes beyond 32 bits are reported as UINT32_MAX instead of wrapping.
          block.words[0] = static_cast<uint32_t>(std::min<uintmax_t>(size, UINT32_MAX));
          block.result = 0;
        }
        break;
      }
      case kCIspRpcFileRead: {
        if (!std::filesystem::is_regular_file(*path, error)) {
          break;
        }
        const std::vector<uint8_t> bytes = ReadFile(*path);
        // Limiting the offset to the file's size keeps the subtraction below from going under
        // zero. For a 100-byte file, offset 90 and length 50 copy 10 bytes if the buffer has room;
        // offset 200 copies none and still succeeds.
        const size_t offset = std::min<size_t>(block.words[0], bytes.size());
        const size_t count = std::min(
            {size_t{block.words[1]}, size_t{message.buffers[1].length}, bytes.size() - offset});
        memory.CopyIn(message.buffers[1].address, std::span(bytes).subspan(offset, count));
        block.result = 0;
        break;
      }
      case kCIspRpcFileWrite: {
        // The shorter of the asked length and the buffer wins: 100 bytes asked from a 64-byte
        // buffer write 64.
        const uint32_t count = std::min(block.words[0], message.buffers[1].length);
        const std::span<uint8_t> bytes = memory.Bytes(message.buffers[1].address, count);
        // The name may lie in a subfolder that does not exist yet. The error is not read here,
        // since a folder still missing makes the open below fail.
        std::filesystem::create_directories(path->parent_path(), error);
        std::ofstream file(*path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(count));
        block.result = file.good() ? 0 : kFileFailed;
        break;
      }
      default:
        break;
    }
  }
  // The block goes back on failure too, so its result word agrees with the returned one.
  memory.Store(address, block);
  return block.result;
}

}  // namespace sim
