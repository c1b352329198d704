// A real program run under strace so that chosen system calls fail as a sick disk makes them
// fail: the nth call (or every call from the nth on) of the given kinds, counted only among
// those on one file when a path is given. Counting is strace's own, so which call fails does
// not depend on timing, only on the order the program makes its calls in.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace vantry::test {

struct FailingCalls {
  std::vector<std::string> calls;  // "read", "pread64", "openat", "fsync", "renameat2", ...
  std::string path;                // only calls on this file count (strace -P); empty: all
  int nth = 1;                     // the first call that fails, from 1; 0: none, only counted
  bool onward = false;             // every matching call from the nth on fails too
  std::string error = "EIO";
  // Put in the log as well, never failed: a call of these is not counted with `calls`.
  std::vector<std::string> alsoLogged = {};

  std::string joined() const {
    std::string list;
    for (const std::string& call : calls)
      list += (list.empty() ? "" : ",") + call;
    return list;
  }

  std::string logged() const {
    std::string list = joined();
    for (const std::string& call : alsoLogged)
      list += "," + call;
    return list;
  }

  // The words to put before a program's own to run it so; `log`, when given, gets every
  // matching call the program made (counted or failed).
  std::vector<std::string> prefix(const std::string& log = "/dev/null") const {
    // The leak check at exit traces the program itself, which a traced program cannot.
    std::vector<std::string> words = {
        "strace", "-f", "-qq", "--seccomp-bpf",    "-E", "ASAN_OPTIONS=detect_leaks=0",
        "-o",     log,  "-e",  "trace=" + logged()};
    return withFilters(words);
  }

  // The words that attach strace so to the running process `pid`, every thread of it, from
  // then on: it says "attached" on its standard error once calls count. The log shows the
  // file of each descriptor. The process must run without the leak check, which would trace
  // it at exit.
  std::vector<std::string> attaching(int pid, const std::string& log) const {
    std::vector<std::string> words = {
        "strace", "-f", "-y", "-p", std::to_string(pid), "-o", log, "-e", "trace=" + logged()};
    return withFilters(words);
  }

 private:
  std::vector<std::string> withFilters(std::vector<std::string> words) const {
    if (!path.empty()) words.insert(words.end(), {"-P", path});
    if (nth > 0)
      words.insert(words.end(), {"-e", "inject=" + joined() + ":error=" + error +
                                           ":when=" + std::to_string(nth) + (onward ? "+" : "")});
    return words;
  }
};

// The calls a log written through FailingCalls::prefix() holds, a line each, in the order
// they were counted (strace's notes on signals and exits are no calls). A call that failed
// there says "(INJECTED)".
inline std::vector<std::string> callLines(const std::string& log) {
  std::ifstream in(log);
  std::vector<std::string> calls;
  for (std::string line; std::getline(in, line);)
    if (line.find("+++") == std::string::npos && line.find("---") == std::string::npos &&
        line.find('(') != std::string::npos && line.find("resumed>") == std::string::npos)
      calls.push_back(line);
  return calls;
}

// How many calls a log written through FailingCalls::prefix() holds.
inline int callsIn(const std::string& log) {
  return int(callLines(log).size());
}

}  // namespace vantry::test
