/*
 * Defines the transition table of the activity machines, with the guards and actions it uses, and
 * feeds it the events of each window. Window stores the record and posts context events; the
 * engine posts the class event afterwards, and CountStill closes the window. Guards read the
 * stored record, the evidence sums and two counters, while actions change only the counters and
 * the output byte. The resulting state is then translated into a class code and a vehicle
 * sub-kind.
 */
#include "lumo/motion/activity/activity_state_machine.h"

namespace lumo::motion::activity {
namespace {

using M = VorpelActivityStateMachine;

// The downcast holds because kTable is local here and is handed only to the constructor of this
// class.
M& Of(MotionFsm& machine) { return static_cast<M&>(machine); }

bool Steps(MotionFsm& m, uintptr_t) { return Of(m).window.newSteps > 0; }
bool NoFastGps(MotionFsm& m, uintptr_t) { return Of(m).window.fastGpsWithoutSteps == 0; }
bool StepsNoFastGps(MotionFsm& m, uintptr_t a) { return Steps(m, a) && NoFastGps(m, a); }
// Despite its name, the counter counts stationary and other-class events in state 2. It is cleared
// on entry, not by walking in between: twenty such events are absorbed and the next one leaves for
// state 1.
bool LongVehicle(MotionFsm& m, uintptr_t) { return Of(m).vehicleWindows > 19; }
// Any one of three margins over the semi-stationary sum is enough. With arm 0.05 and semi 0.02,
// 0.03 / 24 is 0.00125, just over 0.0012.
bool DrivingEvidenceHolds(MotionFsm& m, uintptr_t) {
  const M& s = Of(m);
  return (s.arm - s.semi) / 24 > 0.0012f || (s.stowed - s.semi) / 24 > 0.0008f ||
         (s.arm + s.stowed - s.semi) / 24 > 0.0021f;
}
// 46 still windows of 2.56 s, about 118 s, suffice while the reference time is recent enough; from
// 117 windows on it no longer matters. CountStill runs after the class event, so the count here
// ends with the previous window.
bool LongStill(MotionFsm& m, uintptr_t) {
  const M& s = Of(m);
  return (s.stillWindows >= 46 && s.window.now - 235'520'000 < s.window.referenceTime) ||
         s.stillWindows > 116;
}
bool NoFastGpsLongStill(MotionFsm& m, uintptr_t a) { return NoFastGps(m, a) && LongStill(m, a); }
bool RecentSteps(MotionFsm& m, uintptr_t a) {
  // Within the hub's first two minutes now - 120 s would wrap below zero; the age of the steps
  // does not. A window never had steps at time 0.
  const M& s = Of(m);
  const uint64_t steps = s.window.lastStepsTime;
  return steps != 0 && steps <= s.window.now && s.window.now - steps < 120'000'000 &&
         NoFastGps(m, a);
}

// The actions: a few effects on the counters and the output byte, combined.
enum Effect : uint8_t {
  kClearStill = 1u << 0,
  kClearVehicle = 1u << 1,
  kCountVehicle = 1u << 2,
  kOutput1 = 1u << 3,
  kOutput3 = 1u << 4,
};

// One function is generated for each combination of effects, so the table can hold plain function
// pointers.
template <uint8_t kEffects>
uint32_t Act(MotionFsm& machine, uintptr_t) {
  M& m = Of(machine);
  if constexpr ((kEffects & kClearStill) != 0) {
    m.stillWindows = 0;
  }
  if constexpr ((kEffects & kClearVehicle) != 0) {
    m.vehicleWindows = 0;
  }
  if constexpr ((kEffects & kCountVehicle) != 0) {
    ++m.vehicleWindows;
  }
  if constexpr ((kEffects & kOutput1) != 0) {
    m.output = 1;
  }
  if constexpr ((kEffects & kOutput3) != 0) {
    m.output = 3;
  }
  return 0;
}

constexpr FsmAction ClearStill = Act<kClearStill>;
constexpr FsmAction ClearVehicle = Act<kClearVehicle>;
constexpr FsmAction ClearVehicleOut1 = Act<kClearVehicle | kOutput1>;
constexpr FsmAction CountVehicle = Act<kCountVehicle>;
constexpr FsmAction Out1 = Act<kOutput1>;
constexpr FsmAction Out3 = Act<kOutput3>;
constexpr FsmAction ClearStillOut3 = Act<kClearStill | kOutput3>;
constexpr FsmAction ClearStillOut1 = Act<kClearStill | kOutput1>;

constexpr FsmGuard A = FsmAlways;
constexpr FsmAction N = FsmNothing;

// Columns are state, event, next state, guard and action. Where a state and event occur twice, the
// guarded row stands before the unconditional one, and that order must be kept: in state 7, event
// 9 leads to 1 after recent steps and otherwise to 5. State 7 has rows for the two Bluetooth
// events only, so GPS, class and evidence events do not move it.
constexpr sFsmRow kTable[] = {
    {0, 4, 0, A, N},
    {0, 1, 1, A, N},
    {0, 7, 6, A, ClearStill},
    {0, 11, 8, A, ClearStill},
    {0, 12, 9, A, ClearStill},
    {0, 8, 7, A, ClearStillOut3},
    {0, 10, 1, A, N},
    {0, 2, 1, A, N},
    {0, 3, 1, A, N},
    {0, 5, 1, A, N},
    {0, 6, 1, A, N},
    {1, 4, 0, A, N},
    {1, 10, 2, Steps, ClearVehicle},
    {1, 10, 2, A, ClearVehicleOut1},
    {1, 5, 5, DrivingEvidenceHolds, N},
    {1, 2, 2, A, ClearVehicle},
    {1, 3, 3, A, N},
    {1, 6, 4, A, N},
    {1, 7, 6, A, ClearStill},
    {1, 11, 8, A, ClearStill},
    {1, 12, 9, A, ClearStill},
    {1, 8, 7, A, ClearStillOut3},
    {2, 10, 2, Steps, N},
    {2, 10, 2, A, Out1},
    {2, 3, 3, A, N},
    {2, 4, 1, LongVehicle, N},
    {2, 4, 2, A, CountVehicle},
    {2, 1, 1, LongVehicle, N},
    {2, 1, 2, A, CountVehicle},
    {2, 6, 1, A, N},
    {2, 5, 1, A, N},
    {2, 7, 6, A, ClearStill},
    {2, 11, 8, A, ClearStill},
    {2, 12, 9, A, ClearStill},
    {2, 8, 7, A, ClearStillOut3},
    {3, 10, 2, A, ClearVehicleOut1},
    {3, 2, 2, A, ClearVehicle},
    {3, 4, 1, A, N},
    {3, 1, 1, A, N},
    {3, 6, 1, A, N},
    {3, 5, 1, A, N},
    {3, 7, 6, A, ClearStill},
    {3, 11, 8, A, ClearStill},
    {3, 12, 9, A, ClearStill},
    {3, 8, 7, A, ClearStillOut3},
    {4, 4, 1, A, N},
    {4, 1, 1, A, N},
    {4, 2, 1, A, N},
    {4, 3, 1, A, N},
    {4, 5, 1, A, N},
    {4, 7, 6, A, ClearStill},
    {4, 11, 8, A, ClearStill},
    {4, 12, 9, A, ClearStill},
    {4, 8, 7, A, ClearStillOut3},
    {5, 4, 1, LongStill, N},
    {5, 1, 1, Steps, N},
    {5, 8, 7, A, ClearStillOut3},
    {5, 2, 1, A, N},
    {5, 3, 1, A, N},
    {5, 6, 1, Steps, N},
    {5, 6, 5, A, N},
    {5, 7, 6, A, ClearStill},
    {5, 11, 8, A, ClearStill},
    {5, 12, 9, A, ClearStill},
    {5, 10, 1, Steps, N},
    {5, 10, 5, A, Out1},
    {5, 13, 1, A, N},
    {6, 7, 6, NoFastGps, ClearStill},
    {6, 2, 5, NoFastGps, Out1},
    {6, 3, 5, NoFastGps, Out1},
    {6, 6, 5, Steps, Out1},
    {6, 8, 7, A, ClearStillOut3},
    {6, 4, 1, NoFastGpsLongStill, N},
    {6, 10, 5, StepsNoFastGps, Out1},
    {6, 10, 5, NoFastGps, N},
    {6, 13, 5, A, N},
    {8, 11, 8, A, ClearStill},
    {8, 7, 6, A, ClearStill},
    {8, 2, 5, A, Out1},
    {8, 3, 5, A, Out1},
    {8, 6, 8, A, Out1},
    {8, 8, 7, A, ClearStillOut3},
    {8, 4, 1, NoFastGpsLongStill, N},
    {8, 10, 5, StepsNoFastGps, Out1},
    {8, 10, 5, A, N},
    {8, 13, 5, A, N},
    {9, 11, 8, A, ClearStill},
    {9, 7, 6, A, ClearStill},
    {9, 2, 5, A, Out1},
    {9, 3, 5, A, Out1},
    {9, 6, 9, A, Out1},
    {9, 8, 7, A, ClearStillOut3},
    {9, 4, 1, NoFastGpsLongStill, N},
    {9, 10, 5, StepsNoFastGps, Out1},
    {9, 10, 5, A, N},
    {9, 13, 5, A, N},
    {7, 9, 1, RecentSteps, ClearStillOut1},
    {7, 9, 5, A, Out1},
    {7, 8, 7, A, Out3},
};
// Adding or removing a row means changing kRows as well, or the build stops here.
static_assert(sizeof kTable / sizeof kTable[0] == VorpelActivityStateMachine::kRows);

}  // namespace

VorpelActivityStateMachine::VorpelActivityStateMachine(uint8_t id)
    : MotionFsm(kTable, id, nullptr) {
  constexpr uint32_t kStartArgument = (117u << 8) | 20u;
  Post(kStationaryClass, kStartArgument);
}

void VorpelActivityStateMachine::Window(const sWindowRecord& record, bool context,
                                        bool timeoutsAllowed) {
  // Stored before any Post, because the guards read the window from the machine.
  window = record;
  if (context) {
    Post(record.bluetooth != 0 ? kBluetoothWindow : kNoBluetoothWindow);
    // At most one of these three is posted per window, in this priority. The external state comes
    // last and needs time-outs allowed and stale evidence elsewhere: a fix older than 45 s, steps
    // older than 30 s and a GPS speed older than 10 s.
    if (record.fastGpsWithoutSteps != 0) {
      Post(kFastGpsWithoutSteps);
    } else if (record.fastGpsFixNewer != 0) {
      Post(kFastGpsFix);
    } else if (record.externalVehicle != 0 && timeoutsAllowed &&
               static_cast<float>(record.now) - record.gpsFixTime > 45'000'000.0f &&
               record.now - record.lastStepsTime > 30'000'000 &&
               record.lastGpsTime < record.now - 10'000'000) {
      Post(kExternalVehicle);
    }
  }
  // Applies to both instances and comes after the context events, so one window can enter state 6
  // and fall back to 5. With arm and stowed 0.1 each and semi 0.2, -0.2 / 24 is about -0.0083,
  // which posts.
  if ((arm + stowed - 2 * semi) / 24 < -0.008f) {
    Post(kLowDrivingEvidence);
  }
}

// Counts consecutive windows: any decision other than 2 starts again from 0, as do the table's
// ClearStill actions.
void VorpelActivityStateMachine::CountStill() {
  stillWindows = window.decision == 2 ? stillWindows + 1 : 0;
}

// States 5 to 9 share one vehicle code, and VehicleSubKind tells some of them apart. State 0 takes
// the default.
uint32_t VorpelActivityStateMachine::PublishedClass() const {
  switch (currentState) {
    case 1:
      return 0x4;
    case 2:
      return 0x10;
    case 3:
      return 0x40;
    case 4:
      return 0x80;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
      return 0x1000;
    default:
      return 0x2;
  }
}

// States 8 and 9 report the same sub-kind as 5, so the record does not show which of the three
// holds.
uint8_t VorpelActivityStateMachine::VehicleSubKind() const {
  switch (currentState) {
    case 7:
      return 4;
    case 6:
      return 2;
    case 5:
    case 8:
    case 9:
      return 1;
    default:
      return 0;
  }
}

}  // namespace lumo::motion::activity
