// The small operating-system interface that part of tensa's program side was written against:
// numbered mutexes, counting semaphores and message queues of fixed slots, on the framework's
// pools. Ids are small integers and -1 is none; a mutex id is the lock's own handle.
//
// A failed check prints "<file>/<line> assertion failed: <condition>" and the call goes on where
// that is safe; where it is not (a size or an id out of range) the call copies nothing and fails.
#pragma once

#include <cstddef>
#include <cstdint>

class CWorkThreadInfo;

extern "C" {

using mutexId_t = long;
using semaId_t = int32_t;
using msgQId_t = int32_t;

inline constexpr mutexId_t mutexId_Invalid = -1;
inline constexpr semaId_t semaId_Invalid = -1;
inline constexpr msgQId_t msgQId_Invalid = -1;
inline constexpr uint32_t MAXSEMANBR = 64;
inline constexpr uint32_t MAXMSGQNBR = 64;
inline constexpr uint32_t MAXMEMOBJNBR = 64;

uint64_t mutexInit(uint64_t word);
uint64_t mutexDeInit(uint64_t word);
/// -1 when the pool is empty.
mutexId_t mutexCreate(const char* name, uint64_t attributes);
/// Recursive: the owner may take it again, and must give it as often.
int mutexTake(mutexId_t mutex);
/// Only the owner's give counts.
int mutexGive(mutexId_t mutex);
int mutexDelete(mutexId_t mutex);

void semaInit(uint64_t word);
uint64_t semaDeInit(uint64_t word);
/// -1 when all 64 are in use.
semaId_t semaCreate(uint64_t count);
int semaGive(semaId_t sema);
/// With `wait` blocks until the count is above 0; without, -1 at once when it is 0.
int semaTake(semaId_t sema, bool wait);
void semaDelete(semaId_t sema);

void msgQInit();
uint64_t msgQDeInit(uint64_t word);
/// -1 when all 64 are in use.
msgQId_t msgQCreate(uint32_t width, uint32_t depth);
/// Waits while the queue is full. A message fills the start of its slot.
int msgQSend(msgQId_t queue, const void* message, uint32_t length);
/// Never waits: -1 when empty, and the size stays. Gives `width` bytes and sets the size to it.
int msgQRecv(msgQId_t queue, void* buffer, uint32_t* size);
void msgQDelete(msgQId_t queue);

void memObjectInit(uint64_t word);
uint64_t memObjectDeInit(uint64_t word);

/// Brings the modules up and makes the work-thread registry "MyThread".
CWorkThreadInfo* rustrelVrmInit(uint64_t word);
void rustrelVrmDeInit(uint64_t word);

/// Prints when bit 0 of `condition` is clear; never stops the caller. Returns the condition.
uint64_t check_abort(uint64_t condition, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
const char* debug(const char* text);

}  // extern "C"

/// The check of every call: true when the condition holds.
inline bool RustrelCheck(bool condition, const char* file, int line, const char* text) {
  return (check_abort(condition, "%s/%d assertion failed: %s\n", file, line, text) & 1) != 0;
}
#define RUSTREL_CHECK(condition) \
  RustrelCheck(static_cast<bool>(condition), __FILE__, __LINE__, #condition)
/// The same, printing the condition as the layer has always named it.
#define RUSTREL_CHECK_TEXT(condition, text) \
  RustrelCheck(static_cast<bool>(condition), __FILE__, __LINE__, text)

/// A work task's trace line: to the log while the framework's debug printing is on.
#define TENSA_WORK_TRACE(...)             \
  do {                                    \
    if (::vrm::CLogger::debugEnabled) {   \
      ::vrm::CLogger::Print(__VA_ARGS__); \
    }                                     \
  } while (false)
