/*
 * Turns SIGTERM, SIGINT and SIGHUP into a Qt signal: the handler writes a byte into one end of a
 * nonblocking socket pair, a notifier on the other end wakes the event loop, and readPipe drains
 * it and emits terminateRequested. Only the first watcher installs handlers, and its destructor
 * restores the defaults.
 */
#include "app/signal_watcher.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

namespace vantry {

namespace {

int gPipe[2] = {-1, -1};

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int) {
  const char byte = 1;
  // Only async-signal-safe calls here; a full pipe already holds a pending wake-up.
  [[maybe_unused]] const auto written = ::write(gPipe[0], &byte, 1);
}

}  // namespace

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent) {
  // Later watchers keep notifier_ null, so their destructors do nothing.
  if (gPipe[0] >= 0) return;  // one watcher per process
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gPipe) != 0) return;
  ::fcntl(gPipe[0], F_SETFL, O_NONBLOCK);
  ::fcntl(gPipe[1], F_SETFL, O_NONBLOCK);
  notifier_ = new QSocketNotifier(gPipe[1], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &SignalWatcher::readPipe);
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int number : kSignals)
    ::sigaction(number, &action, nullptr);
}

SignalWatcher::~SignalWatcher() {
  if (!notifier_) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (const int number : kSignals)
    ::sigaction(number, &action, nullptr);
  ::close(gPipe[0]);
  ::close(gPipe[1]);
  gPipe[0] = gPipe[1] = -1;
}

void SignalWatcher::readPipe() {
  char buffer[16];
  // Draining every byte folds several signals into one emission, and the nonblocking end stops the
  // loop once it is empty.
  while (::read(gPipe[1], buffer, sizeof buffer) > 0) {
  }
  emit terminateRequested();
}

}  // namespace vantry
