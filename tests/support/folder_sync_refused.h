// A program run on a file system whose folders cannot be synced (folder_sync_refused.cpp,
// preloaded): its environment, set in the child before the program starts.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace vantry::test {

struct RefusedFolderSyncs {
  std::string error = "EINVAL";  // or "EIO"
  std::string log;               // where each refusal is counted, a line each

  // The variables to run the program with.
  std::vector<std::pair<std::string, std::string>> environment() const {
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The sanitizer's runtime would insist on coming first among the libraries.
    return {{"LD_PRELOAD", VANTRY_FOLDER_SYNC_REFUSED},
            {"VANTRY_FOLDER_SYNC_ERROR", error},
            {"VANTRY_FOLDER_SYNC_LOG", log},
            {"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                                 "verify_asan_link_order=0"}};
  }

  // In the child, before exec.
  void apply() const {
    for (const auto& [name, value] : environment())
      setenv(name.c_str(), value.c_str(), 1);
  }

  // How many folder syncs were refused.
  int refused() const {
    std::ifstream in(log);
    int lines = 0;
    for (std::string line; std::getline(in, line);)
      ++lines;
    return lines;
  }
};

}  // namespace vantry::test
