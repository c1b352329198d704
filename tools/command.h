// vantry-tool commands register themselves here: one file per command, each with a
// `static const vantry::tool::Command kCommand{...}` at namespace scope.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vantry::tool {

using Args = std::vector<std::string>;

// A command that ends early and cleanly on SIGINT, SIGTERM or SIGHUP, asking stopRequested().
struct StopsOnSignal {};

struct Command {
  // run() gets the arguments after the command's name and returns the exit code. What it
  // prints on standard output is checked once it returns: a result that did not get there
  // is told, and a run that returned 0 exits 74.
  Command(std::string name, std::string usage, std::function<int(const Args&)> run);
  Command(std::string name, std::string usage, std::function<int(const Args&)> run, StopsOnSignal);
};

struct Registered {
  std::string name;
  std::string usage;
  std::function<int(const Args&)> run;
  bool stopsOnSignal = false;
};

std::vector<Registered>& registry();

// True once SIGINT, SIGTERM or SIGHUP came to a command that stops on them. Caught from the first
// moment of main(), so that none ends such a command without its word. Any thread.
bool stopRequested();

}  // namespace vantry::tool
