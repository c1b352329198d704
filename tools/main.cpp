#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "command.h"
#include "localization/localization.h"
#include "localization/qt/language_settings.h"
#include "platform/memory_release.h"
#include "studio/studio.h"

namespace vantry::tool {

std::vector<Registered>& registry() {
  static std::vector<Registered> commands;
  return commands;
}

Command::Command(std::string name, std::string usage, std::function<int(const Args&)> run) {
  registry().push_back({std::move(name), std::move(usage), std::move(run)});
}

Command::Command(std::string name, std::string usage, std::function<int(const Args&)> run,
                 StopsOnSignal) {
  registry().push_back({std::move(name), std::move(usage), std::move(run), true});
}

namespace {

std::atomic<bool> gStopRequested{false};

void onStopSignal(int) {
  gStopRequested.store(true);
}

// For the command named `name`, when it stops on SIGINT and SIGTERM. A hang-up (the terminal
// that started it closed) is taken as a SIGTERM: a recording stops whole, not by default.
void catchStopSignals(const char* name) {
  for (const auto& c : registry()) {
    if (!c.stopsOnSignal || std::strcmp(c.name.c_str(), name) != 0) continue;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    return;
  }
}

}  // namespace

bool stopRequested() {
  return gStopRequested.load();
}

}  // namespace vantry::tool

int main(int argc, char** argv) {
  using namespace vantry::tool;
  // Before any thread exists: a write to a socket or pipe whose reader is gone (a lost
  // display server, a closed output) is then an error the code handles, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  if (argc >= 2) catchStopSignals(argv[1]);
  vantry::platform::configureAllocator();
  auto& commands = registry();
  std::sort(commands.begin(), commands.end(),
            [](const Registered& a, const Registered& b) { return a.name < b.name; });
  if (argc < 2) {
    std::cerr << "usage: vantry-tool COMMAND [ARGS...]\n";
    for (const auto& c : commands)
      std::cerr << "  vantry-tool " << c.usage << "\n";
    return 64;
  }
  // Messages follow the stored interface language; --language options override it.
  vantry::setCurrentLanguage(vantry::AppLanguage::load());
  const std::string name = argv[1];
  for (const auto& c : commands) {
    if (c.name == name) return vantry::Studio::exitStatus(c.run(Args(argv + 2, argv + argc)));
  }
  std::cerr << "vantry-tool: unknown command \"" << name << "\"\n";
  return 64;
}
