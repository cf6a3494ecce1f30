// The IOP rings and the media bus, against a peer that the simulator plays.

#include "sim/host/media_bus/media_bus_peer.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

using irisk_probe::kEchoSap;
using irisk_probe::kHoldingSap;
using testing::HasSubstr;
using vrm::media_bus::Status;

// Base for both links: the derived fixture wires its peer into the board first, then has the
// firmware open its end, so the registers that Open names are mapped by then.
class IriskLink : public IriskProbe {
 protected:
  static constexpr uint64_t kPeerRegisters = 0xF200'0000;
  static constexpr unsigned kLine = 40;

  // The ring that the peer writes goes first and the one it reads second; only the first one's
  // size is passed. The doorbell is a parameter because the two fixtures give its address in
  // different forms.
  void Open(Id id, LinkPeer& peer, uint64_t doorbell) {
    Do(id, {peer.to_firmware.address(), peer.from_firmware.address(), peer.to_firmware.bytes(),
            doorbell, kPeerRegisters + LinkPeer::kAcknowledge.offset, kLine});
  }
  void Wire(LinkPeer& peer) {
    host_.board.core.bus.Map(kPeerRegisters, LinkPeer::kBytes, peer);
    peer.interrupt.Connect(host_.board.interrupts.lines[kLine]);
  }
  void Settle() { chip_.RunFor(2 * kMillisecond); }
};

class IriskRing : public IriskLink {
 protected:
  // The callback is in place before the firmware opens the ring, so no message can arrive
  // unrecorded.
  IriskRing() {
    Wire(peer_);
    peer_.on_message = [this](const IopRing::Message& message) { echoes_.push_back(message); };
    Open(Id::kRingEcho, peer_, kPeerRegisters);
  }

  // Only the newest echo is compared, so whatever earlier traffic left in echoes_ does no harm.
  // The assertion before it keeps back() from being called on an empty vector.
  void ExpectEcho() {
    const IopRing::Message message{RandomBytes(40), 1, 2};
    peer_.Send(message);
    Settle();
    ASSERT_FALSE(echoes_.empty());
    EXPECT_EQ(echoes_.back(), message);
  }

  LinkPeer peer_{chip_, 192 + 1024};
  std::vector<IopRing::Message> echoes_;
};

TEST_F(IriskRing, MessagesOfEverySizeCrossTheWrapInBothDirections) {
  std::vector<IopRing::Message> sent;
  for (uint32_t i = 0; i < 600; ++i) {
    // Lengths run from 0 to kLongestEcho and start over, so empty messages are covered too. The
    // words i and ~i differ for every message, so a lost, doubled or swapped one shows in the
    // comparison.
    peer_.Send(sent.emplace_back(RandomBytes(i % (irisk_probe::kLongestEcho + 1)), i, ~i));
  }
  chip_.RunUntil("the echoes", [&] { return echoes_.size() == sent.size(); });
  EXPECT_EQ(echoes_, sent);
  // Without these counts the test could pass on rings too large to wrap.
  EXPECT_GT(peer_.to_firmware.wraps(), 50u);
  EXPECT_GT(peer_.from_firmware.wraps(), 50u);
}

TEST_F(IriskRing, TheOldFormatHasNoUserWordsAndTooLongAMessageIsSkipped) {
  peer_.to_firmware.Format(vrm::kIOPRingFormatOld);
  const std::vector<uint8_t> payload = RandomBytes(100);
  // The message one byte too long goes first: the good one behind it must still come through, and
  // it comes back without its words 5 and 6.
  peer_.Send({RandomBytes(irisk_probe::kLongestEcho + 1)});
  peer_.Send({payload, 5, 6});
  Settle();
  EXPECT_EQ(echoes_, std::vector{IopRing::Message{payload}});
  EXPECT_TRUE(HasLogged("IOP Ring buffer skip item with larger size"));
}

TEST_F(IriskRing, WildOffsetsTouchNothingAndWildLengthsAreDropped) {
  vrm::sIOPRingHeader& header = peer_.to_firmware.header();
  for (uint32_t* field : {&header.wrptr, &header.rdptr, &header.dataSize}) {
    const uint32_t sound = std::exchange(*field, 0x10'0000);
    // Read after the exchange: when rdptr is itself the spoilt field, it is the wild value that
    // has to stay untouched.
    const uint32_t read = header.rdptr;
    peer_.interrupt.Raise();
    Settle();
    EXPECT_EQ(header.rdptr, read);
    *field = sound;
    ExpectEcho();
  }
  for (int round = 0; round < 300; ++round) {
    for (uint32_t& word :
         std::span(reinterpret_cast<uint32_t*>(peer_.to_firmware.data().data()), 256)) {
      // Half of the words are below 400 and so can pass for plausible lengths in a data area of
      // 1024 bytes; the rest are mostly far too large.
      word = random_.Chance(0.5) ? random_.Below(400) : random_.Next();
    }
    header.wrptr = random_.Below(1024);
    peer_.interrupt.Raise();
    // Recovery means that the reader has caught up with the writer, whatever it dropped on the
    // way. The read offset carries over from round to round, so parsing starts at varying places.
    chip_.RunUntil("the ring to recover", [&] { return header.rdptr == header.wrptr; });
  }
  Settle();
  peer_.to_firmware.Format();
  ExpectEcho();
}

class IriskBus : public IriskLink {
 protected:
  static constexpr uint32_t kBlockBytes = 0x8000;

  IriskBus() {
    Wire(peer_.link);
    Open();
  }
  /// The firmware adds the doorbell's top bits itself.
  void Open() { IriskLink::Open(Id::kBusOpen, peer_.link, kPeerRegisters & 0x0FFF'FFFF); }

  // The allocation's own hold stays with the test, so a block that the firmware has let go of
  // still counts one holder. The check is an EXPECT because ASSERT cannot be used in a function
  // that returns a value.
  SharedBlocks::Block Announce() {
    const SharedBlocks::Block block = channels_.blocks().Allocate(kBlockBytes, 0);
    EXPECT_EQ(peer_.Remap(block.handle, block.size), Status::kDone);
    return block;
  }
  // A handle that is not found counts as 0 holders, which is how a freed block shows.
  unsigned Holders(uint32_t handle) {
    const SharedBlocks::Block* block = channels_.blocks().FindByHandle(handle);
    return block != nullptr ? block->holders : 0;
  }

  MediaBusPeer peer_{chip_, 192 + 4096};
};

TEST_F(IriskBus, BuffersOfBothSidesTravelAcrossTheWrap) {
  EXPECT_EQ(peer_.Ping(), "hello DMBus ACK\n");
  const SharedBlocks::Block theirs = Announce();
  const Command ours = Do(Id::kBusMalloc, {5000});
  const uint32_t our_handle = ours.words[0];
  Settle();
  EXPECT_EQ(peer_.announced.at(our_handle), 5000u);

  for (uint32_t i = 0; i < 100; ++i) {
    const std::vector<uint8_t> content = RandomBytes(200);
    // Each round has its own 200 bytes, 300 apart: the last ends at 99 * 300 + 200 = 29900, inside
    // the block's 32768.
    chip_.host_memory().CopyIn(theirs.address + 300 * i, content);
    MediaBusPeer::BufferMessage message{
        kEchoSap, {{theirs.handle, 300 * i, 200}, {our_handle, i, 10}}, RandomBytes(i * 8)};
    MediaBusPeer::BufferMessage marked = message;
    marked.buffers[0].handle |= 0xAB00'0000;  // only 24 bits of a handle count
    peer_.Send(marked);
    chip_.RunUntil("the echo", [&] { return peer_.received.size() == i + 1; });
    // The echo must equal the unmarked message, so the handle comes back without its top byte; the
    // next line shows that the firmware inverted the bytes in the host's block.
    ASSERT_EQ(peer_.received.back(), message);
    ASSERT_EQ(BytesAt(theirs.address + 300 * i, 200), Inverted(content));
  }
  EXPECT_GT(peer_.link.to_firmware.wraps(), 10u);
  EXPECT_GT(peer_.link.from_firmware.wraps(), 10u);

  // The third word is the buffer's address on the firmware's side: sending from 64 bytes past it
  // must reach the peer as offset 64 of our_handle. Freeing from that inner address is refused and
  // leaves the buffer for the proper free.
  Do(Id::kBusSend, {9, ours.words[2] + 64, 32, ours.words[1]});
  EXPECT_FALSE(Succeeds(Id::kBusFree, {ours.words[2] + 64, ours.words[1]}));
  Do(Id::kBusFree, {ours.words[2], ours.words[1]});
  EXPECT_EQ(peer_.Unmap(theirs.handle, kBlockBytes + 1), Status::kFailed);
  EXPECT_EQ(peer_.Unmap(theirs.handle), Status::kDone);
  EXPECT_EQ(peer_.received.back(), (MediaBusPeer::BufferMessage{9, {{our_handle, 64, 32}}}));
  EXPECT_TRUE(peer_.announced.empty());
  EXPECT_EQ(Holders(our_handle), 0u);
  EXPECT_EQ(Holders(theirs.handle), 1u);
}

TEST_F(IriskBus, OnlyRequestsThatWentOutUseUpTheCommandDepth) {
  // One round more than the depth: if a refused request kept its slot, the pings below would run
  // out early.
  for (uint64_t i = 0; i <= irisk_probe::kBusCommandDepth; ++i) {
    EXPECT_FALSE(Succeeds(Id::kBusMalloc, {0}));
    EXPECT_FALSE(Succeeds(Id::kBusFree, {0x1000, 3}));
    EXPECT_FALSE(Succeeds(Id::kBusSend, {1, 0, 0, 99}));
  }
  // With no acknowledgements each ping keeps its slot, so exactly kBusCommandDepth of them fit and
  // the next request is refused.
  peer_.acknowledging = false;
  for (uint64_t i = 0; i < irisk_probe::kBusCommandDepth; ++i) {
    Do(Id::kBusPing);
  }
  EXPECT_FALSE(HasLogged("Run out of cmdDepth !!!"));
  EXPECT_FALSE(Succeeds(Id::kBusMalloc, {100}));
  EXPECT_TRUE(HasLogged("Run out of cmdDepth !!!"));
  EXPECT_EQ(peer_.pings, irisk_probe::kBusCommandDepth);
}

TEST_F(IriskBus, ARemapFailsWhenTheHostRefusesOrTheTableIsFull) {
  EXPECT_EQ(peer_.Remap(0x9999, 100), Status::kFailed);
  // All 32 must succeed, which also shows that the refused remap above took no entry.
  for (int i = 0; i < 32; ++i) {
    Announce();
  }
  EXPECT_EQ(peer_.Remap(1, 100), Status::kFailed);
  EXPECT_TRUE(HasLogged("ERROR: Remap out of space : handle 0x1 size 0x64"));
}

TEST_F(IriskBus, AnEndpointDrainsUntilItsLastReferenceIsReleased) {
  constexpr uint64_t kIdle = 0, kDraining = 2;
  const SharedBlocks::Block held = Announce();
  const SharedBlocks::Block withdrawn = Announce();
  const SharedBlocks::Block unused = Announce();
  const uint32_t ours = Do(Id::kBusMalloc, {100}).words[0];
  // The receiver keeps its references to both blocks. Withdrawing one still succeeds, but a later
  // message that names it fails and is not echoed.
  peer_.Send({kHoldingSap, {{held.handle, 0, 8}, {withdrawn.handle, 0, 8}}});
  EXPECT_EQ(peer_.Unmap(withdrawn.handle), Status::kDone);
  peer_.Send({kEchoSap, {{withdrawn.handle, 0, 8}}});
  Settle();
  EXPECT_TRUE(HasLogged("IPC Endpoint cmd failed 3"));

  EXPECT_EQ(Do(Id::kBusClose).words[0], kDraining);
  EXPECT_EQ(Holders(ours), 0u);
  EXPECT_EQ(Holders(unused.handle), 1u);
  // One hold is the test's and one the firmware's, kept until the release below; only then is the
  // endpoint idle and can be opened again.
  EXPECT_EQ(Holders(held.handle), 2u);
  EXPECT_EQ(Do(Id::kBusRelease).words[0], kIdle);
  EXPECT_EQ(Holders(held.handle), 1u);
  EXPECT_EQ(Holders(withdrawn.handle), 1u);
  EXPECT_TRUE(peer_.received.empty());

  Open();
  EXPECT_EQ(peer_.Ping(), "hello DMBus ACK\n");
}

TEST_F(IriskBus, DeletingTheManagerGivesBackItsKernelObjects) {
  // The report is cut at "Occurred", so only the part before it is compared.
  const auto pools = [this] {
    Do(Id::kBusDelete);
    Settle();
    const std::string report = host_.debug.Report(vrm::eDebugRequest::kKernelObjects);
    return report.substr(0, report.find("Occurred"));
  };
  // The baseline is taken after a first open and delete, so anything that a further cycle leaves
  // behind shows as a difference.
  const std::string first = pools();
  Open();
  EXPECT_EQ(peer_.Ping(), "hello DMBus ACK\n");
  EXPECT_EQ(pools(), first);
}

TEST_F(IriskBus, SpoiltBufferMessagesFailAndKeepNoReference) {
  using Record = vrm::media_bus::BufferMessage;
  const SharedBlocks::Block block = Announce();
  // Each spoils one thing in a fresh message. Those that touch the second buffer leave the first
  // valid, so a reference already taken on it would have to be given back.
  const std::function<void(Record&)> kSpoilers[] = {
      [](Record& record) { record.count = 9; },
      [](Record& record) { record.header.length = 211; },
      [](Record& record) { ++record.header.length; },
      [](Record& record) { record.offset[1] = kBlockBytes; },
      [](Record& record) { record.offset[1] = -4; },
      [](Record& record) { record.handle[1] = 0x9999; },
      [](Record& record) { record.sapId = 77; },
  };
  for (const auto& spoil : kSpoilers) {
    std::vector<uint8_t> bytes =
        MediaBusPeer::Encode({kHoldingSap, {{block.handle, 0, 8}, {block.handle, 8, 8}}, {1, 2}});
    spoil(*reinterpret_cast<Record*>(bytes.data()));
    peer_.link.Send({bytes});
  }
  Settle();
  EXPECT_THAT(host_.debug.Info("DMBusManager"), HasSubstr("total command failed = 7"));
  // Closing goes straight to idle, 0, rather than draining, so none of the seven failures left a
  // reference.
  EXPECT_EQ(Do(Id::kBusClose).words[0], 0u);
}

TEST_F(IriskBus, RandomMessagesNeverFaultIt) {
  const SharedBlocks::Block block = Announce();
  const SharedBlocks::Block other = Announce();
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes =
        MediaBusPeer::Encode({kEchoSap,
                              {{other.handle, random_.Below(kBlockBytes), 16}},
                              RandomBytes(random_.Below(900))});
    auto& header = *reinterpret_cast<vrm::media_bus::Header*>(bytes.data());
    header.command = static_cast<vrm::media_bus::Command>(random_.Below(5));
    header.commandIndex = random_.Below(8);
    header.acknowledgement = random_.Chance(0.2);
    for (uint64_t flips = random_.Below(12); flips > 0; --flips) {
      // The overwrites reach the first 212 bytes, so they have to come before the message is cut
      // short.
      bytes[random_.Below(212)] = random_.Next();
    }
    bytes.resize(random_.Chance(0.1) ? random_.Below(bytes.size()) : bytes.size());
    peer_.link.Send({bytes});
  }
  Settle();
  EXPECT_FALSE(channels_.HasCoreDump());
  // A fresh open after the noise must still be able to map a block.
  Do(Id::kBusClose);
  Open();
  EXPECT_EQ(peer_.Remap(block.handle, block.size), Status::kDone);
}

}  // namespace
}  // namespace sim
