#include <sysexits.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <streambuf>

#include "command.h"
#include "localization/localization.h"
#include "localization/qt/language_settings.h"
#include "localization/user_message.h"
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

// Standard output as the command writes it, passed on unchanged; a result of one short line
// is kept, so that it can be named when standard output does not take it, and so is the
// reason of the first write that failed (standard error's own writes flush standard output
// first, and the reason would be gone by the end).
class KeptResult : public std::streambuf {
 public:
  explicit KeptResult(std::streambuf* out) : out_(out) {}

  // The error number of the first write or flush that failed; 0 for none.
  int error() const { return error_; }

  // The one line written, without its end; empty when there was more or none.
  std::string line() const {
    std::string text = kept_;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (overflowed_ || text.find('\n') != std::string::npos) return {};
    return text;
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    keep(&ch, 1);
    const int_type put = out_->sputc(ch);
    passed(!traits_type::eq_int_type(put, traits_type::eof()));
    return put;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    keep(s, n);
    const std::streamsize put = out_->sputn(s, n);
    passed(put == n);
    return put;
  }
  int sync() override { return passed(out_->pubsync() == 0) ? 0 : -1; }

 private:
  static constexpr std::size_t kLongest = 4096;
  bool passed(bool ok) {
    if (!ok && !error_) error_ = errno;
    return ok;
  }
  void keep(const char* s, std::streamsize n) {
    if (overflowed_) return;
    if (kept_.size() + std::size_t(n) > kLongest) {
      overflowed_ = true;
      kept_.clear();
      return;
    }
    kept_.append(s, std::size_t(n));
  }

  std::streambuf* out_;
  std::string kept_;
  bool overflowed_ = false;
  int error_ = 0;
};

// Runs the command, then makes sure that what it printed reached standard output: a result
// lost there (a full disk, a closed pipe) is told on standard error and is a failure (74, as
// sysexits.h says of an I/O error). A command that failed already keeps its own status.
int runChecked(const Registered& command, const Args& args) {
  std::streambuf* const out = std::cout.rdbuf();
  KeptResult kept(out);
  std::cout.rdbuf(&kept);
  const int status = command.run(args);
  std::cout.flush();
  const bool failed = !std::cout;
  std::cout.rdbuf(out);
  // What was printed past std::cout (printf) is flushed too.
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int errnum = kept.error() ? kept.error() : flushed ? 0 : errno;
  if (!failed && flushed && !std::ferror(stdout)) return status;
  const std::string line = kept.line();
  const std::string sentence = line.empty() ? vantry::L("无法把结果写到标准输出。")
                                            : vantry::L("无法把结果 {0} 写到标准输出。", line);
  std::cerr << vantry::systemFailure(sentence, errnum,
                                     vantry::L("请确认标准输出通向可以写入的文件或程序。"), {})
            << std::endl;
  return status != 0 ? status : EX_IOERR;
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
    if (c.name == name)
      return vantry::Studio::exitStatus(runChecked(c, Args(argv + 2, argv + argc)));
  }
  std::cerr << "vantry-tool: unknown command \"" << name << "\"\n";
  return 64;
}
