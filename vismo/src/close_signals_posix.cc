// Close signals on POSIX systems; see close_signals.h. The handler only
// stores the signal's number in a flag (or, for a second signal, writes a
// fixed message and ends the process): nothing else is safe inside it.
#include <unistd.h>

#include <array>
#include <csignal>

#include "close_signals.h"

namespace {

constexpr std::array<int, 3> close_signals{SIGTERM, SIGINT, SIGHUP};

volatile std::sig_atomic_t caught = 0;         // the signal not yet taken, 0 when none
volatile std::sig_atomic_t seen = 0;           // 1 once any close signal came
volatile std::sig_atomic_t second_status = 3;  // the exit status after a second signal
std::array<struct sigaction, close_signals.size()> previous{};
int users = 0;  // the CloseRequests alive; the first catches, the last releases

extern "C" void on_close_signal(int number) {
  if (seen != 0) {
    constexpr char message[] = "vismo: a second signal to close; ending at once\n";
    (void)!write(STDERR_FILENO, message, sizeof message - 1);
    _exit(second_status);
  }
  seen = 1;
  caught = number;
}

}  // namespace

namespace vismo {

void catch_close_signals(int status) {
  if (users++ > 0) return;
  caught = 0;
  seen = 0;
  second_status = status;
  struct sigaction action {};
  action.sa_handler = on_close_signal;
  sigemptyset(&action.sa_mask);
  // Calls interrupted by the signal go on: the runtime takes the flag at
  // its next call, not at the interruption.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < close_signals.size(); ++i) sigaction(close_signals[i], &action, &previous[i]);
}

const char* take_close_signal() {
  const int number = caught;
  if (number == 0) return nullptr;
  caught = 0;
  switch (number) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

void release_close_signals() {
  if (users == 0 || --users > 0) return;
  for (std::size_t i = 0; i < close_signals.size(); ++i) sigaction(close_signals[i], &previous[i], nullptr);
}

}  // namespace vismo
