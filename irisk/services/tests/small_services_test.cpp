// The metadata, classifier and power-control services, and the overlay colours.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "base/native/bus.h"
#include "irisk/records/host_metadata_writer.h"
#include "irisk/services/CClassifierService.h"
#include "irisk/services/CHostMetaDataService.h"
#include "irisk/services/CPowerControlService.h"
#include "irisk/services/overlay_colours.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

// A frame's metadata with only the DMA-configuration section listed.
struct sMetadataBuffer {
  // Held as 32-bit words so that the storage is aligned for the records laid over it; the vector
  // also starts them at zero.
  std::vector<uint32_t> words;
  // The default of 4096 bytes becomes 1024 words. One bit in the mask and one filled size make the
  // DMA configuration the sole section laid out.
  sMetadataBuffer(size_t bytes = 4096) : words(bytes / 4) {
    uint32_t sizes[kHostMetaSections] = {};
    sizes[kHostMetaDmaConfig] = sizeof(sCIspMetaDataSharedDMAConfig);
    HostMetaLayOut(uint64_t{1} << kHostMetaDmaConfig, sizes, bytes, Header());
  }
  sCIspMetaDataShared* Header() { return reinterpret_cast<sCIspMetaDataShared*>(words.data()); }
  size_t Bytes() const { return words.size() * 4; }
  // Follows the offset in the header, counted in bytes from the start of the buffer. A test that
  // changes the offset therefore moves what this returns.
  sCIspMetaDataSharedDMAConfig* Section() {
    return reinterpret_cast<sCIspMetaDataSharedDMAConfig*>(
        reinterpret_cast<uint8_t*>(words.data()) + Header()->sectionOffset[kHostMetaDmaConfig]);
  }
};

TEST(HostMetaDataService, HandsOutSixteenEntriesInOrderThenNone) {
  vrm::CNativeRig rig;
  CHostMetaDataService service("meta", nullptr);
  EXPECT_EQ(CHostMetaDataService::instance, &service);
  sMetadataBuffer buffer;
  // The place reached is kept in the section's own count, so successive calls get successive
  // entries. Channels 0 to 5 take turns to show that they draw on one common list and not on one
  // each.
  for (uint32_t n = 0; n < kDmaConfigEntries; ++n) {
    EXPECT_EQ(service.DMAConfigOneSectionGet(n % 6, buffer.Header(), buffer.Bytes()),
              &buffer.Section()->entry[n]);
  }
  // With the count at its limit the next call gets nothing, and the count must not run on past the
  // limit.
  EXPECT_EQ(service.DMAConfigOneSectionGet(0, buffer.Header(), buffer.Bytes()), nullptr);
  EXPECT_EQ(buffer.Section()->count, kDmaConfigEntries);
}

TEST(HostMetaDataService, RefusesMissingSectionsAndOnesThatPassTheBuffer) {
  vrm::CNativeRig rig;
  CHostMetaDataService service("meta", nullptr);
  EXPECT_EQ(service.DMAConfigOneSectionGet(0, nullptr, 4096), nullptr);
  sMetadataBuffer absent;
  // Offset 0 marks a section as absent, since the header itself stands at the start of the buffer.
  absent.Header()->sectionOffset[kHostMetaDmaConfig] = 0;
  EXPECT_EQ(service.DMAConfigOneSectionGet(0, absent.Header(), absent.Bytes()), nullptr);
  // The host's offset puts the section's end past the buffer.
  sMetadataBuffer beyond;
  // The section would begin at byte 4056 with only 40 bytes left, so its start is inside the
  // buffer and its end is not.
  beyond.Header()->sectionOffset[kHostMetaDmaConfig] = 4096 - 40;
  EXPECT_EQ(service.DMAConfigOneSectionGet(0, beyond.Header(), beyond.Bytes()), nullptr);
  // A count from the host past the entries is taken as full.
  sMetadataBuffer full;
  full.Section()->count = 0xFFFFFFFF;
  EXPECT_EQ(service.DMAConfigOneSectionGet(0, full.Header(), full.Bytes()), nullptr);
  // Refusing must not add to the count either: one more would wrap 0xFFFFFFFF to 0 and make the
  // list look empty.
  EXPECT_EQ(full.Section()->count, 0xFFFFFFFFu);
}

// Fills the whole command with rest, then lays values over it from index 0. The list must not be
// longer than the command's array.
sCIspCmdSceneClassifierSet Classifiers(std::initializer_list<float> values, float rest) {
  sCIspCmdSceneClassifierSet command{};
  for (float& v : command.value) {
    v = rest;
  }
  unsigned k = 0;
  for (float v : values) {
    command.value[k++] = v;
  }
  return command;
}

TEST(ClassifierService, ExtremesCoverTheThirteenConfidencesOfTheLastCommand) {
  vrm::CNativeRig rig;
  CClassifierService service("classifier", nullptr);
  // None of these is a possible confidence in the test, so an output that the call leaves
  // unwritten is caught.
  float lowest = -1, highest = -1, confidence = -1, a = -1, b = -1;
  bool fresh = true;
  auto even = Classifiers({}, 0.5f);
  service.CClassifiersSet(2, &even);
  ASSERT_TRUE(service.GetSceneClassConfidenceforAE(2, &lowest, &highest, &confidence, &fresh));
  EXPECT_EQ(lowest, 0.5f);
  EXPECT_EQ(highest, 0.5f);
  // Values above 1 raise the highest; none falls below the starting 1.0. Value 13 is no class.
  auto large = Classifiers(
      {1.5f, 3.0f, 2.0f, 1.2f, 7.0f, 1.1f, 1.1f, 1.1f, 1.1f, 4.0f, 1.1f, 1.1f, 1.1f, 9.0f}, 2.0f);
  service.CClassifiersSet(3, &large);
  ASSERT_TRUE(service.GetSceneClassConfidenceforAE(3, &lowest, &highest, &confidence, &fresh));
  EXPECT_TRUE(fresh);
  EXPECT_EQ(lowest, 1.0f);
  // Value 13 is 9.0 and would win if it were counted, so 7.0, at index 4, shows that the search
  // ends at index 12.
  EXPECT_EQ(highest, 7.0f);
  // Exposure receives the confidence at index 1, the only 3.0 in the list.
  EXPECT_EQ(confidence, 3.0f);
  ASSERT_TRUE(service.GetSceneClassConfidenceforAWB(3, &lowest, &highest, &a, &b, &fresh));
  EXPECT_TRUE(fresh);
  // White balance receives the confidences at indices 9 and 4, which are 4.0 and 7.0.
  EXPECT_EQ(a, 4.0f);
  EXPECT_EQ(b, 7.0f);
}

TEST(ClassifierService, EachReaderSeesACommandFreshOnce) {
  vrm::CNativeRig rig;
  CClassifierService service("classifier", nullptr);
  auto command = Classifiers({0.1f, 0.2f}, 0.3f);
  service.CClassifiersSet(0, &command);
  float lowest = 0, highest = 0, confidence = 0, a = 0, b = 0;
  bool fresh = false;
  // This read takes the flag down for exposure, so the same call straight after finds nothing new.
  service.GetSceneClassConfidenceforAE(0, &lowest, &highest, &confidence, &fresh);
  EXPECT_TRUE(fresh);
  service.GetSceneClassConfidenceforAE(0, &lowest, &highest, &confidence, &fresh);
  EXPECT_FALSE(fresh);
  // The host's channel past the last changes nothing.
  service.CClassifiersSet(6, &command);
  service.GetSceneClassConfidenceforAE(0, &lowest, &highest, &confidence, &fresh);
  EXPECT_FALSE(fresh);
  // White balance has its own flag, and a stale read leaves its outputs alone.
  service.GetSceneClassConfidenceforAWB(0, &lowest, &highest, &a, &b, &fresh);
  EXPECT_TRUE(fresh);
  EXPECT_EQ(a, 0.3f);
  // A marker value: the stale read still returns true, so fresh is the one sign that a was not
  // written.
  a = -5;
  EXPECT_TRUE(service.GetSceneClassConfidenceforAWB(0, &lowest, &highest, &a, &b, &fresh));
  EXPECT_FALSE(fresh);
  EXPECT_EQ(a, -5.0f);
}

TEST(OverlayColours, PacksTheTableAndTakesColourZeroPastTheEnd) {
  EXPECT_EQ(getColorMapping2YUV(0), 0u);
  // The first component goes into the low byte, the second into bits 8 to 15 and the third into
  // bits 16 to 23.
  EXPECT_EQ(getColorMapping2YUV(6), 67u | 111u << 8 | 178u << 16);
  EXPECT_EQ(getColorMapping2YUV(31), 87u | 189u << 8 | 154u << 16);
  // Index 45 is the last entry of the table, and 46 the first index that falls back to entry 0.
  EXPECT_EQ(getColorMapping2YUV(45), 203u | 128u << 8 | 128u << 16);
  EXPECT_EQ(getColorMapping2YUV(46), 0u);
  EXPECT_EQ(getColorMapping2YUV(1000), 0u);
}

// The power unit, and the two ISP registers that follow it, on the bus. A domain's state follows
// its request at once; any other address is refused.
class CPmuModel final : public base::port::Bus {
 public:
  static constexpr uint64_t kBase = 0x2'2B10'0000;

  // Keeps the bus attached so far before taking its place, so that the destructor can put it back.
  CPmuModel() : next_(base::port::AttachedBus()) { base::port::AttachBus(this); }
  ~CPmuModel() { base::port::AttachBus(&next_); }

  uint64_t Load(uint64_t address, unsigned) override {
    if (IsDomain(address)) {
      return state[Domain(address)];
    }
    // Reading a register that is not in the map throws, so a stray load fails the test instead of
    // yielding a number.
    return registers.at(address);
  }
  void Store(uint64_t address, unsigned, uint64_t value) override {
    if (IsDomain(address)) {
      // Counted even while the unit is stuck, so writes tells how many requests were made and not
      // how many were obeyed.
      ++writes;
      if (!stuck) {
        state[Domain(address)] = value == pmu::kOn ? 0xFF : value == pmu::kOff ? 0 : state[0];
      }
      return;
    }
    registers[address] = static_cast<uint32_t>(value);
  }

  // All twelve domains start switched on.
  uint32_t state[12] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::map<uint64_t, uint32_t> registers{{0x2'2B80'0008, 0x10}, {0x2'2BA1'E000, 0}};
  int writes = 0;
  bool stuck = false;  // takes requests and never acts on them

 private:
  // The domains lie 8 bytes apart: base + 0x18 is domain 3, and base + 0x1C is no domain at all.
  static bool IsDomain(uint64_t address) {
    return address >= kBase && address < kBase + 12 * 8 && (address - kBase) % 8 == 0;
  }
  static unsigned Domain(uint64_t address) { return static_cast<unsigned>((address - kBase) / 8); }
  base::port::Bus& next_;
};

// Counters at namespace scope, because the lambdas installed by the fixture capture nothing.
int warpLoads = 0;
int warpStops = 0;

class PowerControl : public testing::Test {
 protected:
  PowerControl() {
    warpLoads = warpStops = 0;
    CPowerControlServiceWexa::warpProgramLoad = [] { ++warpLoads; };
    CPowerControlServiceWexa::warpProgramStop = [] { ++warpStops; };
  }
  // The two hooks are static and outlive the fixture, so they are cleared for whichever test runs
  // next.
  ~PowerControl() override {
    CPowerControlServiceWexa::warpProgramLoad = nullptr;
    CPowerControlServiceWexa::warpProgramStop = nullptr;
  }
  // The order matters: the bus model is attached before the service is made and detached only
  // after it is gone.
  vrm::CNativeRig rig_;
  CPmuModel pmu_;
  CPowerControlServiceWexa service_{"power", nullptr};
};

TEST_F(PowerControl, RefusesEverythingUntilTheBaseArrivesThenSwitchesTheFaceDomainOff) {
  EXPECT_EQ(service_.PowerControl(POWER_DOMAIN_FACE, false), 0);
  // The service answers 0 although the model has the domain on: without a base it cannot tell.
  EXPECT_EQ(service_.GetPowerStatus(POWER_DOMAIN_FACE), 0);
  EXPECT_EQ(pmu_.writes, 0);
  service_.SetPMUBaseAddress(0);
  EXPECT_FALSE(service_.IsPMUValid());
  service_.SetPMUBaseAddress(CPmuModel::kBase);
  EXPECT_TRUE(service_.IsPMUValid());
  // No switch was asked for after the base was set: taking the base turns the face domain off by
  // itself.
  EXPECT_EQ(pmu_.state[POWER_DOMAIN_FACE], 0u);
  EXPECT_EQ(service_.GetPowerStatus(POWER_DOMAIN_FACE), 0);
  EXPECT_EQ(service_.GetPowerStatus(static_cast<_ePowerDomainId>(3)), 1);
}

// The host names the unit's address, but only the board's unit is taken: any other address is
// refused and nothing is written there.
TEST_F(PowerControl, TakesOnlyTheBoardsPowerUnit) {
  EXPECT_FALSE(service_.SetPMUBaseAddress(CPmuModel::kBase + 0x1000));
  EXPECT_FALSE(service_.SetPMUBaseAddress(0x8000'0000));
  EXPECT_FALSE(service_.IsPMUValid());
  EXPECT_EQ(pmu_.writes, 0);
  EXPECT_TRUE(service_.SetPMUBaseAddress(CPmuModel::kBase));
  EXPECT_TRUE(service_.IsPMUValid());
}

// A unit that never acknowledges costs a bounded wait: the switch fails, the domain stays as it
// was known, and the next switch is served once the unit answers again.
TEST_F(PowerControl, AUnitThatNeverAcknowledgesFailsTheSwitchInBoundedTime) {
  service_.SetPMUBaseAddress(CPmuModel::kBase);
  const auto domain = static_cast<_ePowerDomainId>(3);
  // Set after the base, so that the face domain's first switch-off was still acknowledged.
  pmu_.stuck = true;
  EXPECT_EQ(service_.PowerControl(domain, false), 0);
  EXPECT_EQ(service_.GetPowerStatus(domain), 1);
  EXPECT_EQ(service_.PowerControl(POWER_DOMAIN_FACE, true), 0);
  EXPECT_EQ(service_.GetPowerStatus(POWER_DOMAIN_FACE), 0);
  EXPECT_EQ(pmu_.registers[0x2'2BA1'E000], 0u) << "the bank is not told its power is ready";
  pmu_.stuck = false;
  EXPECT_EQ(service_.PowerControl(domain, false), 1);
  EXPECT_EQ(service_.GetPowerStatus(domain), 0);
}

TEST_F(PowerControl, TheWarpDomainNeedsTheServiceAndCarriesItsProgram) {
  service_.SetPMUBaseAddress(CPmuModel::kBase);
  // Taking the base has already written once, so the check below compares with this count and not
  // with zero.
  const int before = pmu_.writes;
  // A domain already on is left alone.
  EXPECT_EQ(service_.PowerControl(static_cast<_ePowerDomainId>(3), true), 1);
  EXPECT_EQ(pmu_.writes, before);
  // The warp domain is refused, and its state reads as 0, until PowerServiceEnable is called.
  EXPECT_EQ(service_.PowerControl(POWER_DOMAIN_WARP, false), 0);
  EXPECT_EQ(service_.GetPowerStatus(POWER_DOMAIN_WARP), 0);
  service_.PowerServiceEnable(1);
  EXPECT_EQ(service_.PowerControl(POWER_DOMAIN_WARP, false), 1);
  EXPECT_EQ(pmu_.state[POWER_DOMAIN_WARP], 0u);
  EXPECT_EQ(warpStops, 1);
  // Put back to a known value, so that 0x11 below shows bit 0 being set and the old 0x10 being
  // kept.
  pmu_.registers[0x2'2B80'0008] = 0x10;
  EXPECT_EQ(service_.PowerControl(POWER_DOMAIN_WARP, true), 1);
  EXPECT_EQ(pmu_.state[POWER_DOMAIN_WARP], 0xFFu);
  EXPECT_EQ(warpLoads, 1);
  EXPECT_EQ(pmu_.registers[0x2'2B80'0008], 0x11u);
  EXPECT_EQ(service_.GetPowerStatus(POWER_DOMAIN_WARP), 1);
}

TEST_F(PowerControl, ClientsCountAndTheLastOneSwitchesOffOnce) {
  service_.SetPMUBaseAddress(CPmuModel::kBase);
  const auto face = POWER_DOMAIN_FACE;
  // The count goes 1, 2, 1, 0 over the next four calls. Only the first and the last of them change
  // the domain's state.
  EXPECT_EQ(service_.RegisterDomainClientPriv(face, true), 1);
  EXPECT_EQ(pmu_.state[face], 0xFFu);
  EXPECT_EQ(pmu_.registers[0x2'2BA1'E000], 1u);
  EXPECT_EQ(service_.RegisterDomainClientPriv(face, true), 1);
  EXPECT_EQ(service_.RegisterDomainClientPriv(face, false), 1);
  EXPECT_EQ(pmu_.state[face], 0xFFu);
  EXPECT_EQ(service_.RegisterDomainClientPriv(face, false), 1);
  EXPECT_EQ(pmu_.state[face], 0u);
  // One unregister too many changes nothing, so the next user still powers the domain.
  EXPECT_EQ(service_.RegisterDomainClientPriv(face, false), 1);
  // The count was held at 0, so this makes it 1 and switches on. Had it dropped to -1, it would
  // only be back at 0 now.
  EXPECT_EQ(service_.RegisterDomainClientPriv(face, true), 1);
  EXPECT_EQ(pmu_.state[face], 0xFFu);
}

TEST_F(PowerControl, ResumeRunsTheFaceSwitchOffWhateverItsState) {
  service_.SetPMUBaseAddress(CPmuModel::kBase);
  const int before = pmu_.writes;
  EXPECT_EQ(service_.Resume(), 1);
  // The face domain is already off, yet exactly one request goes out: Resume does not rely on the
  // remembered state.
  EXPECT_EQ(pmu_.writes, before + 1);
  EXPECT_EQ(service_.GetPowerStatus(POWER_DOMAIN_FACE), 0);
}

}  // namespace
}  // namespace irisk
