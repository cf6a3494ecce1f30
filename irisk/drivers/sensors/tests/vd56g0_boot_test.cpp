// The VD56G0's secure start-up against the tests' own chip, which answers the boot commands with
// the state and status bits the driver waits for: what goes over the wire is judged against the
// bytes the host gave (the upload, its key, epoch, key-derivation input and nonce) and the bytes
// the chip holds (its key, signature and pairing key).

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "irisk/drivers/sensors/CImageSensorVD56G0.h"
#include "irisk/drivers/sensors/tests/vd56g0_fixture.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

/// An upload: the header with the three section lengths, then the sections' 3-byte writes.
std::vector<uint8_t> Upload(const std::vector<std::vector<uint16_t>>& sections) {
  // The 32 header bytes start as 0. Only the lengths at offsets 4, 8 and 12 are filled in below,
  // and the sections begin at offset 32.
  std::vector<uint8_t> blob(32);
  for (size_t s = 0; s < 3; ++s) {
    // A section is a flat list of register, value, register, value. Each pair becomes 3 bytes, so
    // {0x8000, 0x11, 0x8001, 0x22} has 4 entries and a length of 4 / 2 * 3 = 6.
    const uint32_t bytes = static_cast<uint32_t>(sections[s].size() / 2 * 3);
    std::memcpy(blob.data() + 4 + 4 * s, &bytes, sizeof bytes);
  }
  for (const auto& section : sections) {
    // Stops before a last register without a value, just as the integer division above leaves it
    // out of the length, so header and data agree.
    for (size_t i = 0; i + 1 < section.size(); i += 2) {
      // The register goes high byte first and then only the low byte of the value: 0x8100 with
      // 0x33 becomes 81 00 33.
      blob.push_back(static_cast<uint8_t>(section[i] >> 8));
      blob.push_back(static_cast<uint8_t>(section[i]));
      blob.push_back(static_cast<uint8_t>(section[i + 1]));
    }
  }
  return blob;
}

/// "W reg b0 b1 ..." for `count` bytes of `bytes`.
std::string WriteLine(uint16_t reg, const uint8_t* bytes, size_t count) {
  // Room for the longest piece, "W " with four hex digits and the terminator, 7 bytes in all. The
  // text must match the chip's transaction strings to the character, as the tests compare whole
  // lines.
  char text[16];
  std::snprintf(text, sizeof text, "W %04X", reg);
  std::string line = text;
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(text, sizeof text, " %02X", bytes[i]);
    line += text;
  }
  return line;
}

// Flattens a driver list into the shape that Upload takes, so that a section can be compared with
// what the driver made of it. The slot's count is in pairs: one write gives two entries here.
std::vector<uint16_t> Pairs(const sRegListSlot& slot) {
  std::vector<uint16_t> pairs;
  for (uint32_t i = 0; i < slot.count; ++i) {
    pairs.push_back(slot.list[i][0]);
    pairs.push_back(slot.list[i][1]);
  }
  return pairs;
}

// Adds known key material to the fixture. The base constructor has already attached a B0 chip that
// is not provisioned, but no driver exists until a test calls Attach() or Provisioned(), so a test
// can still change the identity or registers that the probe reads.
class Vd56g0Boot : public Vd56g0 {
 protected:
  Vd56g0Boot() {
    // The four byte runs do not overlap: host key C0 to F7, sensor key 40 to 77, signature 90 to
    // 9F, pairing key A0 to BF. A byte in the traffic or the log thus tells which secret it came
    // from.
    for (uint8_t i = 0; i < 56; ++i) {
      hostKey[i] = static_cast<uint8_t>(0xC0 + i);
      chip_[vd56g0::kSensorKey + i] = static_cast<uint8_t>(0x40 + i);
    }
    for (uint8_t i = 0; i < 16; ++i) {
      chip_[vd56g0::kSignature + i] = static_cast<uint8_t>(0x90 + i);
    }
    for (uint8_t i = 0; i < 32; ++i) {
      chip_[vd56g0::kPairingKey + i] = static_cast<uint8_t>(0xA0 + i);
    }
    // The revision and the three check bytes differ from each other so that a test of the status
    // buffer can see their order as well as their presence.
    chip_[vd56g0::kNvmRevision] = 0x21;
    chip_[vd56g0::kKeyCheck] = 0x31;
    chip_[vd56g0::kKeyCheck + 1] = 0x32;
    chip_[vd56g0::kKeyCheck + 2] = 0x33;
    // With 0x07 the attestation succeeds. The attestation test later clears bit 2, leaving 0x03,
    // to make it fail.
    chip_[vd56g0::kAttestStatus] = 0x07;
  }
  /// A provisioned B0 with a small uploaded sequence, its traffic forgotten.
  void Provisioned() {
    // The identity has to be in the registers before Attach() probes them. The upload follows the
    // probe because it is handed to the driver that the probe makes.
    chip_.Identity(vd56g0::kDeviceIdB, vd56g0::kMajorB, 0x05, true);
    Attach();
    blob = Upload({{0x8000, 0x11, 0x8001, 0x22}, {0x8100, 0x33}, {0x8200, 0x44}});
    ASSERT_EQ(sensor_->SecureBootSeqSet(blob.data(), static_cast<uint32_t>(blob.size())), 0);
  }

  // Filled by the constructor and given to PublicKeySet by the tests that want a host key. Tests
  // that leave that call out run without one.
  uint8_t hostKey[56] = {};
  // A member, so that the uploaded bytes outlive the helper that builds them.
  std::vector<uint8_t> blob;
};

TEST_F(Vd56g0Boot, ANonProvisionedSensorBootsTheBuiltInSequence) {
  Attach();
  // BootSequence answers 1 for a booted sensor and 0 for a failure, while ConfigSet answers 0 for
  // success. The expectations in these tests follow that difference.
  EXPECT_EQ(sensor_->BootSequence(CImageSensorVD56G0::kBootSkipKeys), 1);
  EXPECT_EQ(sensor_->IsBootDone(), 1);
  EXPECT_EQ(sensor_->ClockListGet().count, 407u);
  EXPECT_EQ(sensor_->CertListGet().count, 1667u);
  EXPECT_EQ(sensor_->PatchListGet().count, 0u);
  // The chip status: the revision word above the preboot status, not provisioned.
  EXPECT_EQ(sensor_->ChipStatusGet(), 0x0B05u << 20 | 0x0001u);
  // The same word in hex: 0x0B05 shifted up by 20 is 0xB0500000, and the preboot status adds 1. A
  // provisioned chip adds bit 3 and shows b0500009.
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("VD56G0 chip status: b0500001 non-provisioned\n"));
  // Each section's list, whole, then the start command.
  const std::vector<std::string> wire = chip_.Take();
  // Counted rather than just looked for, so that a closing command sent twice for one section
  // would fail here.
  EXPECT_EQ(std::count(wire.begin(), wire.end(), "W 0100 04"), 1);
  EXPECT_EQ(std::count(wire.begin(), wire.end(), "W 0100 08"), 1);
  // The boot ends by reading the three key check bytes set in the constructor. The start command
  // comes before that read, so it is only looked for somewhere in the traffic.
  EXPECT_EQ(wire.back(), "R 07EC 31 32 33");
  EXPECT_THAT(wire, Contains("W 0100 80"));
}

TEST_F(Vd56g0Boot, ASensorAlreadyStandingByIsBootedWithoutAList) {
  Attach();
  chip_[vd56g0::kSystemState] = 7;
  // Attach() forgets the recorded transactions but not this list, so it is cleared by hand before
  // commands are judged.
  chip_.bootCommands.clear();
  EXPECT_EQ(sensor_->BootSequence(0), 1);
  EXPECT_EQ(sensor_->IsBootDone(), 1);
  EXPECT_THAT(chip_.bootCommands, IsEmpty());
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Fenvik already boot up.\n"));
  // A halted sensor needs a power cycle.
  chip_[vd56g0::kSystemState] = 0xFF;
  sensor_->DbgLevelSet(10);
  EXPECT_EQ(sensor_->BootSequence(0), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("Sensor in Halt state! A power cycle is needed.\n"));
}

TEST_F(Vd56g0Boot, AProvisionedSensorWithoutAnUploadFailsAndIsDumped) {
  chip_.Identity(vd56g0::kDeviceIdB, vd56g0::kMajorB, 0x05, true);
  Attach();
  chip_.bootCommands.clear();
  // Unlike a sensor that is not provisioned, this one does not fall back to the built-in sequence:
  // the configuration fails before a boot command is written.
  EXPECT_EQ(sensor_->ConfigSet(0), 1);
  EXPECT_THAT(chip_.bootCommands, IsEmpty());
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("VD56G0 chip status: b0500009 provisioned\n"));
  EXPECT_THAT(log, HasSubstr("VD56G0 boot up(1) failed. 2\n"));
  // The first dumped bytes are the identity from register 0: device 0x5060, major 0x0B, minor
  // 0x05.
  EXPECT_THAT(log, HasSubstr("0000 : 50 60 0b 05 00 00 00 00\n"));
  EXPECT_EQ(sensor_->StreamingStart(), 1);
}

TEST_F(Vd56g0Boot, TheUploadBecomesTheSectionsWithTheirClosingCommands) {
  Attach();
  struct Case {
    std::vector<std::vector<uint16_t>> sections;
    std::vector<uint16_t> clock;
    std::vector<uint16_t> cert;
    std::vector<uint16_t> patch;
  };
  for (const Case& c : {
           // With nothing uploaded, clock and certificate still get their closing command, but an
           // empty patch stays empty. The second case shows that a section already ending in its
           // command is not closed twice. In the third, a last write to 0x0100 counts as the close
           // whatever its value, so 0x55 stays and no 0x04 follows.
           Case{{{}, {}, {}}, {0x0100, 0x04}, {0x0100, 0x08}, {}},
           Case{{{0x8000, 0x11}, {0x8100, 0x22, 0x0100, 0x08}, {0x8200, 0x33}},
                {0x8000, 0x11, 0x0100, 0x04},
                {0x8100, 0x22, 0x0100, 0x08},
                {0x8200, 0x33, 0x0100, 0x10}},
           Case{{{0x0100, 0x55}, {}, {0x0100, 0x10}},
                {0x0100, 0x55},
                {0x0100, 0x08},
                {0x0100, 0x10}},
       }) {
    // A driver takes one upload, so each case needs a new one. The old driver is deleted first
    // because Attach() overwrites the pointer.
    delete sensor_;
    Attach();
    blob = Upload(c.sections);
    ASSERT_EQ(sensor_->SecureBootSeqSet(blob.data(), static_cast<uint32_t>(blob.size())), 0);
    EXPECT_EQ(Pairs(sensor_->ClockListGet()), c.clock);
    EXPECT_EQ(Pairs(sensor_->CertListGet()), c.cert);
    EXPECT_EQ(Pairs(sensor_->PatchListGet()), c.patch);
    // The built-in preboot list stays.
    EXPECT_EQ(sensor_->PrebootListGet().count, 6u);
  }
  // Once per driver.
  sensor_->DbgLevelSet(10);
  // The driver of the last case already holds its upload, so even the same valid bytes are now
  // refused.
  EXPECT_EQ(sensor_->SecureBootSeqSet(blob.data(), static_cast<uint32_t>(blob.size())), 1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("boot sequence already uploaded.\n"));
}

TEST_F(Vd56g0Boot, AnUploadWhoseSectionsOverrunItIsRefusedAndChangesNothing) {
  Attach();
  std::vector<uint8_t> bad = Upload({{0x8000, 0x11}, {}, {}});
  const uint32_t overrun = 3000;
  // Offset 8 holds the second section's length. The blob has 32 + 3 = 35 bytes, so 3000 reaches
  // far past its end.
  std::memcpy(bad.data() + 8, &overrun, sizeof overrun);
  EXPECT_EQ(sensor_->SecureBootSeqSet(bad.data(), static_cast<uint32_t>(bad.size())), 1);
  // Added to the first section's 3 bytes this gives 0x100000000, which is 0 in 32 bits. A check on
  // the wrapped sum would let the upload through.
  const uint32_t huge = 0xFFFFFFFD;  // wraps a 32-bit sum
  std::memcpy(bad.data() + 8, &huge, sizeof huge);
  EXPECT_EQ(sensor_->SecureBootSeqSet(bad.data(), static_cast<uint32_t>(bad.size())), 1);
  EXPECT_EQ(sensor_->SecureBootSeqSet(nullptr, 64), 1);
  // The refused uploads left no partial clock list behind.
  EXPECT_EQ(sensor_->ClockListGet().count, 0u);
  // A good one is still taken afterwards.
  blob = Upload({{0x8000, 0x11}, {}, {}});
  EXPECT_EQ(sensor_->SecureBootSeqSet(blob.data(), static_cast<uint32_t>(blob.size())), 0);
}

TEST_F(Vd56g0Boot, TheUploadedSequenceBootsAProvisionedSensorByteForByte) {
  Provisioned();
  chip_.bootCommands.clear();
  EXPECT_EQ(sensor_->ConfigSet(0), 0);
  const std::vector<std::string> wire = chip_.Take();
  // The sections went out as the host wrote them, each closed by its command.
  const std::vector<std::string> sent = {"W 8000 11 22", "W 0100 04", "W 8100 33",
                                         "W 0100 08",    "W 8200 44", "W 0100 10"};
  // The chip joins writes to consecutive registers in one transaction line, so the upload's two
  // entries for 0x8000 and 0x8001 are looked for as a single write.
  const auto first = std::find(wire.begin(), wire.end(), sent[0]);
  ASSERT_NE(first, wire.end());
  std::vector<std::string> writes;
  // Reads between the sections are skipped, as the driver polls the chip there. The walk ends
  // after six writes, so later traffic does not matter.
  for (auto it = first; it != wire.end() && writes.size() < sent.size(); ++it) {
    if ((*it)[0] == 'W') {
      writes.push_back(*it);
    }
  }
  EXPECT_EQ(writes, sent);
  // The exact list also shows that outside the secure mode neither the key-publish command 0x20
  // nor the host key command 0x40 is sent.
  EXPECT_THAT(chip_.bootCommands, ElementsAre(0x04, 0x08, 0x10, 0x80));
  EXPECT_EQ(sensor_->IsBootDone(), 1);
}

TEST_F(Vd56g0Boot, TheSecureModeSendsTheHostKeyAndStreamsSignedFramesFromTheEpoch) {
  Provisioned();
  const uint8_t kdf[4] = {1, 2, 3, 4};
  // Key, epoch and key-derivation input are handed over before ConfigSet, whose boot sends the key
  // and the input. The epoch goes out later, with StreamingStart.
  EXPECT_EQ(sensor_->PublicKeySet(hostKey, 56, 0x0102030405060708ull, const_cast<uint8_t*>(kdf), 4),
            0);
  ASSERT_EQ(sensor_->ConfigSet(CImageSensorVD56G0::kSecureMode), 0);
  const std::vector<std::string> wire = chip_.Take();
  // The host's key-derivation input, 0 past its four bytes, then the host key and its command.
  uint8_t kdfWindow[32] = {1, 2, 3, 4};
  EXPECT_THAT(wire, Contains(WriteLine(vd56g0::kKdfInput, kdfWindow, 32)));
  EXPECT_THAT(wire, Contains(WriteLine(vd56g0::kHostKey, hostKey, 56)));
  EXPECT_THAT(chip_.bootCommands, Contains(0x40));
  EXPECT_TRUE(sensor_->IsSecureArmed());

  // Drops the configuration traffic so that the lines below belong to the stream start alone.
  chip_.Take();
  EXPECT_EQ(sensor_->StreamingStart(), 0);
  const uint8_t epoch[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<std::string> start = chip_.Take();
  // The epoch is sent high byte first: 0x0102030405060708 appears as 01 to 08.
  EXPECT_THAT(start, Contains(WriteLine(vd56g0::kEpoch, epoch, 8)));
  // Asks the sensor to take the epoch. The chip answers by setting the register back to 0, which
  // lets the driver go on to the secure start.
  EXPECT_THAT(start, Contains("W 0102 10"));
  // 0x04 starts the secure stream, where a plain start writes 0x02.
  EXPECT_EQ(start.back(), "W 0102 04");
  EXPECT_TRUE(sensor_->IsSecureStreaming());
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("VD56G0 S streaming 1315 on @"));
}

TEST_F(Vd56g0Boot, WithoutAHostKeyNoKeyIsSentAndTheStreamIsPlain) {
  Provisioned();
  // Asking for the secure mode without a key is not an error: the configuration succeeds and the
  // sensor just stays unarmed.
  ASSERT_EQ(sensor_->ConfigSet(CImageSensorVD56G0::kSecureMode), 0);
  EXPECT_THAT(chip_.bootCommands, Not(Contains(0x40)));
  EXPECT_FALSE(sensor_->IsSecureArmed());
  // Without a key-derivation input, none is written either.
  for (const std::string& line : chip_.Take()) {
    // The first six characters are the direction and the register, here that of the key-derivation
    // input, so a write there is caught whatever its data.
    EXPECT_NE(line.substr(0, 6), "W 0762") << line;
  }
  EXPECT_EQ(sensor_->StreamingStart(), 0);
  EXPECT_EQ(chip_.Take().back(), "W 0102 02");
  EXPECT_FALSE(sensor_->IsSecureStreaming());
}

TEST_F(Vd56g0Boot, AZeroEpochLeavesAllOnesAndAnEpochNotTakenFallsBackToPlainStreaming) {
  Provisioned();
  sensor_->PublicKeySet(hostKey, 56, 0, nullptr, 0);
  ASSERT_EQ(sensor_->ConfigSet(CImageSensorVD56G0::kSecureMode), 0);
  chip_.Take();
  // The chip now keeps 0x10 in the stream command register, so the driver's wait runs out.
  // StreamingStart still answers 0, because the plain stream is started instead.
  chip_.takesEpoch = false;
  EXPECT_EQ(sensor_->StreamingStart(), 0);
  const uint8_t ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const std::vector<std::string> start = chip_.Take();
  EXPECT_THAT(start, Contains(WriteLine(vd56g0::kEpoch, ones, 8)));
  EXPECT_EQ(start.back(), "W 0102 02");
  EXPECT_FALSE(sensor_->IsSecureStreaming());
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Wait for nonce update time out 10\n"));
}

TEST_F(Vd56g0Boot, PublicKeyGetHandsOutTheSensorsKeyAndItsCheckStatus) {
  Attach();
  uint8_t key[56] = {};
  uint8_t status[8] = {};
  sensor_->DbgLevelSet(20);
  EXPECT_EQ(sensor_->PublicKeyGet(key, 56, status, 8), 0);  // not provisioned
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("PublicKeyGet: Not Available. 56\n"));
  // Provisioned() attaches a new driver over the pointer, so this one is released here. The
  // fixture's destructor deletes only the last.
  delete sensor_;

  // The key is published by the first boot, which reads the calibration memory.
  Provisioned();
  sensor_->DbgLevelSet(20);
  sensor_->ModuleInfoGet();
  // One byte short of the 56-byte key, the call hands out nothing and returns 0 rather than a
  // cut-off key.
  EXPECT_EQ(sensor_->PublicKeyGet(key, 55, status, 8), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("PublicKeyGet: Not Available. 55\n"));
  EXPECT_EQ(sensor_->PublicKeyGet(key, 56, status, 8), 56);
  for (int i = 0; i < 56; ++i) {
    ASSERT_EQ(key[i], 0x40 + i);
  }
  // Two 4-byte halves: the revision 0x21 in the last byte of the first, then the check bytes after
  // a 0 in the opposite order of their registers, 33 32 31.
  EXPECT_THAT(status, ElementsAre(0, 0, 0, 0x21, 0, 0x33, 0x32, 0x31));
  // A status buffer of four bytes gets four.
  uint8_t small[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(sensor_->PublicKeyGet(key, 56, small, 4), 56);
  // Only the revision half fits in four bytes. The 0xEE filler behind it shows that the given size
  // is respected.
  EXPECT_THAT(small, ElementsAre(0, 0, 0, 0x21, 0xEE, 0xEE));
}

TEST_F(Vd56g0Boot, ASensorBootedWithoutItsKeyPublishedHasNoKeyToHandOut) {
  Provisioned();
  ASSERT_EQ(sensor_->ConfigSet(0), 0);  // no key exchange outside the secure mode
  uint8_t key[56];
  // Filler that does not occur in the sensor key, so an unchanged first byte shows that the
  // refused call left the buffer alone.
  std::memset(key, 0xEE, sizeof key);
  EXPECT_EQ(sensor_->PublicKeyGet(key, 56, nullptr, 0), 0);
  EXPECT_EQ(key[0], 0xEE);
}

TEST_F(Vd56g0Boot, AKeyCheckStatusOfAllOnesIsNotHandedOut) {
  chip_[vd56g0::kNvmRevision] = 0xFF;
  chip_[vd56g0::kKeyCheck] = chip_[vd56g0::kKeyCheck + 1] = chip_[vd56g0::kKeyCheck + 2] = 0xFF;
  Provisioned();
  sensor_->ModuleInfoGet();
  sensor_->DbgLevelSet(10);
  uint8_t key[56] = {};
  uint8_t status[8] = {};
  EXPECT_EQ(sensor_->PublicKeyGet(key, 56, status, 8), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("PublicKeyGet: Invalid nvm rev & kcv status. ff ff ff ff\n"));
  // Without a status buffer the key alone is handed out.
  EXPECT_EQ(sensor_->PublicKeyGet(key, 56, nullptr, 0), 56);
}

TEST_F(Vd56g0Boot, AttestationSendsTheNonceAndReadsTheSignatureAndPairingKey) {
  Provisioned();
  sensor_->PublicKeySet(hostKey, 56, 0x1122334455667788ull, nullptr, 0);
  uint8_t nonce[20];
  for (uint8_t i = 0; i < 20; ++i) {
    nonce[i] = static_cast<uint8_t>(0x70 + i);
  }
  EXPECT_EQ(sensor_->AttestKeySet(nonce, 20), 0);
  // The refused call does not replace the nonce set just before: the traffic below still carries
  // that one.
  EXPECT_EQ(sensor_->AttestKeySet(nullptr, 16), -1);
  chip_.Take();
  uint8_t signature[20];
  uint8_t pairing[32] = {};
  std::memset(signature, 0xEE, sizeof signature);
  // The result is 20 + 32, the sizes of the two buffers, although the signature itself is 16 bytes
  // and the rest of its buffer keeps the filler.
  EXPECT_EQ(sensor_->AttestKeyGet(signature, 20, pairing, 32), 52);
  // The first 16 bytes of the nonce go to bank 1 on this revision, then the start command.
  const std::vector<std::string> wire = chip_.Take();
  EXPECT_THAT(wire, Contains(WriteLine(vd56g0::kHostKey, nonce, 16)));
  EXPECT_EQ(chip_.bootCommands.back(), 0x80);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(signature[i], 0x90 + i);
  }
  EXPECT_EQ(signature[16], 0xEE);
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(pairing[i], 0xA0 + i);
  }
  // Keys the sensor did not make are an error.
  chip_[vd56g0::kAttestStatus] = 0x03;
  // Without bit 2 in the attestation status the call returns 0 instead of a byte count.
  EXPECT_EQ(sensor_->AttestKeyGet(signature, 16, pairing, 32), 0);
}

TEST_F(Vd56g0Boot, EachSecureFrameIsWatchedForItsSignature) {
  Provisioned();
  sensor_->PublicKeySet(hostKey, 56, 5, nullptr, 0);
  ASSERT_EQ(sensor_->ConfigSet(CImageSensorVD56G0::kSecureMode), 0);
  ASSERT_EQ(sensor_->StreamingStart(), 0);
  sensor_->DbgLevelSet(20);
  vrm::CNativeRig::LogTake();

  // The words that the driver checks start at 0x1C4040, and the frame holds 40 bytes from there.
  // They begin as 0, which is reported as an invalid signature; a single byte set to 1 is enough
  // to end the report.
  std::vector<uint8_t> frame(0x1C4040 + 40);
  vrm::CBuffer buffer(nullptr, false);
  void* addresses[] = {frame.data()};
  uint64_t sizes[] = {frame.size()};
  buffer.Assign(0, 1, addresses, sizes, nullptr);
  sensor_->MiscEventUpdate(kEvtDmaDone, 77, &buffer, nullptr);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Sensor invalid signature: 0000"));
  frame[0x1C4040] = 1;
  sensor_->MiscEventUpdate(kEvtDmaDone, 78, &buffer, nullptr);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), Not(HasSubstr("invalid signature")));
  // A frame too small to carry the words is not read past its end.
  uint64_t small[] = {0x1000};
  buffer.Assign(0, 1, addresses, small, nullptr);
  sensor_->MiscEventUpdate(kEvtDmaDone, 79, &buffer, nullptr);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), Not(HasSubstr("invalid signature")));
  sensor_->MiscEventUpdate(kEvtDmaDone, 80, nullptr, nullptr);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("no data received by Sensor @ 80\n"));
}

TEST_F(Vd56g0Boot, TheStatusDumpMasksThePairingKey) {
  Attach();
  chip_.Take();
  vrm::CNativeRig::LogTake();
  sensor_->StatusRegistersDump(false);
  const std::string log = vrm::CNativeRig::LogTake();
  // The signature and the public key are shown; the pairing key from 0x006F is not.
  EXPECT_THAT(log, HasSubstr("0030 : 99 9a 9b 9c 9d 9e 9f 40\n"));
  // The sensor key runs from 0x0037 for 56 bytes, so 0x006E is its last byte (0x77) and the
  // masking starts in the last column of this row.
  EXPECT_THAT(log, HasSubstr("0068 : 71 72 73 74 75 76 77 --\n"));
  EXPECT_THAT(log, HasSubstr("0070 : -- -- -- -- -- -- -- --\n"));
  // The pairing key's 32 bytes end at 0x008E, so the byte at 0x008F is shown again.
  EXPECT_THAT(log, HasSubstr("0088 : -- -- -- -- -- -- -- 00\n"));
  EXPECT_THAT(log, Not(HasSubstr(" a0 ")));
  // 27 blocks, then the page and the key area in reads of 32.
  const std::vector<std::string> wire = chip_.Take();
  EXPECT_EQ(wire.size(), 27u + 8 + 3);
}

TEST_F(Vd56g0Boot, OnTheDummyBusTheBootIsDoneAtOnce) {
  // Declared before the sensor, so that the bus is destroyed after the driver that points to it.
  CSMBusControllerDummy dummy("Dummy", vrm::CRoot::Instance());
  CImageSensorVD56G0B0 sensor("Sensor", vrm::CRoot::Instance(), &dummy, nullptr, 0x0B05);
  EXPECT_EQ(sensor.BootSequence(0), 1);
  EXPECT_EQ(sensor.ConfigSet(0), 0);
  EXPECT_EQ(sensor.IsBootDone(), 1);
  // The boot counts as done without having been performed, so the count of boots stays 0.
  EXPECT_EQ(sensor.BootCountGet(), 0u);
}

TEST_F(Vd56g0Boot, TheBaRevisionAttestsThroughBankZeroAndReadsItsKeyAtOnce) {
  chip_.Identity(vd56g0::kDeviceIdOstrid, vd56g0::kMajorB, 0xA3, true);
  chip_[vd56g0::kPrebootHigh] = 0x0A;  // selects the other built-in sequence
  Attach();
  blob = Upload({{0x8000, 0x11}, {0x8100, 0x22}, {}});
  ASSERT_EQ(sensor_->SecureBootSeqSet(blob.data(), static_cast<uint32_t>(blob.size())), 0);
  sensor_->PublicKeySet(hostKey, 56, 7, nullptr, 0);
  uint8_t nonce[16];
  for (uint8_t i = 0; i < 16; ++i) {
    nonce[i] = static_cast<uint8_t>(0x50 + i);
  }
  sensor_->AttestKeySet(nonce, 16);
  chip_.Take();
  uint8_t signature[16] = {};
  uint8_t pairing[32] = {};
  EXPECT_EQ(sensor_->AttestKeyGet(signature, 16, pairing, 32), 48);
  const std::vector<std::string> wire = chip_.Take();
  // The key-publish commands, then the key read with no wait for its ready bit.
  const auto publish = std::find(wire.begin(), wire.end(), "W 0100 20");
  // Stops the test if the command is missing, as the next line looks at the transaction after it.
  ASSERT_NE(publish, wire.end());
  EXPECT_EQ((publish + 1)->substr(0, 7), "R 0037 ");
  EXPECT_THAT(wire, Contains(WriteLine(vd56g0::kKdfInput, nonce, 16)));
  // The attestation test on the B0 revision expects the nonce in the host key window. Here that
  // window must not receive it.
  EXPECT_THAT(wire, Not(Contains(WriteLine(vd56g0::kHostKey, nonce, 16))));
  EXPECT_EQ(signature[0], 0x90);
  EXPECT_EQ(pairing[31], 0xA0 + 31);
}

TEST_F(Vd56g0Boot, TheB2RevisionsWithTheirMarkDriveTheSecondPatternRegister) {
  // Not provisioned, so the built-in sequence serves and no upload is needed.
  chip_.Identity(vd56g0::kDeviceIdB, vd56g0::kMajorB, 0x21);
  Attach();
  ASSERT_EQ(sensor_->ConfigSet(0), 0);
  // The B2 list, the clock, the sync register, and its queued misc control.
  smb_->Trigger(false, kI2CUpdateNone, 0);
  // Waits until the triggered queue has gone out. Taking the transactions earlier could miss the
  // queued last write.
  Drain();
  const std::vector<std::string> wire = chip_.Take();
  EXPECT_THAT(wire, Contains("W 0139 08 00"));
  EXPECT_THAT(wire, Contains("W 030D 0C 0C"));
  EXPECT_EQ(wire.back(), "W 0124 00");
  sensor_->TestPatternSet(2, true);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 012E 01 10", "W 013A 01"));
}

TEST_F(Vd56g0Boot, LeavingStandbyRestartsTheStreamOnlyWhileItWasStreaming) {
  Configured();
  // The sensor is configured but has not streamed, so there is nothing to resume and the call
  // answers 1.
  EXPECT_EQ(sensor_->Standby(false), 1);
  sensor_->StreamingStart();
  chip_.Take();
  EXPECT_EQ(sensor_->Standby(true), 0);
  EXPECT_EQ(sensor_->Standby(false), 0);
  // Entering standby writes the stop command 0x01, and leaving it starts the plain stream again
  // with 0x02, with no new configuration in between.
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0102 01", "W 0102 02"));
  // A reset sensor is booted again before it streams.
  sensor_->Reset();
  sensor_->ConfigUpdate(0);
  EXPECT_EQ(sensor_->StreamingStart(), 1);
}

}  // namespace
}  // namespace irisk
