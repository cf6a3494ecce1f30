// The task-descriptor and task-manager drivers, against the engine's model: a chain of two
// descriptors runs through the base-address registers and leaves its result in host memory.

#include "tests/images/tensa_port/drivers.h"

#include <cstring>

#include "platform/ulmex/heap.h"
#include "tensa/abi/engine_registers.h"
#include "tensa/board.h"
#include "tensa/debug/CProfileUtility.h"
#include "tensa/drivers/CPemvoTDDrvVorn.h"
#include "tensa/drivers/CPemvoTMDrv.h"
#include "tensa/tunables/TunableManager.h"
#include "tests/images/support/test_port.h"
#include "ulmex/kernel/scheduler.h"
#include "vrm/core/CRoot.h"

namespace tensa_port {
namespace {

using namespace tensa;
namespace image = tensa::engine::image;

// Host memory that the fake channels leave alone; the window is mapped whole.
constexpr uint64_t kArena = 0x9F00'0000;
// The buffers lie 0x1000 apart, so the 16 bytes that each step moves cannot reach the next buffer.
constexpr uint64_t kInput = kArena;
constexpr uint64_t kIntermediate = kArena + 0x1000;
constexpr uint64_t kOutput = kArena + 0x2000;
constexpr uint64_t kKernel = kArena + 0x3000;
constexpr uint64_t kText = kArena + 0x4000;
// Must be a multiple of 256, since enqueueTM refuses any other head address; TaskManager() checks
// that with kHead + 4.
constexpr uint64_t kHead = kArena + 0x8000;  // the list's copy of the first descriptor
constexpr uint32_t kSecondOffset = 0x100;    // in the text
constexpr uint32_t kBytes = 16;

// Turns an address in the mapped window into a pointer. Nothing checks the range, so callers pass
// arena addresses only.
template <typename T>
T* At(uint64_t address) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

/// A descriptor: its header, then register commands.
class Builder {
 public:
  // Takes the finished header. The setters then append commands in call order and return the
  // builder, so that a descriptor reads as one chain ending in Write.
  explicit Builder(tensa_TD_HEADER_t header) : header_(header) {}
  Builder& Set(base::Register32 reg, uint32_t value) {
    // A command word gives the first register's offset and the number of values that follow, here
    // one.
    words_[count_++] = td::Command(static_cast<uint32_t>(reg.offset), 1);
    words_[count_++] = value;
    return *this;
  }
  Builder& Dma(const image::Dma& dma, uint32_t address, uint32_t length) {
    // One command fills three registers in a row, starting at the config register: 1 to turn the
    // transfer on, then address and length. The address is an offset from the bar that the header
    // selects, which is why the callers pass 0.
    words_[count_++] = td::Command(static_cast<uint32_t>(dma.config.offset), 3);
    words_[count_++] = 1;
    words_[count_++] = address;
    words_[count_++] = length;
    return *this;
  }
  // Copies the header, then only the words in use, and returns the total size in bytes. Callers
  // need that size for the request's firstTdBytes and for the link from the first descriptor to
  // the second.
  uint32_t Write(uint64_t address) const {
    std::memcpy(At<void>(address), &header_, td::kHeaderBytes);
    std::memcpy(At<uint8_t>(address) + td::kHeaderBytes, words_, count_ * 4);
    return td::kHeaderBytes + count_ * 4;
  }

 private:
  tensa_TD_HEADER_t header_;
  // Callers must stay within 64 words. The longest descriptor here takes 18: three Set calls of
  // two words and three Dma calls of four.
  uint32_t words_[64] = {};
  uint32_t count_ = 0;
};

// Computes source * 3 + 0 and adds the four kernel bytes, repeated along the data. It ends the
// network, and its return value must be known before the first descriptor can be built.
uint32_t SecondDescriptor() {
  tensa_TD_HEADER_t header{};
  header.Hdr0 = td::kTaskId(1) | td::kNetId(1) | td::kLastNetId(1) | td::kEndOfNetwork(1);
  header.Hdr2 = td::kLastLogEvents;
  header.Hdr3 = td::EventBit(TENSA_TM_EVENT_FINISH_EXECUTION);
  // A select value of 8 plus n picks bars[n]: the kernel is 0xB for bars[3], the source 0x9 for
  // bars[1] and the destination 0xA for bars[2].
  header.Hdr6 = td::kKernelSelect(0xB) | td::kSourceSelect(0x9) | td::kDestinationSelect(0xA);
  return Builder(header)
      .Set(image::kOperation, image::kOperationScaleAdd)
      .Set(image::kOperationScale, 3)
      .Set(image::kOperationBias, 0)
      .Dma(image::kTileSource, 0, kBytes)
      .Dma(image::kTileDestination, 0, kBytes)
      .Dma(image::KernelSource(0), 0, 4)
      .Write(kText + kSecondOffset);
}

// Computes source * 2 + 1 from the input into the intermediate buffer, which the second descriptor
// then reads. It is written at kHead, while its successor stays in the text.
uint32_t FirstDescriptor(uint32_t secondBytes) {
  tensa_TD_HEADER_t header{};
  header.Hdr0 = td::kTaskId(0);
  // The next descriptor's size is stored in words, less one: 100 bytes would give 100 / 4 - 1 =
  // 24.
  header.Hdr1 = td::kNextSize(secondBytes / 4 - 1);
  header.Hdr2 = td::kChainedLogEvents;
  header.Hdr3 = td::EventBit(TENSA_TM_EVENT_START);
  // Together with next select 0xC, which is bars[4] or kText, this offset places the next
  // descriptor at kText + 0x100.
  header.Hdr5 = kSecondOffset;
  header.Hdr6 = td::kSourceSelect(0x8) | td::kDestinationSelect(0x9) | td::kNextSelect(0xC);
  // The kernel source's config is written as 0, not 1 as Dma would do, so this step adds no kernel
  // bytes.
  return Builder(header)
      .Set(image::kOperation, image::kOperationScaleAdd)
      .Set(image::kOperationScale, 2)
      .Set(image::kOperationBias, 1)
      .Dma(image::kTileSource, 0, kBytes)
      .Dma(image::kTileDestination, 0, kBytes)
      .Set(image::KernelSource(0).config, 0)
      .Write(kHead);
}

// Polls until an event is queued, for at most 100 pauses, then takes one entry from the FIFO.
// After a timeout it reads the FIFO all the same, and the caller's checks on type and id have to
// catch it.
uint32_t EventWait(const base::RegisterBlock& engine) {
  for (int i = 0; i < 100 && engine.Read(engine::kEventFifoCount) == 0; ++i) {
    ULX_scheduler_pause(100);
  }
  return engine.Read(engine::kEventFifo);
}

}  // namespace

// Builds the two descriptors, queues them as one request, follows the events and compares the
// output. Then it tries the limits on the head's address, a flush and an abort on queue 2.
void TaskManager() {
  auto* descriptors =
      new CPemvoTDDrvVorn("PemvoTDDrv", vrm::CRoot::Instance(), board::kEngine.base);
  CPemvoTMDrv& manager =
      *CPemvoTMDrv::createCPemvoTMDrv("PemvoTMDrv", vrm::CRoot::Instance(), board::kEngine.base);
  const base::RegisterBlock engine(board::kEngine.base);
  TEST_CHECK_EQUAL(engine::Queue(engine, 7).Read(engine::kQueuePriority), 31);

  for (uint8_t i = 0; i < kBytes; ++i) {
    At<uint8_t>(kInput)[i] = static_cast<uint8_t>(10 * i + 7);
  }
  const uint8_t kernel[4] = {5, 6, 7, 200};
  std::memcpy(At<void>(kKernel), kernel, sizeof kernel);
  // The second descriptor comes first because the first one's header holds its size.
  const uint32_t second = SecondDescriptor();
  const uint32_t first = FirstDescriptor(second);
  // The id goes into the head in memory, so this must follow FirstDescriptor and precede
  // enqueueTM.
  TEST_CHECK(descriptors->AssignNID(At<void>(kHead), first, 9));
  TEST_CHECK_EQUAL(descriptors->GetNID(At<void>(kHead), first), 9);

  sTensaEngineRequest request{};
  request.tdAddress = kHead;
  request.textSize = 0x1000;
  request.firstTdBytes = first;
  request.totTdNbr = 2;
  // The order must match the select values in the descriptors, 0x8 to 0xC. The braces make the
  // compiler refuse an address that does not fit in 32 bits.
  const uint32_t bars[] = {uint32_t{kInput}, uint32_t{kIntermediate}, uint32_t{kOutput},
                           uint32_t{kKernel}, uint32_t{kText}};
  std::memcpy(request.bars, bars, sizeof bars);
  TEST_CHECK_EQUAL(manager.enqueueTM(request, 5, 1, 0, nullptr, false), 0);

  // The two waits rely on the order of the events: the commit is queued before the finish.
  const uint32_t commit = EventWait(engine);
  const uint32_t finish = EventWait(engine);
  TEST_CHECK_EQUAL(_sTensaEventInfo::kType.Get(commit), TENSA_TM_EVENT_COMMIT);
  TEST_CHECK_EQUAL(_sTensaEventInfo::kType.Get(finish), TENSA_TM_EVENT_FINISH_EXECUTION);
  // Task 1 reports the id given to the head, 9, although its own descriptor was built with id 1.
  TEST_CHECK_EQUAL(_sTensaEventInfo::kNetId.Get(finish), 9);
  TEST_CHECK_EQUAL(_sTensaEventInfo::kTaskId.Get(finish), 1);
  TEST_CHECK_EQUAL(engine.Read(engine::kDebugFifoCount), 2);
  TEST_CHECK_EQUAL(_sTensaEventInfo::kType.Get(engine.Read(engine::kDebugFifoWord)),
                   TENSA_TM_EVENT_START);
  for (uint8_t i = 0; i < kBytes; ++i) {
    const uint8_t in = static_cast<uint8_t>(10 * i + 7);
    // The sums wrap at a byte. For i = 15 the input is 157, so (157 * 2 + 1) * 3 + 200 = 1145,
    // which leaves 121. Cutting the intermediate result to a byte does not change that.
    const auto expected = static_cast<uint8_t>((in * 2 + 1) * 3 + kernel[i % 4]);
    TEST_CHECK_EQUAL(At<uint8_t>(kOutput)[i], expected);
  }
  uint32_t nid = 0;
  uint32_t task = 0;
  manager.GetLastCommittedTDInfo(&nid, &task);
  TEST_CHECK_EQUAL(nid, 9);
  TEST_CHECK_EQUAL(task, 1);
  TEST_CHECK_EQUAL(manager.ClearNID(5, 1, 9), 1);
  TEST_CHECK_EQUAL(manager.WaitedOut(5, 10), 1);

  // A head descriptor may end at a 16 KB boundary, but not cross it.
  request.tdAddress = kArena + 0x10000 - 0x100;
  // The head starts at 0x9F00'FF00, so 0x100 bytes end exactly at 0x9F01'0000, a multiple of 16
  // KB. With 0x104 the last word would lie beyond it.
  request.firstTdBytes = 0x100;
  std::memcpy(At<void>(request.tdAddress), At<void>(kHead), first);
  TEST_CHECK_EQUAL(manager.enqueueTM(request, 2, 0, 0, nullptr, false), 0);
  request.firstTdBytes = 0x104;
  TEST_CHECK_EQUAL(manager.enqueueTM(request, 2, 0, 0, nullptr, false), -1);
  // The size stays 0x104, but from here it crosses no 16 KB boundary, so only the alignment can
  // cause the refusal.
  request.tdAddress = kHead + 4;  // not 256-aligned
  TEST_CHECK_EQUAL(manager.enqueueTM(request, 2, 0, 0, nullptr, false), -1);

  // A flush raises the priority while lists are pending and puts it back.
  TEST_CHECK_EQUAL(manager.FlushQueue(2), 0);
  TEST_CHECK(!manager.isQueueFlushing(2));
  TEST_CHECK_EQUAL(manager.getTQCount(2), 0);

  // A list that hangs is ended by an abort.
  manager.AbortTQ(2);
  // A priority left raised by the flush, or changed by the abort, would show here.
  TEST_CHECK_EQUAL(engine::Queue(engine, 2).Read(engine::kQueuePriority), 3);
}

// Parses small descriptors by hand-set words into a register image, then generates a descriptor
// from that image and parses it back.
void Descriptors() {
  static CPemvoTDDrvVorn driver("PemvoTDDrv", vrm::CRoot::Instance(), board::kEngine.base);
  // 3 MiB: more than the image's own memory holds twice.
  auto& registers = *static_cast<TENSARegs_t*>(vrm::VrmCalloc(1, sizeof(TENSARegs_t)));
  TEST_CHECK(&registers != nullptr);
  tensa_TD_HEADER_t header{};
  uint32_t td[64] = {};
  // Without TDE the commands start at word 7, byte 28. This one has two values, so the descriptor
  // ends at byte 40.
  td[7] = td::Command(0x4800, 2);
  td[8] = 0x11;
  td[9] = 0x22;
  TEST_CHECK_EQUAL(driver.ParseTD(td, 40, &registers, &header, false), 1);
  // Values go to successive registers: 0x11 to 0x4800 and 0x22 to 0x4804.
  TEST_CHECK_EQUAL(registers.words[0x4800 / 4 + 1], 0x22);
  // A command whose values run past the descriptor's end is refused.
  TEST_CHECK_EQUAL(driver.ParseTD(td, 36, &registers, &header, false), 0);
  // So is one past the register image.
  td[7] = td::Command(0x2FFFFC, 2);
  // The image ends at 0x30'0000. The first value would fit in its last word at 0x2F'FFFC, but the
  // second would not.
  TEST_CHECK_EQUAL(driver.ParseTD(td, 40, &registers, &header, false), 0);
  // With TDE the commands start at 32 and Hdr7 is kept.
  td[4] = td::kExtended(1);
  // This word now belongs to the header, so the command moves up to td[8].
  td[7] = 0x77;
  td[8] = td::Command(0x8800, 1);
  td[9] = 0x33;
  TEST_CHECK_EQUAL(driver.ParseTD(td, 40, &registers, &header, false), 1);
  TEST_CHECK_EQUAL(header.Hdr7, 0x77);
  TEST_CHECK_EQUAL(registers.words[0x8800 / 4], 0x33);

  static uint32_t out[1024];
  // Clears the TDE bit that the last parse left in the header, so the generated descriptor has the
  // plain header size.
  header = {};
  // The capacity goes in as the room available and comes back as the bytes written. The commands
  // need 304 bytes here, so 300 is one word short and is refused.
  uint32_t capacity = td::kHeaderBytes + 304;
  TEST_CHECK_EQUAL(driver.GenerateTD(out, &capacity, &registers, &header), 1);
  TEST_CHECK_EQUAL(capacity, td::kHeaderBytes + 304);
  capacity = td::kHeaderBytes + 300;
  TEST_CHECK_EQUAL(driver.GenerateTD(out, &capacity, &registers, &header), 0);
  // What was generated parses back to the same image words.
  capacity = sizeof out;
  registers.words[0x4800 / 4 + 8] = 0x5A5A;
  TEST_CHECK_EQUAL(driver.GenerateTD(out, &capacity, &registers, &header), 1);
  // Without this the old values would still be in the image, and the checks below would pass even
  // if parsing restored nothing.
  std::memset(&registers, 0, sizeof registers);
  TEST_CHECK_EQUAL(driver.ParseTD(out, capacity, &registers, &header, false), 1);
  TEST_CHECK_EQUAL(registers.words[0x4800 / 4 + 8], 0x5A5A);
  TEST_CHECK_EQUAL(registers.words[0x8800 / 4], 0x33);

  // Valid ids run from 1 to 255; 0 and 256 are the nearest values outside.
  TEST_CHECK_EQUAL(driver.AssignNID(out, capacity, 0), 0);
  TEST_CHECK_EQUAL(driver.AssignNID(out, capacity, 256), 0);
  TEST_CHECK_EQUAL(driver.AssignNID(out, capacity, 255), 1);
  TEST_CHECK_EQUAL(driver.GetNID(out, capacity), 255);
}

// Checks that creating the manager applies the tunables under their masks, and that a reload
// restores them after the registers are overwritten.
void Tunables() {
  const base::RegisterBlock control(board::kEngineControl.base);
  const base::RegisterBlock engine(board::kEngine.base);
  // These values must be in place before Create, which applies the tunables. Only the low byte of
  // the first changes, from 0xFF to 0x10, and only bit 31 of the second.
  control.Write(base::Register32{0x10}, 0xABCD12FF);  // a mask of 0xFF keeps the rest
  control.Write(base::Register32{0x30}, 0xFFFFFFFF);
  TunableManager& manager = *TunableManager::Create(2, vrm::CRoot::Instance());
  TEST_CHECK_EQUAL(control.Read(base::Register32{0x10}), 0xABCD1210);
  TEST_CHECK_EQUAL(control.Read(base::Register32{0x30}), 0x7FFFFFFF);
  const base::RegisterBlock mapping(board::kDpePpt.base);
  TEST_CHECK_EQUAL(mapping.Read(base::Register32{0x4BC}), 0x292DFE);  // a mask of all ones
  TEST_CHECK_EQUAL(manager.LoadedCount(), 13 + 2);

  // What a power cycle loses comes back, with the last data-stream id.
  manager.SetDSID(5, 0, 0);
  // Overwriting the registers stands for the power loss. SetDSID has to come earlier, so that the
  // reload has an id to restore.
  control.Write(base::Register32{0x10}, 0);
  mapping.Write(base::Register32{0x4BC}, 0);
  engine.Write(engine::kDsidA, 0x1200);
  engine.Write(engine::kDsidControl, 0);
  manager.ReloadTunables();
  // A masked write over the zero would leave just 0x10. The expected value shows that the reload
  // also brings back the bits outside the mask.
  TEST_CHECK_EQUAL(control.Read(base::Register32{0x10}), 0xABCD1210);
  TEST_CHECK_EQUAL(mapping.Read(base::Register32{0x4BC}), 0x292DFE);
  // The id replaces the low bits and keeps the rest: 0x1200 becomes 0x1205.
  TEST_CHECK_EQUAL(engine.Read(engine::kDsidA), 0x1205);
  TEST_CHECK_EQUAL(engine.Read(engine::kDsidGroupC.At(7, engine::kDsidGroupCStride)), 5);
  TEST_CHECK_EQUAL(engine.Read(engine::kDsidGroupD[7]), 5);
  TEST_CHECK_EQUAL(engine.Read(engine::kDsidControl), 5u << 10);
  delete &manager;

  // Above version 26 there is nothing to write.
  TunableManager& none = *TunableManager::Create(27, vrm::CRoot::Instance());
  none.ReloadTunables();
  TEST_CHECK_EQUAL(none.LoadedCount(), 0);
  delete &none;
}

// Starts node 1 twice and stops it once, so the measurement must cover the second pause and count
// as one run.
void Profile() {
  static constexpr const char* kNames[] = {"amaxStart", "amaxOutloop", "amaxInnerloop"};
  CProfileUtility profile(kNames, 3);
  profile.startNode(1);
  ULX_scheduler_pause(1000);
  profile.startNode(1);  // a second start measures from itself
  ULX_scheduler_pause(500);
  profile.stopNode(1);
  const CProfileUtility::sNode& node = profile.Node(1);
  TEST_CHECK_EQUAL(node.count, 1);
  // The 500 pause is 12000 ticks and the upper limit 16800. Time counted from the first start
  // would be about 36000 and fail.
  TEST_CHECK(node.ticks >= 500 * 24 && node.ticks < 700 * 24);  // the time code runs at 24 MHz
  // Stopping the node leaves the started flag set.
  TEST_CHECK_EQUAL(node.flags, CProfileUtility::kStarted);
}

}  // namespace tensa_port
