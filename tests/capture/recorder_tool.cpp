// vantry-tool record, run as users run it: the folder path on success, the translated error
// and exit 1 on failure, exit 3 with what was kept for a recording cut short (SIGTERM, a
// lost X server, a full disk), and PNG frames in preview mode.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stop_token>
#include <thread>

#include "capture/pointer_journal.h"
#include "capture/recording_recovery.h"
#include "localization/user_message.h"
#include "model/document_json.h"
#include "movie_boxes.h"
#include "platform/ffmpeg/movie_fragments.h"
#include "platform/screen_source.h"
#include "recorder_support.h"
#include "support/failing_calls.h"
#include "support/folder_sync_refused.h"
#include "support/fragmented_movie.h"

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "support/disk_filler.h"
#include "support/noise_painter.h"
#include "support/x_relay.h"

namespace vantry {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs vantry-tool with a private Xvfb as its display and private data and config folders.
class RecordTool : public ::testing::Test {
 protected:
  test::RecorderTempDir home;
  test::PrivateXvfbServer xvfb{640, 480};
  std::string display = xvfb.display;
  std::string command = "record";
  // Runs in the child before the tool starts.
  std::function<void()> inChild;
  // Words put before the tool's own, to run it under another program (FailingCalls).
  std::vector<std::string> wrapper;
  // Where the recordings go (XDG_DATA_HOME); empty: home's "data".
  fs::path dataHome;
  int runs = 0;

  void SetUp() override { ASSERT_FALSE(display.empty()); }

  // A run of the tool that was started and not yet waited for.
  struct Started {
    pid_t pid = -1;
    fs::path out, err;
  };

  // Starts the tool; `afterStart` runs in the parent with the child's pid (and may run the
  // tool again meanwhile).
  ToolRun run(std::vector<std::string> args, std::function<void(pid_t)> afterStart = {}) {
    const Started started = start(std::move(args));
    if (afterStart) afterStart(started.pid);
    return finish(started);
  }

  // Starts the tool without waiting for it, so that several run at once.
  Started start(std::vector<std::string> args) {
    const std::string n = std::to_string(runs++);
    const fs::path out = home.path / ("out" + n + ".txt");
    const fs::path err = home.path / ("err" + n + ".txt");
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
      setenv("DISPLAY", display.c_str(), 1);
      setenv("XDG_DATA_HOME", (dataHome.empty() ? home.path / "data" : dataHome).c_str(), 1);
      setenv("XDG_CONFIG_HOME", (home.path / "config").c_str(), 1);
      freopen(out.c_str(), "w", stdout);
      freopen(err.c_str(), "w", stderr);
      if (inChild) inChild();
      std::vector<char*> argv;
      for (auto& w : wrapper)
        argv.push_back(w.data());
      argv.insert(argv.end(), {const_cast<char*>(VANTRY_TOOL_PATH), command.data()});
      for (auto& a : args)
        argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    return {child, out, err};
  }

  ToolRun finish(const Started& started) {
    int status = 0;
    waitpid(started.pid, &status, 0);
    ToolRun r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = test::readText(started.out);
    r.err = test::readText(started.err);
    return r;
  }

  // The folder of a recording made with `args` and killed (SIGKILL) once its journal holds a
  // second and each movie named holds the fragments asked for; none when it never began.
  // `recording` runs once the journal holds that second.
  std::optional<fs::path> killedRecording(std::vector<std::string> args,
                                          const std::vector<std::pair<std::string, size_t>>& movies,
                                          const std::function<void()>& recording = {});
};

std::string firstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

// Whether the process has ended (a zombie waiting for us, or gone).
bool hasEnded(pid_t pid) {
  const std::string stat = test::readText("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
}

// The journal of the one recording under `home`, once it holds `seconds` of samples.
std::optional<fs::path> waitForJournal(const fs::path& home, double seconds, double timeout = 30) {
  const fs::path recordings = home / "data" / "Pexilar" / "Recordings";
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  while (std::chrono::steady_clock::now() < end) {
    std::error_code ec;
    for (fs::directory_iterator it(recordings, ec), e; !ec && it != e; it.increment(ec)) {
      const fs::path journal = it->path() / kPointerJournalName;
      const auto contents = readPointerJournal(journal.string(), nullptr);
      if (contents && !contents->samples.empty() && contents->samples.back().time >= seconds)
        return journal;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// How many fragments the movie `file` holds whole: their data is the last of them written.
size_t fragmentsIn(const fs::path& file) {
  return test::topBoxes(test::readFile(file), "mdat").size();
}

std::optional<fs::path> RecordTool::killedRecording(
    std::vector<std::string> args, const std::vector<std::pair<std::string, size_t>>& movies,
    const std::function<void()>& recording) {
  std::optional<fs::path> journal;
  args.insert(args.begin(), {"--seconds", "60"});
  run(args, [&](pid_t pid) {
    journal = waitForJournal(home.path, 1.0);
    if (recording) recording();
    for (const auto& [name, fragments] : movies)
      for (int i = 0; journal && i < 3000 && fragmentsIn(journal->parent_path() / name) < fragments;
           ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(pid, SIGKILL);
  });
  if (!journal) return std::nullopt;
  return journal->parent_path();
}

// Tears `movie` halfway into the data of its last whole fragment, as a kill while it was
// written leaves it, and gives the bytes it holds then.
std::string tearInsideTheLastData(const fs::path& movie) {
  std::string bytes = test::readFile(movie);
  const auto data = test::topBoxes(bytes, "mdat");
  if (data.empty()) return bytes;
  const test::BoxAt& last = data.back();
  bytes.resize(last.at + last.header + (last.size - last.header) / 2);
  test::damageInPlace(movie, bytes);
  return bytes;
}

TEST_F(RecordTool, PrintsTheRecordingFolderOrStopsCleanlyOnSigtermOrAHangUp) {
  const ToolRun timed = run({"--seconds", "1"});
  ASSERT_EQ(timed.exitCode, 0) << timed.err;
  const fs::path folder = firstLine(timed.out);
  EXPECT_EQ(folder.parent_path(), home.path / "data" / "Pexilar" / "Recordings");
  const Clip clip = decodeClipFile((folder / "project.json").string());
  EXPECT_NEAR(clip.duration, 1.0, 0.3);
  EXPECT_EQ(clip.width, 640);

  // Asked for a minute, stopped after about a second by SIGTERM: still a whole recording. A
  // hang-up (the terminal that started it closed) stops it the same way; it used to end the
  // tool at once and leave the recording to recovery.
  for (const int number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(number));
    const auto begin = std::chrono::steady_clock::now();
    // (Once it records: a busy machine may take longer than that to start the tool.)
    const ToolRun stopped = run({"--seconds", "60"}, [&](pid_t pid) {
      waitForJournal(home.path, 1.0);
      kill(pid, number);
    });
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(), 20);
    // Cut short by the signal: its own status, and how much was kept where.
    ASSERT_EQ(stopped.exitCode, 3) << stopped.err;
    const fs::path second = firstLine(stopped.out);
    EXPECT_EQ(firstLine(stopped.err).rfind("Kept 00:0", 0), 0u) << stopped.err;
    EXPECT_NE(stopped.err.find(" of the recording in " + second.string() + "."), std::string::npos);
    EXPECT_NE(second, folder);
    EXPECT_TRUE(fs::exists(second / "project.json"));
    EXPECT_TRUE(fs::exists(second / "capture-timing.json"));
    EXPECT_FALSE(fs::exists(second / kPointerJournalName));
    const auto movie = test::readMovie(second / "screen.mp4");
    EXPECT_NEAR(movie.end, decodeClipFile((second / "project.json").string()).duration, 1e-3);
  }
}

// Standard output that takes nothing (a full disk): the folder it could not print is named on
// standard error, and a whole recording exits 74, not 0 as it did with the folder never
// printed. A recording cut short keeps its own status; either is kept whole.
TEST_F(RecordTool, AFolderThatCannotBePrintedIsNamedOnStandardError) {
  inChild = [] { std::freopen("/dev/full", "w", stdout); };
  const fs::path recordings = home.path / "data" / "Pexilar" / "Recordings";
  // The one recording folder there that is not `before`.
  const auto made = [&](const fs::path& before) {
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(recordings))
      if (entry.path() != before) folders.push_back(entry.path());
    return folders.size() == 1 ? folders[0] : fs::path();
  };
  const auto notPrinted = [](const fs::path& folder) {
    return "Could not write the result " + folder.string() +
           " to standard output. The disk is full. Make sure standard output goes to a file or "
           "program that can take it.\n";
  };
  const ToolRun whole = run({"--seconds", "1"});
  EXPECT_EQ(whole.exitCode, 74) << whole.err;
  const fs::path first = made({});
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(whole.err, notPrinted(first));
  EXPECT_NEAR(decodeClipFile((first / "project.json").string()).duration, 1.0, 0.3);

  const ToolRun cut = run({"--seconds", "60"}, [&](pid_t pid) {
    waitForJournal(home.path, 1.0);
    kill(pid, SIGTERM);
  });
  EXPECT_EQ(cut.exitCode, 3) << cut.err;
  const fs::path second = made(first);
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(firstLine(cut.err).rfind("Kept 00:0", 0), 0u) << cut.err;
  EXPECT_TRUE(cut.err.ends_with(notPrinted(second))) << cut.err;
  EXPECT_TRUE(fs::exists(second / "project.json"));
}

// A broken pipe (what a write to a lost display's socket raises) is no end of a recording.
TEST_F(RecordTool, ABrokenPipeLeavesTheRecordingWhole) {
  const ToolRun r = run({"--seconds", "3"}, [&](pid_t pid) {
    waitForJournal(home.path, 0.5);
    kill(pid, SIGPIPE);
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const fs::path folder = firstLine(r.out);
  EXPECT_NEAR(decodeClipFile((folder / "project.json").string()).duration, 3.0, 0.5);
}

// SIGTERM from the first moment on: the tool is held reading its settings (a pipe in the
// settings file's place) when the signal comes, long before a recording could begin.
TEST_F(RecordTool, ASigtermBeforeTheRecordingBeginsIsToldAndLeavesNoFolder) {
  const fs::path settings = home.path / "config" / "Vantry" / "Vantry.conf";
  fs::create_directories(settings.parent_path());
  ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0);
  const ToolRun r = run({"--seconds", "5"}, [&](pid_t pid) {
    // Opens only once the tool reads it.
    int fd = -1;
    for (int i = 0; i < 6000 && fd < 0 && !hasEnded(pid); ++i) {
      fd = open(settings.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGTERM);
    if (fd >= 0) close(fd);
  });
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(firstLine(r.err),
            "The recording was stopped before anything was captured, so nothing was kept. Start "
            "the recording again.");
  std::error_code ec;
  EXPECT_TRUE(fs::is_empty(home.path / "data" / "Pexilar" / "Recordings", ec) || ec);
}

// Another process moves the recording's folder (mv on the same file system) while it
// records: the stop says where the files went, and recovery makes the whole recording of them.
TEST_F(RecordTool, AFolderMovedWhileRecordingIsFoundWhereItWent) {
  const fs::path moved = home.path / "elsewhere";
  fs::path folder;
  const ToolRun r = run({"--seconds", "3"}, [&](pid_t) {
    const auto journal = waitForJournal(home.path, 1.0);
    if (!journal) return;
    folder = journal->parent_path();
    fs::rename(folder, moved);
  });
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(firstLine(r.err),
            "The recording folder " + folder.string() + " was moved to " + moved.string() +
                " during the recording. The recording's files are kept there: "
                "move the folder back to " +
                folder.string() + ", then reopen Vantry to recover the recording.");
  command = "recover";
  const ToolRun recovered = run({moved.string()});
  ASSERT_EQ(recovered.exitCode, 0) << recovered.err;
  EXPECT_NEAR(decodeClipFile((moved / "project.json").string()).duration, 3.0, 0.5);
}

TEST_F(RecordTool, FailuresPrintTheTranslatedErrorAndExitOne) {
  const ToolRun gone = run({"--display", "4242", "--seconds", "1"});
  EXPECT_EQ(gone.exitCode, 1);
  EXPECT_EQ(firstLine(gone.err), "The selected display was disconnected. Select another display.");
  EXPECT_TRUE(gone.out.empty());

  const ToolRun closed = run({"--window", "0x7fffff", "--seconds", "1"});
  EXPECT_EQ(closed.exitCode, 1);
  EXPECT_EQ(firstLine(closed.err), "The selected window has closed. Select another window.");

  // No X server at all (a pure Wayland session looks like this): said plainly.
  const std::string real = display;
  display = ":65000";
  const ToolRun noServer = run({"--seconds", "1"});
  display = real;
  EXPECT_EQ(noServer.exitCode, 1);
  EXPECT_EQ(firstLine(noServer.err).rfind("Could not connect to the X11 display server.", 0), 0u)
      << noServer.err;

  EXPECT_EQ(run({"--seconds"}).exitCode, 64);
  EXPECT_EQ(run({"--display", "1", "--window", "2", "--seconds", "1"}).exitCode, 64);
}

// A window 1000 x 32767, held by a client of its own (the server takes it along when it
// dies). The client's pid and the window; the pid is -1 when it could not be made.
std::pair<pid_t, unsigned long> tallWindow(const std::string& display) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, 0};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy) _exit(1);
    const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 200, 200, 0, 0, 0);
    XStoreName(dpy, w, "tall");
    XMapRaised(dpy, w);
    XResizeWindow(dpy, w, 1000, 32767);
    XSync(dpy, False);
    const unsigned long id = w;
    if (write(fds[1], &id, sizeof id) != sizeof id) _exit(1);
    for (;;)
      pause();
  }
  close(fds[1]);
  unsigned long id = 0;
  const bool made = pid > 0 && read(fds[0], &id, sizeof id) == sizeof id;
  close(fds[0]);
  if (!made && pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return {made ? pid : -1, id};
}

// The display server dies while the recording starts (its compositing runs out of memory
// over a window 32767 pixels tall): a failed start like any other, said in words, with no
// folder left behind and no crash.
TEST_F(RecordTool, AServerLostWhileTheRecordingStartsFailsTheStart) {
  test::XvfbProcess starved(1280, 720, {}, std::size_t(128) << 20);
  ASSERT_FALSE(starved.display().empty()) << starved.failure();
  display = starved.display();
  const auto [client, window] = tallWindow(display);
  ASSERT_GT(client, 0);
  const ToolRun r = run({"--window", std::to_string(window), "--seconds", "2"});
  kill(client, SIGKILL);
  waitpid(client, nullptr, 0);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "The connection to the X11 display server was lost. Make sure your desktop session "
            "is still running, then try again.\n");
  EXPECT_TRUE(r.out.empty());
  std::error_code ec;
  EXPECT_TRUE(fs::is_empty(home.path / "data" / "Pexilar" / "Recordings", ec));
}

// How a start that lost its display may end: failed, said in one sentence, exit 1, nothing
// left in the recordings; or, the start done, as a recording with its document. Never a
// crash, a silent exit or a folder without a document. Lines Xlib writes itself (it makes up
// the answers a lost server never gave, and says so) are the library's.
void expectAStartThatLostItsDisplay(const ToolRun& r, const fs::path& recordings) {
  std::vector<std::string> ours;
  std::istringstream lines(r.err);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Xlib: ", 0) != 0) ours.push_back(line);
  }
  std::vector<fs::path> folders;
  std::error_code ec;
  for (fs::directory_iterator it(recordings, ec), e; !ec && it != e; it.increment(ec))
    folders.push_back(it->path());
  if (r.exitCode == 1) {
    ASSERT_EQ(ours.size(), 1u) << r.err;
    EXPECT_TRUE(ours[0] ==
                    "The connection to the X11 display server was lost. Make sure your desktop "
                    "session is still running, then try again." ||
                ours[0] ==
                    "The recording was stopped before anything was captured, so nothing was "
                    "kept. Start the recording again.")
        << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_TRUE(folders.empty()) << folders.front();
  } else {
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 3) << r.exitCode << ": " << r.err;
    ASSERT_EQ(folders.size(), 1u) << r.err;
    EXPECT_EQ(firstLine(r.out), folders[0].string());
    EXPECT_TRUE(fs::exists(folders[0] / "project.json")) << r.err;
  }
}

// The display is cut off after the server's first answer to the tool, then after its
// second, and so on through the whole start and stop, whichever of its connections the
// answer was for: at every step the start fails in words and leaves nothing, or has done.
TEST_F(RecordTool, ADisplayCutOffAtEveryStepOfTheStartFailsItInWords) {
  const fs::path recordings = home.path / "data" / "Pexilar" / "Recordings";
  const std::string server = display;
  // What the X libraries were making for a lost server they drop: not this test's matter.
  inChild = [] { setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0", 1); };
  long answers = 0;
  {
    test::XRelay counting(server);
    display = counting.display();
    run({"--seconds", "0"});
    answers = counting.answers();
  }
  ASSERT_GT(answers, 30);
  fs::remove_all(recordings);
  // The first: no display to be reached at all, said as such.
  {
    test::XRelay relay(server, 0);
    display = relay.display();
    const ToolRun r = run({"--seconds", "0"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(firstLine(r.err).rfind("Could not connect to the X11 display server.", 0), 0u)
        << r.err;
  }
  for (long n = 1; n <= answers; ++n) {
    SCOPED_TRACE("cut after " + std::to_string(n) + " of " + std::to_string(answers) + " answers");
    test::XRelay relay(server, n);
    display = relay.display();
    expectAStartThatLostItsDisplay(run({"--seconds", "0"}), recordings);
    fs::remove_all(recordings);
  }
}

// A real server killed at moments through the start (after the recording's folder, its first
// step, has appeared): the same.
TEST_F(RecordTool, AServerKilledWhileTheRecordingStartsFailsItInWords) {
  const fs::path recordings = home.path / "data" / "Pexilar" / "Recordings";
  inChild = [] { setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0", 1); };
  for (const int ms : {0, 5, 10, 20, 35, 50, 75, 100, 150, 250}) {
    SCOPED_TRACE("killed " + std::to_string(ms) + " ms after the folder appeared");
    test::XvfbProcess server(640, 480);
    ASSERT_FALSE(server.display().empty()) << server.failure();
    display = server.display();
    const ToolRun r = run({"--seconds", "2"}, [&](pid_t pid) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      std::error_code ec;
      while (std::chrono::steady_clock::now() < end && !hasEnded(pid) &&
             (!fs::exists(recordings, ec) || fs::is_empty(recordings, ec)))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      kill(server.pid(), SIGKILL);
    });
    expectAStartThatLostItsDisplay(r, recordings);
    fs::remove_all(recordings);
  }
}

TEST_F(RecordTool, PreviewWritesPngFrames) {
  const fs::path out = home.path / "preview";
  // The pointer keeps moving until the tool has ended: a still screen is handed on only once.
  const ToolRun r = run({"--preview-seconds", "1", "--preview-out", out.string()}, [&](pid_t pid) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; std::chrono::steady_clock::now() < end && !hasEnded(pid); ++i) {
      XTestFakeMotionEvent(dpy, -1, 200 + i % 500, 300, 0);  // a new place every time
      XSync(dpy, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    XCloseDisplay(dpy);
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  int pngs = 0;
  for (const auto& entry : fs::directory_iterator(out)) {
    if (entry.path().extension() != ".png") continue;
    ++pngs;
    const std::string bytes = test::readText(entry.path());
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
  }
  // A picture for each place of the pointer, at most fifteen a second: more than the first.
  EXPECT_GE(pngs, 2);
}

// kill -9 in the middle of a recording, then `recover`: the project opens with the movie as
// far as it was readable, the pointer track up to there, and the click. A FIFO planted as
// the lock file of earlier versions misleads nothing, and the folder may be named through a
// symbolic link on the command line.
TEST_F(RecordTool, AKilledRecordingIsRecoveredWithItsTrackAndClicks) {
  std::optional<fs::path> journal;
  double killedAt = 0;
  double startClock = 0;
  std::optional<double> movieAtKill;  // where the movie on disk read to when killed
  std::vector<PointerSample> journalled;
  const ToolRun killed = run({"--seconds", "60"}, [&](pid_t pid) {
    journal = waitForJournal(home.path, 0.5);
    if (journal) {
      startClock = readPointerJournal(journal->string(), nullptr)->header.startClock;
      // One click at (100, 100) through the X server's test extension.
      if (Display* dpy = XOpenDisplay(display.c_str())) {
        XTestFakeMotionEvent(dpy, -1, 100, 100, 0);
        XTestFakeButtonEvent(dpy, 1, True, 0);
        XSync(dpy, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        XTestFakeButtonEvent(dpy, 1, False, 0);
        XCloseDisplay(dpy);
      }
      // On a busy machine the encoder lags the clock by seconds: killed once the journal
      // holds the click and the movie on disk reads past it.
      const std::string movie = (journal->parent_path() / "screen.mp4").string();
      auto clickOnDisk = [&] {
        const auto contents = readPointerJournal(journal->string(), nullptr);
        if (!contents) return false;
        const auto& samples = contents->samples;
        const auto click = std::find_if(samples.begin(), samples.end(),
                                        [](const PointerSample& s) { return s.clicked; });
        return click != samples.end() &&
               movieEnd(movie, AVMEDIA_TYPE_VIDEO).value_or(0) > click->time;
      };
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!clickOnDisk() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // Stopped before it is measured: what is on disk then is what the kill leaves.
      kill(pid, SIGSTOP);
      waitpid(pid, nullptr, WUNTRACED);
      movieAtKill = movieEnd(movie, AVMEDIA_TYPE_VIDEO);
      if (const auto contents = readPointerJournal(journal->string(), nullptr))
        journalled = contents->samples;
    }
    killedAt = platform::hostTime();
    kill(pid, SIGKILL);
  });
  ASSERT_TRUE(journal) << killed.err;
  const fs::path folder = journal->parent_path();
  EXPECT_FALSE(fs::exists(folder / "project.json"));
  fs::remove(folder / ".recording.lock");
  ASSERT_EQ(mkfifo((folder / ".recording.lock").c_str(), 0600), 0);

  command = "recover";
  // Something that is no folder is named as such.
  const fs::path file = folder / "screen.mp4";
  const ToolRun notAFolder = run({file.string()});
  EXPECT_EQ(notAFolder.exitCode, 1);
  EXPECT_EQ(notAFolder.err, "The path given is not a folder: " + file.string() +
                                ". Name the folder of a recording, or the folder that holds the "
                                "recordings.\n");
  const fs::path link = home.path / "that-recording";
  fs::create_directory_symlink(folder, link);
  const ToolRun recovered = run({link.string()});
  ASSERT_EQ(recovered.exitCode, 0) << recovered.err;
  EXPECT_EQ(firstLine(recovered.out), folder.string());
  EXPECT_FALSE(fs::exists(folder / kPointerJournalName));
  const Clip clip = decodeClipFile((folder / "project.json").string());
  const auto movie = test::readMovie(folder / "screen.mp4");
  EXPECT_NEAR(clip.duration, movie.end, 1e-3);
  // Everything that read before the kill, and nothing recorded after it.
  ASSERT_TRUE(movieAtKill);
  EXPECT_GE(clip.duration, *movieAtKill - 1e-3);
  EXPECT_LE(clip.duration, killedAt - startClock);
  // The track: every journalled sample up to the movie's end.
  const auto kept =
      std::count_if(journalled.begin(), journalled.end(),
                    [&clip](const PointerSample& s) { return s.time <= clip.duration; });
  EXPECT_EQ(std::ptrdiff_t(clip.samples.size()), kept);
  ASSERT_FALSE(clip.samples.empty());
  int clicks = 0;
  for (const auto& s : clip.samples.get()) {
    if (!s.clicked) continue;
    ++clicks;
    EXPECT_NEAR(s.x, 100.0 / 640, 1e-3);
    EXPECT_NEAR(s.y, 100.0 / 480, 1e-3);
  }
  EXPECT_EQ(clicks, 1);

  // Once recovered, a second run has nothing to do.
  const ToolRun again = run({folder.string()});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(again.err, "Nothing to recover in " + folder.string() +
                           ": it holds no interrupted recording, or one still being made.\n");
}

// A killed recording damaged where no cut leaves damage: no single box decides how long it
// was, and only a document that opens is written. The journal's header claiming a frame a
// billion pixels wide: no document, and journal and reserve stay. The second fragment's
// start (its tfdt) pushed 2^40 ticks ahead: the project is as long as the frames the folder
// can hold, and opens.
TEST_F(RecordTool, RecoveryWritesOnlyADocumentThatOpensAndBelievesNoSingleBox) {
  std::optional<fs::path> journal;
  double killedAt = 0;
  double startClock = 0;
  auto fragments = [](const fs::path& movie) {
    int count = 0;
    for (const auto& box : test::boxesIn(test::readFile(movie), 0, fs::file_size(movie)))
      count += box.type == "moof";
    return count;
  };
  const ToolRun killed = run({"--seconds", "60"}, [&](pid_t pid) {
    journal = waitForJournal(home.path, 0.5);
    if (journal) {
      startClock = readPointerJournal(journal->string(), nullptr)->header.startClock;
      const fs::path movie = journal->parent_path() / "screen.mp4";
      for (int i = 0; i < 3000 && fragments(movie) < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    killedAt = platform::hostTime();
    kill(pid, SIGKILL);
  });
  ASSERT_TRUE(journal) << killed.err;
  const fs::path folder = journal->parent_path();
  const fs::path movie = folder / "screen.mp4";
  ASSERT_GE(fragments(movie), 3);

  const std::string header = test::readFile(*journal);
  const size_t width = header.find("\"width\":640");
  ASSERT_NE(width, std::string::npos);
  std::string wide = header;
  wide.replace(width, 11, "\"width\":1e9");
  test::damageInPlace(*journal, wide);
  command = "recover";
  const ToolRun refused = run({folder.string()});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "Could not rebuild a project that opens from the recording in " +
                             folder.string() +
                             ". Its frame size is out of range. The recording's files are all "
                             "kept as they are.\n");
  EXPECT_FALSE(fs::exists(folder / "project.json"));
  EXPECT_TRUE(test::readFile(*journal) == wide) << "the journal changed";
  EXPECT_TRUE(fs::exists(folder / kDocumentReserveName));
  test::damageInPlace(*journal, header);

  std::string bytes = test::readFile(movie);
  const std::vector<test::BoxAt> moofs = test::topBoxes(bytes, "moof");
  ASSERT_GE(moofs.size(), 2u);
  ASSERT_TRUE(test::pushDecodeTimeAhead(bytes, moofs[1], uint64_t(1) << 40))
      << "a 64-bit decode time";
  test::damageInPlace(movie, bytes);

  const ToolRun recovered = run({folder.string()});
  ASSERT_EQ(recovered.exitCode, 0) << recovered.err;
  const Clip clip = decodeClipFile((folder / "project.json").string());
  EXPECT_GT(clip.duration, 0.9);
  EXPECT_LE(clip.duration, killedAt - startClock);
  EXPECT_FALSE(fs::exists(folder / kPointerJournalName));
}

// The system calls `names` answer with `action` in this process from now on (seccomp): an
// error number, or the process killed then and there. For a child about to run the tool.
class FailingCalls {
 public:
  FailingCalls(std::vector<int> calls, uint32_t action) {
#if defined(__x86_64__)
    constexpr uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr uint32_t arch = AUDIT_ARCH_AARCH64;
#else
    constexpr uint32_t arch = 0;
#endif
    program_ = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (const int call : calls) {
      program_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(call), 0, 1));
      program_.push_back(BPF_STMT(BPF_RET | BPF_K, action));
    }
    program_.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  }
  // In the child: no allocation.
  void apply() const {
    const struct rlimit noCore { 0, 0 };
    ::setrlimit(RLIMIT_CORE, &noCore);
    const sock_fprog prog{uint16_t(program_.size()), const_cast<sock_filter*>(program_.data())};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
      _exit(126);
  }

 private:
  std::vector<sock_filter> program_;
};

// A copy of the recording folder `from`, its files' times kept.
void copyFolder(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(from)) {
    if (!entry.is_regular_file()) continue;
    const fs::path copy = to / entry.path().filename();
    fs::copy_file(entry.path(), copy);
    fs::last_write_time(copy, fs::last_write_time(entry.path()));
  }
}

// The project recovery made in `folder` as it reads in any folder: without its id, its
// movies named by their file alone.
std::string projectIn(const fs::path& folder) {
  Clip clip = decodeClipFile((folder / "project.json").string());
  clip.id = {};
  for (auto* path : {&clip.screenPath, &clip.cameraPath, &clip.audioPath})
    if (*path) *path = "/" + fs::path(**path).filename().string();
  return encodeClip(clip);
}

// A recording killed at its third fragment, then damaged as a real one was: the decode time
// of one fragment pushed a minute ahead, and the last torn. It was made an hour ago (its
// journal's start and its files' times), so that a movie written at recovery would let the
// folder claim an hour. A recovery failed, or killed, at each step of writing its project:
// the repair of the movie, the space held for the document, the document's write and its
// rename, the journal's removal. A failure is said, and keeps the journal. The next one
// makes exactly the project, and the movie, that one recovery makes when nothing fails.
TEST_F(RecordTool, ARecoveryFailedOrKilledAtAnyStepLeavesTheNextToMakeTheSameProject) {
  std::optional<fs::path> journal;
  auto moofs = [](const std::string& bytes) { return test::topBoxes(bytes, "moof"); };
  run({"--seconds", "60"}, [&](pid_t pid) {
    journal = waitForJournal(home.path, 0.5);
    if (journal) {
      const fs::path movie = journal->parent_path() / "screen.mp4";
      for (int i = 0; i < 3000 && moofs(test::readFile(movie)).size() < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
  });
  ASSERT_TRUE(journal);
  const fs::path recorded = journal->parent_path();
  const fs::path movie = recorded / "screen.mp4";
  std::string bytes = test::readFile(movie);
  const auto fragments = moofs(bytes);
  ASSERT_GE(fragments.size(), 4u);
  const uint64_t ticks = test::firstTrackTimescale(bytes);
  ASSERT_GT(ticks, 0u);
  ASSERT_TRUE(test::pushDecodeTimeAhead(bytes, fragments[fragments.size() - 2], 60 * ticks))
      << "a 64-bit decode time";
  bytes.resize(fragments.back().at + 97);
  test::damageInPlace(movie, bytes);
  std::string track = test::readFile(*journal);
  const size_t key = track.find("\"startTime\":");
  ASSERT_NE(key, std::string::npos);
  const size_t value = key + 12;
  char earlier[64];
  std::snprintf(earlier, sizeof earlier, "%.17g", std::stod(track.substr(value)) - 3600);
  track.replace(value, track.find_first_of(",}", value) - value, earlier);
  test::damageInPlace(*journal, track);
  for (const fs::path& file : {*journal, movie}) {
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec -= 3600;
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  }
  ASSERT_TRUE(fs::exists(recorded / kDocumentReserveName));

  command = "recover";
  const fs::path cases = home.path / "cases";
  copyFolder(recorded, cases / "clean");
  const ToolRun clean = run({(cases / "clean").string()});
  ASSERT_EQ(clean.exitCode, 0) << clean.err;
  const Clip cleanClip = decodeClipFile((cases / "clean" / "project.json").string());
  EXPECT_LT(cleanClip.duration, 30.0) << "the fragment a minute ahead was believed";
  const std::string cleanMovie = test::readFile(cases / "clean" / "screen.mp4");
  EXPECT_LT(cleanMovie.size(), bytes.size()) << "the torn tail was not repaired";

  struct Step {
    std::string name;
    std::vector<int> calls;
    bool writesDocument;  // a failure there leaves no document
    std::string failed;   // what the failure says first, and of which file
    std::string file;
  };
  const std::string left =
      " The project is written and opens; the next start of Vantry, or the next recovery, tries "
      "this again.";
  const std::vector<Step> steps = {
      {"repair",
       {SYS_ftruncate, SYS_pwrite64, SYS_fdatasync},
       false,
       "Could not repair the torn end of the movie ",
       "screen.mp4"},
      {"reserve and journal",
       {SYS_unlinkat},
       false,
       "Could not remove the file ",
       kDocumentReserveName},
      {"write", {SYS_fsync}, true, "Could not write the file ", "project.json"},
#ifdef SYS_renameat
      {"rename", {SYS_renameat, SYS_renameat2}, true, "Could not write the file ", "project.json"},
#else
      {"rename", {SYS_renameat2}, true, "Could not write the file ", "project.json"},
#endif
  };
  int n = 0;
  for (const Step& step : steps) {
    for (const bool killed : {false, true}) {
      SCOPED_TRACE(step.name + (killed ? ", killed" : ", failed"));
      const fs::path folder = cases / std::to_string(n++);
      copyFolder(recorded, folder);
      const FailingCalls calls(step.calls,
                               killed ? SECCOMP_RET_KILL_PROCESS : SECCOMP_RET_ERRNO | ENOSPC);
      inChild = [&calls] { calls.apply(); };
      const ToolRun first = run({folder.string()});
      inChild = {};
      if (killed) {
        EXPECT_EQ(first.exitCode, -1) << first.err;
      } else {
        // Said, with what was left for the next: the journal with it.
        EXPECT_EQ(first.exitCode, 1);
        EXPECT_EQ(first.err.rfind(step.failed + (folder / step.file).string() +
                                      ". The disk is full." + (step.writesDocument ? "" : left),
                                  0),
                  0u)
            << first.err;
        EXPECT_TRUE(fs::exists(folder / kPointerJournalName));
      }
      if (step.writesDocument) {
        // Nothing changed: the movie as it was, journal and space held for the document kept.
        EXPECT_FALSE(fs::exists(folder / "project.json"));
        EXPECT_TRUE(test::readFile(folder / "screen.mp4") == bytes) << "the movie was written";
        EXPECT_TRUE(fs::exists(folder / kPointerJournalName));
        if (!killed) EXPECT_TRUE(fs::exists(folder / kDocumentReserveName));
      }

      const ToolRun second = run({folder.string()});
      EXPECT_EQ(second.exitCode, 0) << second.err;
      EXPECT_EQ(decodeClipFile((folder / "project.json").string()).duration, cleanClip.duration);
      EXPECT_TRUE(projectIn(folder) == projectIn(cases / "clean")) << "another project than one "
                                                                      "recovery makes";
      EXPECT_TRUE(test::readFile(folder / "screen.mp4") == cleanMovie)
          << "the movie differs from one recovered once";
      for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "screen.mp4" || name == "project.json") << name << " is left";
      }
    }
  }
}

// A killed recording with the camera and the microphone, whose camera movie (which holds
// the sound too) has a second name, as a backup made with hard links gives it, and is torn
// inside its last fragment. Recovery reads it: the project has the camera and the sound,
// and the movie is not written, here or in the backup. A camera movie that cannot be read
// is said by name, and nothing is written or removed.
TEST_F(RecordTool, ACameraMovieWithASecondNameIsReadButNeverWritten) {
  inChild = [] { setenv("VANTRY_SYNTHETIC_CAMERA", "1", 1); };
  const auto recorded = killedRecording({"--camera", "--mic"}, {{"camera.mov", 3}});
  inChild = {};
  ASSERT_TRUE(recorded);
  const fs::path folder = *recorded;
  const fs::path camera = folder / "camera.mov";
  ASSERT_TRUE(movieHolds(camera.string(), AVMEDIA_TYPE_AUDIO));
  // Torn a little way into a fragment after the first.
  std::string bytes = test::readFile(camera);
  std::vector<uint64_t> fragments;
  for (const auto& box : test::boxesIn(bytes, 0, bytes.size()))
    if (box.type == "moof") fragments.push_back(box.at);
  ASSERT_GE(fragments.size(), 3u);
  bytes.resize(fragments.back() + 97);
  test::damageInPlace(camera, bytes);
  ASSERT_TRUE(fragmentLayout(camera.string()).cut());

  command = "recover";
  // A link in its place.
  const fs::path away = home.path / "camera-away.mov";
  fs::rename(camera, away);
  fs::create_symlink(away, camera);
  const ToolRun refused = run({folder.string()});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "Could not read the file " + camera.string() +
                             ". It is not a file of the recording's own. The recording's files "
                             "are all kept as they are. To recover the recording without it, "
                             "move it out of the folder, then recover again.\n");
  EXPECT_FALSE(fs::exists(folder / "project.json"));
  EXPECT_TRUE(fs::exists(folder / kPointerJournalName));
  fs::remove(camera);
  fs::rename(away, camera);

  const fs::path backup = home.path / "backup";
  fs::create_directory(backup);
  fs::create_hard_link(camera, backup / "camera.mov");
  const ToolRun recovered = run({folder.string()});
  ASSERT_EQ(recovered.exitCode, 0) << recovered.err;
  EXPECT_EQ(recovered.err, "");
  const Clip clip = decodeClipFile((folder / "project.json").string());
  EXPECT_EQ(clip.cameraPath, camera.string());
  EXPECT_EQ(clip.audioPath, camera.string());
  EXPECT_TRUE(clip.cameraOffset && clip.audioOffset);
  EXPECT_FALSE(fs::exists(folder / kPointerJournalName));
  EXPECT_EQ(fs::hard_link_count(camera), 2u);
  EXPECT_TRUE(test::readFile(backup / "camera.mov") == bytes) << "the linked movie was written";
}

// A killed recording with the camera and the microphone, both movies torn inside their last
// fragment, recovered while one read or one open of a movie fails (EIO): each read of the
// screen movie and of the camera movie (which holds the sound) in turn, as a clean recovery
// makes them, and each open of either, FFmpeg's own through /proc/self/fd/N and the repair's
// among them. Either the recovery made the clean project and movies, or it named the file it
// could not read or repair, exited 1 and kept the journal, and one that failed before the
// project wrote none and changed no file. The next recovery makes the clean project and
// movies.
TEST_F(RecordTool, AMovieReadOrOpenThatFailsInARecoveryIsToldAndTheNextMakesTheSameProject) {
  inChild = [] { setenv("VANTRY_SYNTHETIC_CAMERA", "1", 1); };
  // A screen that changes for its first second: its movie is read in more reads than those
  // that open it, and not many more.
  std::optional<test::NoisePainter> noise(std::in_place, display);
  const auto recorded = killedRecording(
      {"--camera", "--mic"}, {{"screen.mp4", 2}, {"camera.mov", 2}}, [&] { noise.reset(); });
  inChild = {};
  ASSERT_TRUE(recorded);
  const std::vector<std::string> movies = {"screen.mp4", "camera.mov"};
  std::vector<std::string> torn;
  for (const std::string& movie : movies) {
    torn.push_back(tearInsideTheLastData(*recorded / movie));
    ASSERT_TRUE(fragmentLayout((*recorded / movie).string()).cut()) << movie;
  }

  command = "recover";
  const fs::path cases = home.path / "cases";
  copyFolder(*recorded, cases / "clean");
  const ToolRun clean = run({(cases / "clean").string()});
  ASSERT_EQ(clean.exitCode, 0) << clean.err;
  const std::string cleanProject = projectIn(cases / "clean");
  const Clip cleanClip = decodeClipFile((cases / "clean" / "project.json").string());
  ASSERT_TRUE(cleanClip.cameraPath && cleanClip.audioPath) << "no camera or sound to lose";
  std::vector<std::string> repaired;
  for (size_t i = 0; i < movies.size(); ++i) {
    repaired.push_back(test::readFile(cases / "clean" / movies[i]));
    ASSERT_LT(repaired[i].size(), torn[i].size()) << movies[i] << " was not repaired";
  }
  auto expectClean = [&](const fs::path& folder) {
    EXPECT_EQ(projectIn(folder), cleanProject);
    for (size_t i = 0; i < movies.size(); ++i)
      EXPECT_TRUE(test::readFile(folder / movies[i]) == repaired[i]) << movies[i] << " differs";
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "project.json" || std::count(movies.begin(), movies.end(), name))
          << name << " is left";
    }
  };

  // The calls a clean recovery makes, counted in a copy of its own.
  int counts = 0;
  auto callsOf = [&](test::FailingCalls calls) {
    const fs::path folder = cases / ("counted" + std::to_string(counts++));
    copyFolder(*recorded, folder);
    if (!calls.path.empty()) calls.path = (folder / calls.path).string();
    calls.nth = 0;
    wrapper = calls.prefix(folder.string() + ".log");
    const ToolRun r = run({folder.string()});
    wrapper = {};
    EXPECT_EQ(r.exitCode, 0) << r.err;
    expectClean(folder);
    return test::callLines(folder.string() + ".log");
  };
  struct Case {
    std::string movie;  // whose call fails
    test::FailingCalls calls;
  };
  std::vector<Case> failing;
  for (const std::string& movie : movies) {
    const test::FailingCalls reads{{"read", "pread64"}, movie};
    const size_t n = callsOf(reads).size();
    EXPECT_GT(n, 5u) << movie;
    for (size_t k = 1; k <= n; ++k)
      failing.push_back({movie, reads}), failing.back().calls.nth = int(k);
  }
  // Opens are counted among all of the process's: FFmpeg's own names no movie.
  const std::vector<std::string> opens = callsOf(test::FailingCalls{{"openat"}, {}});
  std::string opened;
  size_t movieOpens = 0;
  for (size_t k = 1; k <= opens.size(); ++k) {
    for (const std::string& movie : movies)
      if (opens[k - 1].find('"' + movie + '"') != std::string::npos) opened = movie;
    if (opens[k - 1].find('"' + opened + '"') == std::string::npos &&
        opens[k - 1].find("\"/proc/self/fd/") == std::string::npos)
      continue;
    failing.push_back({opened, test::FailingCalls{{"openat"}, {}}});
    failing.back().calls.nth = int(k);
    ++movieOpens;
  }
  EXPECT_GE(movieOpens, 6u);  // read by us, by FFmpeg, and for the repair: each movie

  // A few at a time, each in a folder of its own.
  constexpr size_t kAtOnce = 4;
  for (size_t from = 0; from < failing.size(); from += kAtOnce) {
    const size_t to = std::min(failing.size(), from + kAtOnce);
    auto folderOf = [&cases](size_t i) { return cases / std::to_string(i); };
    std::vector<Started> first;
    for (size_t i = from; i < to; ++i) {
      copyFolder(*recorded, folderOf(i));
      test::FailingCalls calls = failing[i].calls;
      if (!calls.path.empty()) calls.path = (folderOf(i) / calls.path).string();
      wrapper = calls.prefix(folderOf(i).string() + ".log");
      first.push_back(start({folderOf(i).string()}));
    }
    wrapper = {};
    std::vector<std::pair<size_t, Started>> again;
    for (size_t i = from; i < to; ++i) {
      const Case& c = failing[i];
      SCOPED_TRACE(c.movie + ": " + c.calls.joined() + " " + std::to_string(c.calls.nth));
      const fs::path folder = folderOf(i);
      const ToolRun r = finish(first[i - from]);
      // The call that failed is the one meant.
      std::string injected;
      for (const std::string& call : test::callLines(folder.string() + ".log"))
        if (call.find("(INJECTED)") != std::string::npos) injected = call;
      EXPECT_TRUE(c.calls.calls[0] != "openat" ||
                  injected.find('"' + c.movie + '"') != std::string::npos ||
                  injected.find("\"/proc/self/fd/") != std::string::npos)
          << "failed: " << injected;
      if (r.exitCode == 0) {
        EXPECT_EQ(r.err, "");
        expectClean(folder);
        continue;
      }
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_NE(r.err.find((folder / c.movie).string()), std::string::npos) << r.err;
      EXPECT_TRUE(fs::exists(folder / kPointerJournalName));
      if (fs::exists(folder / "project.json")) {
        EXPECT_EQ(projectIn(folder), cleanProject);
        EXPECT_NE(r.err.find("The project is written and opens; the next start of Vantry, or "
                             "the next recovery, tries this again."),
                  std::string::npos)
            << r.err;
      } else {
        for (size_t m = 0; m < movies.size(); ++m)
          EXPECT_TRUE(test::readFile(folder / movies[m]) == torn[m]) << movies[m] << " written";
      }
      again.emplace_back(i, start({folder.string()}));
    }
    for (const auto& [i, started] : again) {
      SCOPED_TRACE("again after " + failing[i].movie + ": " + failing[i].calls.joined() + " " +
                   std::to_string(failing[i].calls.nth));
      const ToolRun r = finish(started);
      EXPECT_EQ(r.exitCode, 0) << r.err;
      expectClean(folderOf(i));
    }
  }
}

// A recovery whose last step, the journal's removal, fails (the journal is a mount point:
// EBUSY) after its project was written: `recover` says which file and that the next start
// tries again, and exits 1; the app's notice at its start says the recovery is not finished,
// not that the recording was recovered. Once the journal can go, the next start finishes it.
TEST_F(RecordTool, ARecoveryLeftUnfinishedIsToldAndTheNextStartFinishesIt) {
  const auto folder = killedRecording({}, {{"screen.mp4", 2}});
  ASSERT_TRUE(folder);
  const fs::path journal = *folder / kPointerJournalName;
  const fs::path held = home.path / "journal";
  fs::copy_file(journal, held);
  if (::mount(held.c_str(), journal.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "needs to mount a file over the journal";
  command = "recover";
  const ToolRun r = run({folder->string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Could not remove the file " + journal.string() +
                       ". The project is written and opens; the next start of Vantry, or the "
                       "next recovery, tries this again.\nDevice or resource busy\n");
  const Clip clip = decodeClipFile((*folder / "project.json").string());
  EXPECT_NEAR(clip.duration, test::readMovie(*folder / "screen.mp4").end, 1e-3);

  const fs::path recordings = folder->parent_path();
  const RecoveryReport unfinished = recoverRecordings(recordings.string());
  ASSERT_EQ(unfinished.unfinished.size(), 1u);
  EXPECT_TRUE(unfinished.recovered.empty() && unfinished.failed.empty());
  EXPECT_EQ(recoveryNotice(unfinished),
            "Recovery not finished: the interrupted recording was rebuilt into a project that "
            "opens, and Vantry tries the rest again at its next start. The recording is in " +
                shownPath(folder->string()) + ".");
  ASSERT_EQ(::umount2(journal.c_str(), MNT_DETACH), 0);
  const RecoveryReport finished = recoverRecordings(recordings.string());
  EXPECT_EQ(recoveryNotice(finished), "Recovered interrupted recordings: 1.");
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_EQ(decodeClipFile((*folder / "project.json").string()).id, clip.id);
}

// A file system that cannot sync a folder (VirtualBox shared folders, 9p) answers EINVAL:
// there each file's own sync is all there is, so a recording ends there as anywhere else,
// and so does the recovery of one killed and torn there. Both used to be told as a failing
// disk at every try, the journal kept for ever. Any other answer (EIO) is still told.
TEST_F(RecordTool, AFileSystemThatCannotSyncFoldersRecordsAndRecoversAsAnyOther) {
  const auto killed = killedRecording({}, {{"screen.mp4", 2}});
  ASSERT_TRUE(killed);
  tearInsideTheLastData(*killed / "screen.mp4");
  const std::string notConfirmed = " is written, but the disk did not confirm that it is stored";
  for (const std::string error : {"EINVAL", "EIO"}) {
    SCOPED_TRACE(error);
    const test::RefusedFolderSyncs syncs{error, (home.path / (error + ".log")).string()};
    const bool told = error != "EINVAL";
    inChild = [&syncs] {
      setenv("VANTRY_SYNTHETIC_CAMERA", "1", 1);
      syncs.apply();
    };
    command = "record";
    dataHome = home.path / error;
    const ToolRun recorded = run({"--seconds", "2", "--camera", "--mic"});
    const fs::path folder = firstLine(recorded.out);
    ASSERT_FALSE(folder.empty()) << recorded.err;
    const Clip clip = decodeClipFile((folder / "project.json").string());
    EXPECT_TRUE(clip.cameraPath && clip.audioPath);
    if (told) {
      EXPECT_EQ(recorded.exitCode, 3);
      EXPECT_NE(recorded.err.find(notConfirmed), std::string::npos) << recorded.err;
    } else {
      EXPECT_EQ(recorded.exitCode, 0);
      EXPECT_EQ(recorded.err, "");
    }
    EXPECT_EQ(fs::exists(folder / kPointerJournalName), told);

    command = "recover";
    const fs::path torn = home.path / ("torn-" + error);
    copyFolder(*killed, torn);
    const ToolRun recovered = run({torn.string()});
    EXPECT_GT(syncs.refused(), 1) << "no folder sync was refused";
    inChild = {};
    EXPECT_TRUE(fs::exists(torn / "project.json"));
    if (told) {
      EXPECT_EQ(recovered.exitCode, 1);
      EXPECT_EQ(firstLine(recovered.err), "The file " + (torn / "project.json").string() +
                                              notConfirmed +
                                              ": a power loss may take it. A read or write "
                                              "failed; the disk or device may be faulty. The "
                                              "project is written and opens; the next start of "
                                              "Vantry, or the next recovery, tries this again.");
    } else {
      EXPECT_EQ(recovered.exitCode, 0);
      EXPECT_EQ(recovered.err, "");
    }
    EXPECT_EQ(fs::exists(torn / kPointerJournalName), told);
  }
  dataHome.clear();
}

// EINVAL from a movie's own sync is no file system without syncs (only a folder's is): the
// recovery says that the movie is not confirmed on disk, exits 1 and keeps the journal; the
// next recovery finishes it.
TEST_F(RecordTool, AMovieWhoseOwnSyncFailsIsToldInRecoveryWhateverItAnswers) {
  const auto killed = killedRecording({}, {{"screen.mp4", 2}});
  ASSERT_TRUE(killed);
  command = "recover";
  const fs::path movie = *killed / "screen.mp4";
  const fs::path log = home.path / "fsync.log";
  wrapper = test::FailingCalls{{"fsync"}, movie.string(), 1, true, "EINVAL"}.prefix(log.string());
  const ToolRun refused = run({killed->string()});
  wrapper = {};
  bool injected = false;
  for (const std::string& call : test::callLines(log.string()))
    injected = injected || call.find("(INJECTED)") != std::string::npos;
  ASSERT_TRUE(injected) << "the movie was not synced";
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(firstLine(refused.err)
                .rfind("The file " + movie.string() +
                           " is written, but the disk did not confirm that it "
                           "is stored: a power loss may take it.",
                       0),
            0u)
      << refused.err;
  EXPECT_TRUE(fs::exists(*killed / "project.json"));
  EXPECT_TRUE(fs::exists(*killed / kPointerJournalName));

  const ToolRun finished = run({killed->string()});
  EXPECT_EQ(finished.exitCode, 0) << finished.err;
  EXPECT_FALSE(fs::exists(*killed / kPointerJournalName));
}

// A killed recording with the camera and the microphone, both movies torn, whose folder was
// backed up with `cp -al`: every file in it has a second name. Recovery reads them all and
// makes the project one recovery of a plain copy makes, the project covering the whole frames
// of the movies it leaves torn; it writes none of the files and removes only the folder's own
// names of the journal and of the space held for the document. The backup keeps every byte
// and time.
TEST_F(RecordTool, AFolderBackedUpWithHardLinksIsRecoveredWithoutWritingTheBackup) {
  inChild = [] { setenv("VANTRY_SYNTHETIC_CAMERA", "1", 1); };
  const auto recorded =
      killedRecording({"--camera", "--mic"}, {{"screen.mp4", 2}, {"camera.mov", 2}});
  inChild = {};
  ASSERT_TRUE(recorded);
  for (const char* movie : {"screen.mp4", "camera.mov"})
    tearInsideTheLastData(*recorded / movie);
  command = "recover";
  const fs::path copy = home.path / "copy";
  copyFolder(*recorded, copy);
  const ToolRun plain = run({copy.string()});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;

  const fs::path backup = home.path / "backup";
  ASSERT_EQ(std::system(("cp -al '" + recorded->string() + "' '" + backup.string() + "'").c_str()),
            0);
  std::map<std::string, test::Written> before;
  for (const auto& entry : fs::directory_iterator(backup))
    before[entry.path().filename().string()] = test::written(entry.path());
  ASSERT_TRUE(before.count(kPointerJournalName) && before.count("camera.mov"));

  const ToolRun recovered = run({recorded->string()});
  ASSERT_EQ(recovered.exitCode, 0) << recovered.err;
  EXPECT_EQ(recovered.err, "");
  EXPECT_EQ(projectIn(*recorded), projectIn(copy));
  const Clip clip = decodeClipFile((*recorded / "project.json").string());
  EXPECT_TRUE(clip.cameraPath && clip.audioPath);
  EXPECT_NEAR(clip.duration, test::readMovie(copy / "screen.mp4").end, 1e-3);
  for (const auto& [name, was] : before) {
    EXPECT_TRUE(test::written(backup / name) == was) << name << " of the backup changed";
    if (name == kPointerJournalName || name == kDocumentReserveName)
      EXPECT_FALSE(fs::exists(*recorded / name)) << name;
    else
      EXPECT_TRUE(test::written(*recorded / name) == was) << name << " was written";
  }
  EXPECT_FALSE(fs::exists(backup / "project.json"));
}

// Damage where a torn tail would be, which no cut makes: "GARBAGE!" over the header of the
// last fragment of a movie that ends between fragments, and text over the header of the last
// fragment's data in a movie torn inside it. A cut only shortens a file; these are damage,
// so recovery leaves the movie as it is (the last fragment's data stays in it) and the
// project covers what reads of it.
TEST_F(RecordTool, DamageAtTheLastFragmentsHeaderIsNoTornTail) {
  const auto recorded = killedRecording({}, {{"screen.mp4", 3}});
  ASSERT_TRUE(recorded);
  std::string whole = test::readFile(*recorded / "screen.mp4");
  const test::BoxAt lastData = test::topBoxes(whole, "mdat").back();
  whole.resize(lastData.at + lastData.size);  // ends between fragments
  const test::BoxAt lastHeader = test::topBoxes(whole, "moof").back();
  std::string garbage = whole;
  garbage.replace(lastHeader.at, 8, "GARBAGE!");
  std::string text = whole.substr(0, lastData.at + lastData.size / 2);
  text.replace(lastData.at, 8, "textdata");
  command = "recover";
  for (const auto& [name, damaged] : {std::pair{"garbage", garbage}, std::pair{"text", text}}) {
    SCOPED_TRACE(name);
    const fs::path folder = home.path / name;
    copyFolder(*recorded, folder);
    test::damageInPlace(folder / "screen.mp4", damaged);
    const ToolRun r = run({folder.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(test::readFile(folder / "screen.mp4") == damaged) << "the movie was cut";
    const auto movie = test::readMovie(folder / "screen.mp4");
    ASSERT_TRUE(movie.opened) << movie.error;
    EXPECT_NEAR(decodeClipFile((folder / "project.json").string()).duration, movie.end, 1e-3);
  }
}

// `recover` run by a second process while a recording is made: the recording's folder looks
// just like an interrupted one, but its lock says it is not. It is passed over without a
// word: no document written into it, its journal and reserve kept, its movie not cut; and
// the recording goes on and ends whole. The lock is the folder's own: no file name removed
// or planted in it (as the lock file of earlier versions) changes that.
// Whether the stop whose calls (strace -y) are `calls` left each of `files` in `folder` on
// disk: its bytes synced, or those of a synced file renamed over it, and the folder synced
// after its last rename.
bool leftOnDisk(const std::vector<std::string>& calls, const fs::path& folder,
                const std::vector<std::string>& files) {
  std::set<std::string> synced, renamed;
  auto quoted = [](const std::string& line, size_t n) {
    size_t at = 0;
    for (size_t i = 0; i < n; ++i)
      at = line.find('"', line.find('"', at) + 1) + 1;
    const size_t open = line.find('"', at);
    return line.substr(open + 1, line.find('"', open + 1) - open - 1);
  };
  for (const std::string& call : calls) {
    if (call.find(") = 0") == std::string::npos) continue;
    if (call.find("fsync(") != std::string::npos) {
      const size_t open = call.find('<');
      const std::string file = call.substr(open + 1, call.find('>', open) - open - 1);
      if (file == folder.string())
        renamed.clear();
      else
        synced.insert(file);
    } else if (call.find("renameat(") != std::string::npos) {
      const std::string from = quoted(call, 0), to = quoted(call, 1);
      if (synced.count(from))
        synced.insert(to);
      else
        synced.erase(to);
      renamed.insert(to);
    }
  }
  return std::all_of(files.begin(), files.end(), [&](const std::string& name) {
    const std::string file = (folder / name).string();
    return synced.count(file) && !renamed.count(file);
  });
}

// The stop of `record --camera --mic` with each open, sync, rename and removal of the
// recording's files failing in turn (strace attached once the recording runs; the stop asked
// by SIGTERM, which ends a whole recording with exit 3 and one line of what was kept). After
// each, a stop that tells nothing more did everything; one that tells a failure names the
// file, and what it kept opens with the camera and the sound, at once or once recovered.
TEST_F(RecordTool, EachCallOfTheStopThatFailsIsToldAndWhatWasKeptOpensOrRecovers) {
  // Without the leak check, which would trace the tool at its exit, as strace does.
  inChild = [] {
    setenv("VANTRY_SYNTHETIC_CAMERA", "1", 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  };
  struct Stopped {
    ToolRun run;
    fs::path folder;
    std::vector<std::string> calls;
  };
  // One recording under `caseHome`, its stop made with `calls`.
  struct Running {
    Started tool;
    pid_t tracer = -1;
    fs::path folder, log;
  };
  auto begin = [&](const fs::path& caseHome, const test::FailingCalls& calls) {
    Running r;
    dataHome = caseHome / "data";
    command = "record";
    r.tool = start({"--seconds", "120", "--camera", "--mic"});
    const auto journal = waitForJournal(caseHome, 1.0);
    if (!journal) return r;
    r.folder = journal->parent_path();
    r.log = caseHome / "calls.log";
    const fs::path said = caseHome / "strace.err";
    std::vector<std::string> words = calls.attaching(r.tool.pid, r.log.string());
    std::fflush(nullptr);
    r.tracer = fork();
    if (r.tracer == 0) {
      freopen(said.c_str(), "w", stderr);
      std::vector<char*> argv;
      for (auto& w : words)
        argv.push_back(w.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    for (int i = 0; i < 3000 && test::readText(said).find("attached") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return r;
  };
  auto end = [&](const Running& r) {
    Stopped s;
    s.folder = r.folder;
    kill(r.tool.pid, SIGTERM);
    s.run = finish(r.tool);
    if (r.tracer > 0) waitpid(r.tracer, nullptr, 0);
    for (const std::string& call : test::callLines(r.log.string()))
      if (call.find(r.folder.string()) != std::string::npos) s.calls.push_back(call);
    return s;
  };
  const std::vector<std::string> kinds = {"openat", "fsync", "renameat", "unlink"};
  // Every kind is logged, to tell what is on disk; only one fails.
  auto failingCall = [&](const std::string& kind, int nth) {
    test::FailingCalls calls{{kind}, {}, nth};
    for (const std::string& other : kinds)
      if (other != kind) calls.alsoLogged.push_back(other);
    return calls;
  };
  const fs::path cases = home.path / "cases";

  // The calls a whole stop makes on the recording's files, each kind counted on its own.
  struct Case {
    std::string kind;
    int nth;
    std::string call;
  };
  std::vector<Case> failing;
  for (const std::string& kind : kinds) {
    const Running running = begin(cases / ("clean-" + kind), failingCall(kind, 0));
    ASSERT_FALSE(running.folder.empty());
    ASSERT_GT(running.tracer, 0);
    const Stopped clean = end(running);
    ASSERT_EQ(clean.run.exitCode, 3) << clean.run.err;
    ASSERT_EQ(std::count(clean.run.err.begin(), clean.run.err.end(), '\n'), 1) << clean.run.err;
    const Clip clip = decodeClipFile((clean.folder / "project.json").string());
    ASSERT_TRUE(clip.cameraPath && clip.audioPath);
    if (kind == "fsync")
      EXPECT_TRUE(
          leftOnDisk(clean.calls, clean.folder, {"screen.mp4", "camera.mov", "project.json"}));
    // Counted per thread: only the stopping thread's calls count, and they are its own.
    const std::string stopper = std::to_string(running.tool.pid) + " ";
    int nth = 0;
    for (const std::string& call : test::callLines(running.log.string())) {
      if (!call.starts_with(stopper)) continue;
      if (!call.substr(call.find_first_not_of(' ', stopper.size())).starts_with(kind + "("))
        continue;
      ++nth;
      if (call.find(clean.folder.string()) != std::string::npos)
        failing.push_back({kind, nth, call});
    }
  }
  // The camera movie is read back, rewritten and synced; the screen's too; the document and
  // the journal go last.
  EXPECT_GE(failing.size(), 28u);

  constexpr size_t kAtOnce = 4;
  for (size_t from = 0; from < failing.size(); from += kAtOnce) {
    const size_t to = std::min(failing.size(), from + kAtOnce);
    std::vector<Running> running;
    for (size_t i = from; i < to; ++i) {
      running.push_back(
          begin(cases / std::to_string(i), failingCall(failing[i].kind, failing[i].nth)));
    }
    for (size_t i = from; i < to; ++i) {
      const Case& c = failing[i];
      SCOPED_TRACE(c.kind + " " + std::to_string(c.nth) + ": " + c.call.substr(0, 200));
      ASSERT_FALSE(running[i - from].folder.empty());
      const Stopped s = end(running[i - from]);
      const fs::path& folder = s.folder;
      std::string injected;
      for (const std::string& call : s.calls)
        if (call.find("(INJECTED)") != std::string::npos) injected = call;
      EXPECT_NE(injected, "") << "the call meant did not come";
      // A whole stop names the folder only, as where the recording is kept.
      const bool told = s.run.err.find(folder.string() + "/") != std::string::npos;
      if (!told) {
        // Nothing more said: everything was done, and is on disk.
        EXPECT_EQ(s.run.exitCode, 3) << s.run.err;
        EXPECT_TRUE(leftOnDisk(s.calls, folder, {"screen.mp4", "camera.mov", "project.json"}));
        EXPECT_FALSE(fs::exists(folder / kPointerJournalName));
        const Clip clip = decodeClipFile((folder / "project.json").string());
        EXPECT_TRUE(clip.cameraPath && clip.audioPath);
        continue;
      }
      EXPECT_TRUE(s.run.exitCode == 3 || s.run.exitCode == 1) << s.run.err;
      // Kept: a project that opens now, or once the next start has recovered it.
      if (fs::exists(folder / kPointerJournalName)) {
        command = "recover";
        const ToolRun again = run({folder.string()});
        EXPECT_EQ(again.exitCode, 0) << again.err;
        EXPECT_FALSE(fs::exists(folder / kPointerJournalName));
      }
      const Clip clip = decodeClipFile((folder / "project.json").string());
      EXPECT_TRUE(clip.cameraPath && clip.audioPath) << s.run.err;
      EXPECT_TRUE(test::readMovie(folder / "camera.mov").opened);
      EXPECT_TRUE(test::readMovie(folder / "screen.mp4").opened);
    }
  }
}

TEST_F(RecordTool, RecoverLeavesARecordingStillBeingMadeAlone) {
  const fs::path recordings = home.path / "data" / "Pexilar" / "Recordings";
  fs::path folder;
  ToolRun recovered;
  double afterRecover = 0;  // recording time the journal had reached once it had run
  const ToolRun recording = run({"--seconds", "60"}, [&](pid_t pid) {
    const auto journal = waitForJournal(home.path, 1.0);
    if (journal) {
      folder = journal->parent_path();
      const uintmax_t before = fs::file_size(folder / "screen.mp4");
      const fs::path oldLock = folder / ".recording.lock";
      fs::remove(oldLock);
      command = "recover";
      recovered = run({recordings.string()});
      fs::create_symlink(home.path / "elsewhere", oldLock);
      const ToolRun planted = run({recordings.string()});
      EXPECT_EQ(planted.out + planted.err, "");
      fs::remove(oldLock);
      command = "record";
      EXPECT_FALSE(fs::exists(folder / "project.json"));
      EXPECT_TRUE(fs::exists(folder / kDocumentReserveName));
      EXPECT_GE(fs::file_size(folder / "screen.mp4"), before);
      const auto contents = readPointerJournal(journal->string(), nullptr);
      EXPECT_TRUE(contents && !contents->samples.empty());
      if (contents && !contents->samples.empty()) {
        afterRecover = contents->samples.back().time;
        EXPECT_TRUE(waitForJournal(home.path, afterRecover + 1.5));  // still written
      }
    }
    kill(pid, SIGTERM);
  });
  ASSERT_FALSE(folder.empty()) << recording.err;
  EXPECT_EQ(recovered.exitCode, 0) << recovered.err;
  EXPECT_EQ(recovered.out, "");
  EXPECT_EQ(recovered.err, "");

  // Stopped by the signal: a whole recording up to there.
  ASSERT_EQ(recording.exitCode, 3) << recording.err;
  EXPECT_EQ(firstLine(recording.out), folder.string());
  const Clip clip = decodeClipFile((folder / "project.json").string());
  const auto movie = test::readMovie(folder / "screen.mp4");
  ASSERT_TRUE(movie.opened) << movie.error;
  EXPECT_NEAR(movie.end, clip.duration, 1e-3);
  EXPECT_GT(clip.duration, afterRecover + 1.5);
  EXPECT_LT(movie.longestGap, 1.0);
  ASSERT_FALSE(clip.samples.empty());
  EXPECT_GT(clip.samples.get().back().time, clip.duration - 0.6);
  // Done with: nothing of the recording's own is left beside its files.
  for (const char* name : {kPointerJournalName, kDocumentReserveName, ".recording.lock"})
    EXPECT_FALSE(fs::exists(folder / name)) << name;
}

// The X server goes away five seconds into a twenty-second recording: the recording ends
// there, with the warning, and the project ends at the last real frame.
TEST_F(RecordTool, ALostXServerEndsTheRecordingAtItsLastFrame) {
  double lostAt = 0;
  double startClock = 0;
  const auto begin = std::chrono::steady_clock::now();
  const ToolRun r = run({"--seconds", "20"}, [&](pid_t) {
    const auto journal = waitForJournal(home.path, 1.5);
    if (journal) startClock = readPointerJournal(journal->string(), nullptr)->header.startClock;
    lostAt = platform::hostTime();
    kill(xvfb.pid, SIGKILL);
  });
  const double ran =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  ASSERT_GT(startClock, 0);
  EXPECT_LT(ran, 15.0) << "the recording ran on";
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_NE(r.err.find("The connection to the X11 display server was lost. Make sure your desktop "
                       "session is still running, then try again. Kept 00:0"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Kept ", r.err.find("Kept ") + 1), std::string::npos) << r.err;
  const fs::path folder = firstLine(r.out);
  const Clip clip = decodeClipFile((folder / "project.json").string());
  const auto movie = test::readMovie(folder / "screen.mp4");
  EXPECT_NEAR(movie.end, clip.duration, 1e-3);
  EXPECT_LE(clip.duration, lostAt - startClock + 0.1);
  EXPECT_GT(clip.duration, 1.0);
  EXPECT_LT(movie.longestGap, 0.5);  // no frozen picture stretched to the stop
  ASSERT_FALSE(clip.samples.empty());
  EXPECT_LE(clip.samples.get().back().time, clip.duration);
}

// A recording that reaches the longest a project holds stops by itself, says so with what
// was kept where, exits as one cut short, and its project opens. The longest is made three
// seconds here (the document's own tests hold a whole day's track).
TEST_F(RecordTool, TheLongestRecordingStopsByItselfWithAProjectThatOpens) {
  inChild = [] { setenv("VANTRY_LONGEST_RECORDING", "3", 1); };
  const auto begin = std::chrono::steady_clock::now();
  const ToolRun r = run({"--seconds", "60"});
  const double ran =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  EXPECT_LT(ran, 30.0) << "the recording ran on";
  ASSERT_EQ(r.exitCode, 3) << r.err;
  const fs::path folder = firstLine(r.out);
  ASSERT_FALSE(folder.empty()) << r.err;
  EXPECT_EQ(r.err.rfind("The recording reached 00:03, the longest a project holds, and stopped "
                        "by itself. Kept 00:0",
                        0),
            0u)
      << r.err;
  EXPECT_NE(r.err.find(" of the recording in " + folder.string() +
                       ". To record on, start a new recording.\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Kept ", r.err.find("Kept ") + 1), std::string::npos) << r.err;
  const Clip clip = decodeClipFile((folder / "project.json").string());
  EXPECT_LE(clip.duration, 3.0);
  EXPECT_GT(clip.duration, 1.5);
  EXPECT_NEAR(test::readMovie(folder / "screen.mp4").end, clip.duration, 1e-3);
  ASSERT_FALSE(clip.samples.empty());
  EXPECT_LE(clip.samples.get().back().time, clip.duration);
  EXPECT_FALSE(fs::exists(folder / kPointerJournalName));
}

}  // namespace
}  // namespace vantry

namespace vantry {
namespace {

// The disk fills while recording: the recording stops by itself at the movie's first failed
// write, keeps what was written (the movie cut back to its last complete fragment, so that
// it opens), says so in words with what was kept and what to do, and exits with the status
// of a recording cut short.
TEST_F(RecordTool, AFullDiskStopsTheRecordingAndKeepsWhatWasWritten) {
  // Full once a fragment of the noisy screen is on disk: a loaded machine writes its first
  // fragment late and large (fewer pictures, more bits each), and a disk that the movie alone
  // fills may then hold none. (Without a mount, the movie runs into the size limit.)
  test::SmallDisk disk(home.path / "data", 16 * 1024 * 1024);
  inChild = [&disk] { disk.applyLimit(); };
  test::NoisePainter noise(display);
  const auto begin = std::chrono::steady_clock::now();
  const ToolRun r = run({"--seconds", "40"}, [&](pid_t) {
    const auto journal = waitForJournal(home.path, 0.5);
    if (!disk.mounted() || !journal) return;
    // More than a second of it, so that what is kept is said in minutes and seconds.
    test::waitForFragments(journal->parent_path() / "screen.mp4", home.path / "copy.mp4", 1.0);
    test::fillDisk(home.path / "data" / "filler");
  });
  const double ran =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  EXPECT_LT(ran, 30.0) << "the recording ran on";
  ASSERT_EQ(r.exitCode, 3) << r.err;
  const fs::path folder = firstLine(r.out);
  ASSERT_FALSE(folder.empty());
  const std::string movie = (folder / "screen.mp4").string();
  EXPECT_EQ(
      r.err.rfind(
          "Could not write the screen recording " + movie + ". " + disk.reason() + " Kept 00:", 0),
      0u)
      << r.err;
  EXPECT_NE(r.err.find(" in " + folder.string() + ". Free some disk space, then record again.\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Kept ", r.err.find("Kept ") + 1), std::string::npos)
      << "the kept time is said once: " << r.err;

  EXPECT_FALSE(fragmentLayout(movie).cut());
  const auto facts = test::readMovie(movie);
  ASSERT_TRUE(facts.opened) << facts.error;
  const Clip clip = decodeClipFile((folder / "project.json").string());
  EXPECT_GT(clip.duration, 0.1);
  // The length the movie states, its last picture's included: read back packet by packet,
  // that picture has no length of its own, and on a loaded machine it may be the longest.
  EXPECT_NEAR(clip.duration, test::statedLength(movie), 1e-3);
  ASSERT_FALSE(clip.samples.empty());
  EXPECT_LE(clip.samples.get().back().time, clip.duration);
}

// The disk is full at the stop, with the last fragments of the camera movie and of the
// screen movie still to be written: they lose out to the document, which is written, and
// the recording is kept: every fragment that was on disk when it filled.
TEST_F(RecordTool, ADiskFullAtTheStopStillEndsWithTheDocument) {
  test::SmallDisk disk(home.path / "data", 16 * 1024 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "needs a real file system to fill";
  inChild = [] { setenv("VANTRY_SYNTHETIC_CAMERA", "1", 1); };
  double atFill = 0;
  const ToolRun r = run({"--seconds", "60", "--camera", "--mic"}, [&](pid_t pid) {
    const auto journal = waitForJournal(home.path, 1.5);
    const fs::path movie = journal ? journal->parent_path() / "screen.mp4" : fs::path();
    const fs::path copy = home.path / "at-fill.mp4";
    if (journal) test::waitForFragments(movie, copy);
    // Filled while the tool stands still, so that it meets the full disk only in stopping.
    kill(pid, SIGSTOP);
    int status = 0;
    waitpid(pid, &status, WUNTRACED);
    if (journal) atFill = test::completeLength(movie, copy);  // what was on disk then
    test::fillDisk(home.path / "data" / "filler");
    kill(pid, SIGTERM);
    kill(pid, SIGCONT);
  });
  ASSERT_GT(atFill, 0) << "no fragment on disk before the fill: " << r.err;
  EXPECT_EQ(r.exitCode, 3) << r.err;  // stopped by the signal: cut short
  const fs::path folder = firstLine(r.out);
  ASSERT_FALSE(folder.empty()) << r.err;
  const Clip clip = decodeClipFile((folder / "project.json").string());
  EXPECT_GE(clip.duration, atFill - 1e-3);
  EXPECT_NEAR(clip.duration, test::statedLength(folder / "screen.mp4"), 1e-3);
  EXPECT_FALSE(fs::exists(folder / kPointerJournalName));
}

}  // namespace
}  // namespace vantry
