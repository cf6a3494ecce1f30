/*
 * Carries debug requests to the firmware over "DEBUG" and turns the answers into text or a handle.
 * Each request goes through Exchange, which lends the firmware one piece of wired memory for both
 * the request and its answer. The text reports share TextOf, which looks at the status before it
 * takes any text.
 */
#include "sim/host/channels/debug_client.h"

#include "base/scope_exit.h"

namespace sim {

std::vector<uint8_t> DebugClient::Exchange(std::span<const uint8_t> request, uint32_t room) {
  const uint32_t bytes = request.size() + room;
  const uint32_t address = host_.wired_memory().Allocate(bytes);
  // Runs on each way out, and on return only after the answer has been copied out of this memory.
  const base::ScopeExit release([&] { host_.wired_memory().Free(address); });
  host_.memory().CopyIn(address, request);
  host_.Post("DEBUG", {address, static_cast<uint32_t>(request.size()), bytes});
  host_.Await("DEBUG", address);
  const std::span<uint8_t> answer = host_.memory().Bytes(address, bytes);
  return {answer.begin(), answer.end()};
}

template <typename Record>
std::string DebugClient::TextOf(const Record& record) {
  const std::vector<uint8_t> answer =
      Exchange({reinterpret_cast<const uint8_t*>(&record), sizeof record}, record.room);
  if (const uint16_t status = reinterpret_cast<const Record*>(answer.data())->header.status) {
    Fail("debug request {} failed with status {}", base::ToUnderlying(record.header.code), status);
  }
  // The text lies behind the record and ends before its first zero byte, or with the answer if it
  // has none.
  const auto text = answer.begin() + sizeof record;
  return {text, std::find(text, answer.end(), 0)};
}

std::string DebugClient::Report(vrm::eDebugRequest code, uint32_t room) {
  return TextOf(vrm::sDebugReport{{.code = code}, room});
}

std::string DebugClient::ObjectReport(vrm::eDebugRequest code, uint32_t handle, uint32_t room) {
  return TextOf(vrm::sDebugObjectReport{{.code = code}, handle, room});
}

std::string DebugClient::WholeObjectReport(vrm::eDebugRequest code, uint32_t handle,
                                           uint32_t room) {
  std::string text = ObjectReport(code, handle, room);
  // The text and its terminator fill the room when the firmware had more to say than fitted.
  if (text.size() + 1 >= room) {
    // With a room of 16, a text of 14 characters passes, while 15 and their terminator fill it and
    // fail.
    Fail("debug report {} fills its room of {} bytes, so its end may be cut",
         base::ToUnderlying(code), room);
  }
  return text;
}

uint32_t DebugClient::HandleOf(std::string_view name) {
  vrm::sDebugByName request{};
  // This copies no terminator. The request starts zeroed, so a shorter name is still ended, and a
  // longer one is cut to the field.
  name.copy(request.name, sizeof request.name);
  const vrm::sDebugByName answer = Call(vrm::eDebugRequest::kObjectByName, request);
  if (answer.header.status != vrm::kDebugDone) {
    Fail("{} has no object \"{}\"", host_.core().name(), name);
  }
  return answer.handle;
}

}  // namespace sim
