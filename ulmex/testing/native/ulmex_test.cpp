/*
 * Runs test bodies in a forked child process, on a simulated machine whose interrupt controller is
 * modelled here. RunOnKernel goes through RunAsBootContext, which forks and builds the board, and
 * then BootKernel makes the caller a thread; the child's exit status carries the verdict back to
 * the parent. Input signals and firmware calls both change the controller's lines, and the
 * controller folds them into one output to the machine. The board must exist before Machine,
 * InterruptLine or RunAsInterrupt is used.
 */
#include "ulmex/testing/ulmex_test.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "ulmex/kernel/config.h"
#include "ulmex/kernel/port.h"

namespace ulmex::testing {
namespace {

constexpr size_t kStackSize = 0x400;  // only for the record: a fiber brings its own
constexpr uint32_t kTestLine = 0x60000;

/// An interrupt controller without registers, whose lines spring up as they are named.
class Controller : public ULX_device {
 public:
  struct Line {
    sim::Signal input;
    bool raised_by_software = false;
    bool enabled = false;
    ULX_interrupt_handler handler = nullptr;
    void* argument = nullptr;

    // A disabled line keeps its request, so it becomes pending as soon as it is enabled.
    bool IsPending() const { return enabled && (input.IsRaised() || raised_by_software); }
  };

  explicit Controller(sim::Signal& output) : ULX_device{&kMethods.common}, output_(output) {}

  Line& operator[](uint32_t number) {
    // The map never moves its nodes, so a reference to a line, and the signal inside it, stay
    // valid while other lines are added. The input is hooked up only once, when the line is new.
    const auto [place, is_new] = lines_.try_emplace(number);
    if (is_new) {
      place->second.input.OnChange([this](bool) { Update(); });
    }
    return place->second;
  }

 private:
  static Controller& Of(ULX_device* device) { return *static_cast<Controller*>(device); }

  auto FirstPending() {
    return std::ranges::find_if(lines_, [](const auto& entry) { return entry.second.IsPending(); });
  }

  void Update() { output_.Set(FirstPending() != lines_.end()); }

  // Serves the lowest pending number first and searches afresh after each handler, since a handler
  // can change any line. With 3 and 7 pending, 3 runs, then 7; if the handler of 7 raises 3, then
  // 3 runs again. An input that stays raised is served until something lowers or disables it.
  void Dispatch() {
    for (auto entry = FirstPending(); entry != lines_.end(); entry = FirstPending()) {
      Line& line = entry->second;
      current_ = entry->first;
      // Cleared before the handler runs, so that a raise from within the handler counts as a new
      // request.
      line.raised_by_software = false;
      if (line.handler != nullptr) {
        line.handler(line.argument);
      } else {
        // Nobody is there to lower the input, and the loop would find this line pending for ever.
        line.enabled = false;
      }
    }
    current_ = ULX_INTERRUPT_NONE;
    Update();
  }

  /// Follows a change that the firmware has made.
  void Deliver() {
    // The output must show the change before the pending interrupts are taken.
    Update();
    arch::native::TakePendingIrqs();
  }

  static const ULX_icu_methods kMethods;

  sim::Signal& output_;
  std::map<uint32_t, Line> lines_;
  uint32_t current_ = ULX_INTERRUPT_NONE;
};

const ULX_icu_methods Controller::kMethods{
    .dispatch = +[](ULX_device* device, bool) { Of(device).Dispatch(); },
    .current = +[](ULX_device* device) { return Of(device).current_; },
    .enable =
        +[](ULX_device* device, uint32_t line, bool on) {
          // The caller gets the former state, so it can put it back later.
          const bool was_enabled = std::exchange(Of(device)[line].enabled, on);
          Of(device).Deliver();
          return was_enabled;
        },
    .raise =
        +[](ULX_device* device, uint32_t line) {
          Of(device)[line].raised_by_software = true;
          Of(device).Deliver();
          return ULX_ST_OK;
        },
    .attach =
        +[](ULX_device* device, uint32_t line, ULX_interrupt_handler handler, void* argument) {
          Of(device)[line].handler = handler;
          Of(device)[line].argument = argument;
          return ULX_ST_OK;
        },
    .configure = +[](ULX_device*, uint32_t, uint32_t) { return ULX_ST_OK; },
    .is_current = +[](ULX_device* device, uint32_t line) { return Of(device).current_ == line; },
};

struct Board {
  sim::NativeMachine machine;
  Controller controller{machine.irq};
};

Board* board = nullptr;  // never destroyed: threads outlive every test

void StartBoard() {
  if (board != nullptr) {
    return;
  }
  board = new Board;
  ulx_interrupt_controller = &board->controller;
  // InterruptLine reaches through the board pointer, so this has to follow its assignment. A
  // deferring line of 0 selects the expiry line instead.
  board->machine.physical_timer.line.Connect(
      InterruptLine(kUlmexConfig.timer_deferring_line ?: kUlmexConfig.timer_expiry_line));
  ulx_native_bootstrap();
  ULX_dev_control(&armv8_timebase, ULX_DEV_INIT);
  ULX_dev_control(&armv8_decrementer, ULX_DEV_INIT);
}

}  // namespace

void BootKernel() {
  StartBoard();
  if (!ulx_scheduler_is_running()) {
    ULX_thread_create("main", nullptr, nullptr, nullptr, 0, kMainPriority);
  }
}

void RunAsBootContext(const std::function<void()>& body) {
  // Text still in the stdio buffers would be copied into the child and printed twice.
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    try {
      StartBoard();
      body();
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
    }
    fflush(nullptr);
    // Leaves without running exit handlers or static destructors, which also skips the stdio
    // flush, hence the explicit one before it. The exit code is 1 if any expectation failed,
    // otherwise 0.
    _exit(::testing::Test::HasFailure());
  }
  // Stays at -1, and so fails the test, if waitpid has no child to report. A nonzero exit code or
  // a death by signal also gives a nonzero status.
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_EQ(status, 0) << "the kernel's process has failed: see above";
}

void RunOnKernel(const std::function<void()>& body) {
  RunAsBootContext([&] {
    BootKernel();
    body();
  });
}

sim::NativeMachine& Machine() { return board->machine; }

sim::Signal& InterruptLine(uint32_t line) { return board->controller[line].input; }

// The handler receives only the address of `action`, not a copy, so the line has to be served
// while the caller's function object is still alive.
void RunAsInterrupt(const std::function<void()>& action) {
  ULX_interrupt_attach(
      kTestLine, [](void* function) { (*static_cast<std::function<void()>*>(function))(); },
      const_cast<std::function<void()>*>(&action));
  ULX_interrupt_enable(kTestLine);
  ULX_interrupt_raise(kTestLine);
}

ULX_thread* Spawn(unsigned priority, std::function<void()> body, const char* name) {
  using Body = std::function<void()>;
  // The body is moved to the heap because the thread may run after this function has returned. The
  // thread takes ownership and deletes it when the body returns.
  return ULX_thread_create(
      name, [](void* argument) { (*std::unique_ptr<Body>(static_cast<Body*>(argument)))(); },
      new Body(std::move(body)), nullptr, kStackSize, priority);
}

}  // namespace ulmex::testing
