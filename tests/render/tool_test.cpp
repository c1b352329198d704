#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "localization/user_message.h"
#include "model/clip.h"
#include "model/document_json.h"
#include "movie_fixtures.h"
#include "render/export_workspace.h"
#include "support/failing_calls.h"
#include "support/scoped_env.h"
#include "support/small_disk.h"

namespace vantry {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Runs vantry-tool with arguments, after `wrapper` (words to run it under another program,
// FailingCalls) when given; stdout lines are handed to `onLine` as they come. Returns the
// exit status (or 128 + signal). May run on several threads at once.
template <typename OnLine>
int runTool(const std::vector<std::string>& args, OnLine onLine, std::string* err = nullptr,
            const std::vector<std::string>& wrapper = {}) {
  std::vector<std::string> words = wrapper;
  words.push_back(VANTRY_TOOL_PATH);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  int out[2], errPipe[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(errPipe[1], 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(errPipe[1]);
  FILE* f = fdopen(out[0], "r");
  char line[256];
  while (fgets(line, sizeof line, f)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    onLine(text, pid);
  }
  fclose(f);
  std::string errors;
  char buffer[512];
  ssize_t n;
  while ((n = read(errPipe[0], buffer, sizeof buffer)) > 0)
    errors.append(buffer, n);
  close(errPipe[0]);
  if (err) *err = errors;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string firstLineOf(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

class ToolExport : public ::testing::Test {
 protected:
  // Six seconds: long enough to interrupt, and no project here claims more than its movie.
  void SetUp() override { testing::makeIndexedMovie(dir_.file("screen.mp4"), 180, 30); }
  std::string project(double duration, const std::string& movie = "screen.mp4",
                      std::optional<std::string> sound = std::nullopt) {
    Clip clip;
    clip.title = "tool";
    clip.duration = duration;
    clip.screenPath = dir_.file(movie);
    clip.audioPath = sound;
    const std::string path = dir_.file("edit.json");
    std::ofstream(path) << encodeClip(clip);
    return path;
  }
  TempDir dir_;
};

TEST_F(ToolExport, PrintsEveryProgressValueThenTheTime) {
  const std::string out = dir_.file("out.mov");
  std::vector<std::string> lines;
  const int rc = runTool({"export", project(0.6), out, "--format", "mov", "--resolution", "720",
                          "--fps", "30", "--quality", "compact"},
                         [&](const std::string& line, pid_t) { lines.push_back(line); });
  ASSERT_EQ(rc, 0);
  ASSERT_GE(lines.size(), 6u);
  // 18 frames: 0, 8/18, 16/18 of 0.94, then 0.94, 0.95, 0.99, 1.
  const std::vector<double> expected{0, 8.0 / 18 * 0.94, 16.0 / 18 * 0.94, 0.94, 0.95, 0.99, 1};
  ASSERT_EQ(lines.size(), expected.size() + 1);
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(std::stod(lines[i]), expected[i], 1e-5);
  EXPECT_EQ(lines.back().rfind("done in ", 0), 0u);
  EXPECT_EQ(testing::probeMovie(out).videoFrames, 18);
}

TEST_F(ToolExport, InterruptCancelsAndFailuresExitWithTheMessage) {
  const std::string out = dir_.file("never.mp4");
  bool sent = false;
  std::string errors;
  const int rc = runTool(
      {"export", project(6), out, "--resolution", "720", "--fps", "30"},
      [&](const std::string&, pid_t pid) {
        if (!sent) kill(pid, SIGINT);
        sent = true;
      },
      &errors);
  EXPECT_TRUE(sent);
  EXPECT_EQ(rc, 1);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_NE(errors, "");
  // A polite kill cancels the same way: the tool cleans up and says so.
  sent = false;
  EXPECT_EQ(runTool(
                {"export", project(6), out, "--resolution", "720", "--fps", "30"},
                [&](const std::string&, pid_t pid) {
                  if (!sent) kill(pid, SIGTERM);
                  sent = true;
                },
                &errors),
            1);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_NE(errors, "");
  // A project file that does not exist.
  EXPECT_EQ(runTool({"export", dir_.file("missing.json"), out}, [](const std::string&, pid_t) {}),
            1);
  EXPECT_EQ(runTool({"export", "--demo", out, "--fps", "25"}, [](const std::string&, pid_t) {}),
            64);
}

TEST_F(ToolExport, AKilledExportLeavesOnlyItsMarkAndTheNextSweepsIt) {
  TempDir tmp;
  test::ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
  const std::string out = dir_.file("killed.mp4");
  bool killed = false;
  runTool({"export", project(6), out, "--resolution", "720", "--fps", "30"},
          [&](const std::string&, pid_t pid) {
            if (!killed) kill(pid, SIGKILL);
            killed = true;
          });
  ASSERT_TRUE(killed);
  // Only the small private folder with its owner's mark; the render file had no name.
  auto ours = [&] {
    auto names = tmp.entries();
    std::erase_if(names, [](const std::string& n) { return n.rfind("pexilar", 0) != 0; });
    return names;
  };
  const auto left = ours();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind("pexilar-export-", 0), 0u);
  std::vector<std::string> inside;
  for (const auto& e : fs::directory_iterator(tmp.file(left[0])))
    inside.push_back(e.path().filename().string());
  EXPECT_EQ(inside, std::vector<std::string>{"owner"});
  // The next export sweeps it.
  ASSERT_EQ(runTool({"export", project(0.2), out, "--resolution", "720", "--fps", "30"},
                    [](const std::string&, pid_t) {}),
            0);
  EXPECT_TRUE(ours().empty());
  EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"edit.json", "killed.mp4", "screen.mp4"}));
}

TEST(ExportWorkspace, SweepsOnlyWhatDeadExportsLeft) {
  TempDir root, beside;
  const std::string dead = root.file("pexilar-export-dead"),
                    young = root.file("pexilar-export-new");
  fs::create_directory(dead);
  fs::create_directory(young);
  std::ofstream(dead + "/render.mp4") << "partial";
  std::ofstream(beside.file(".pexilar-copy.mp4")) << "partial";
  std::ofstream(beside.file("movie.mp4")) << "keep";
  // A process id that cannot exist, and a hidden copy it noted beside its destination.
  std::ofstream(dead + "/owner") << "2147483647 1\n"
                                 << beside.file(".pexilar-copy.mp4") << "\n"
                                 << beside.file("movie.mp4") << "\n";
  {
    ExportWorkspace live(root.path());  // sweeps first, then is alive itself
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(young));  // no owner yet: being set up right now
    EXPECT_EQ(beside.entries(), std::vector<std::string>{"movie.mp4"});
    ExportWorkspace::sweepStale(root.path());
    EXPECT_TRUE(fs::exists(live.path()));
  }
  EXPECT_EQ(root.entries(), std::vector<std::string>{"pexilar-export-new"});
}

TEST_F(ToolExport, FrameComposesOnePicture) {
  const std::string png = dir_.file("frame.png");
  ASSERT_EQ(runTool({"frame", project(2), "--at", "1", png, "--size", "640x360"},
                    [](const std::string&, pid_t) {}),
            0);
  QImage image(QString::fromStdString(png));
  ASSERT_EQ(image.size(), QSize(640, 360));
  // The card holds source frame 30 (one second in), drawn smaller than the canvas.
  const QRect card(qRound(51.2 / 3), qRound(28.8 / 3), qRound(1817.6 / 3), qRound(1022.4 / 3));
  EXPECT_EQ(testing::readIndex(image, card), 30);
}

// Each read of a project's sound file failing in turn: the export fails naming the file, or
// holds the whole sound; never a stretch the reader skipped (Matroska's demuxer reads on
// past a read that failed) nor an early end, told as success.
TEST_F(ToolExport, ASoundReadThatFailsFailsTheExport) {
  TempDir config;  // no stored language: English
  const test::ScopedEnv english("XDG_CONFIG_HOME", config.path().c_str());
  const std::string sound = dir_.file("voice.mka");
  testing::makeNoiseSound(sound, 2);
  const std::string edit = project(2, "screen.mp4", sound);
  struct Outcome {
    int status = -1;
    std::string errors;
    std::vector<float> sound;
  };
  auto exportWith = [&](int nth) {
    test::FailingCalls calls{{"read", "pread64"}, sound, nth};
    const std::string n = std::to_string(nth);
    const std::string out = dir_.file("out" + n + ".mp4");
    Outcome o;
    o.status = runTool(
        {"export", edit, out, "--resolution", "720", "--fps", "30"},
        [](const std::string&, pid_t) {}, &o.errors, calls.prefix(dir_.file("reads" + n + ".log")));
    if (o.status == 0) o.sound = testing::soundSamples(out);
    return o;
  };
  const Outcome whole = exportWith(0);
  ASSERT_EQ(whole.status, 0) << whole.errors;
  ASSERT_GT(whole.sound.size(), 2u * 48000);
  // The sound is read on one thread, where strace counts.
  const int reads = test::callsIn(dir_.file("reads0.log"));
  ASSERT_GT(reads, 4);
  for (int first = 1; first <= reads; first += 4) {
    std::vector<std::future<Outcome>> runs;
    for (int nth = first; nth < first + 4 && nth <= reads; ++nth)
      runs.push_back(std::async(std::launch::async, exportWith, nth));
    for (size_t i = 0; i < runs.size(); ++i) {
      const Outcome o = runs[i].get();
      SCOPED_TRACE("read " + std::to_string(first + int(i)) + " failing");
      if (o.status == 0)
        EXPECT_TRUE(o.sound == whole.sound);
      else
        EXPECT_NE(o.errors.find("Could not read the sound file " + sound + "."), std::string::npos)
            << o.errors;
    }
  }
}

// The sync of the destination's folder after the rename fails: the movie or the still is
// there, but not known to be on disk. The export says so, naming it, and fails; it used to
// pass. A file system that cannot sync folders at all (VirtualBox shared folders, 9p)
// answers EINVAL instead: nothing more can be made durable there, and the export and the
// still go through without a word; they used to fail as on a sick disk.
TEST_F(ToolExport, AFolderSyncThatFailsFailsTheExportUnlessTheFileSystemHasNone) {
  TempDir config;  // no stored language: English
  const test::ScopedEnv english("XDG_CONFIG_HOME", config.path().c_str());
  const fs::path folder = dir_.file("delivered");
  fs::create_directories(folder);
  const std::string out = (folder / "out.mp4").string();
  const std::string still = (folder / "out.png").string();
  const std::string notConfirmed =
      " is written, but the disk did not confirm that it is stored: a power loss may take it. "
      "A read or write failed; the disk or device may be faulty.";
  for (const char* error : {"EIO", "EINVAL"}) {
    SCOPED_TRACE(error);
    const bool told = error == std::string("EIO");
    fs::remove(out);
    fs::remove(still);
    const test::FailingCalls syncs{{"fsync", "fdatasync"}, folder.string(), 1, true, error};
    const std::string log = dir_.file(std::string("syncs-") + error + ".log");
    std::string errors;
    const int rc = runTool(
        {"export", project(0.6), out, "--resolution", "720", "--fps", "30"},
        [](const std::string&, pid_t) {}, &errors, syncs.prefix(log));
    EXPECT_GT(test::callsIn(log), 0) << "the folder was never synced";
    EXPECT_EQ(rc, told ? 1 : 0);
    EXPECT_EQ(firstLineOf(errors),
              told ? "The file " + out + notConfirmed + " Choose another folder, then export again."
                   : "");
    EXPECT_EQ(testing::probeMovie(out).videoFrames, 18);

    const int stillRc = runTool(
        {"thumbnail", out, still}, [](const std::string&, pid_t) {}, &errors, syncs.prefix());
    EXPECT_EQ(stillRc, told ? 1 : 0);
    EXPECT_EQ(errors.find("The file " + still + notConfirmed) == 0, told) << errors;
    EXPECT_TRUE(told || errors.empty()) << errors;
    EXPECT_FALSE(QImage(QString::fromStdString(still)).isNull());
  }
}

TEST_F(ToolExport, ThumbnailIsTheStillAtAThirdCappedAtOneSecond) {
  auto still = [this](const std::string& movie) {
    const std::string png = dir_.file("still.png");
    std::filesystem::remove(png);
    const int rc = runTool({"thumbnail", movie, png}, [](const std::string&, pid_t) {});
    return std::make_pair(rc, QImage(QString::fromStdString(png)));
  };
  // Six seconds: the picture one second in, small enough to keep its size.
  auto [rc, image] = still(dir_.file("screen.mp4"));
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(image.size(), QSize(320, 180));
  EXPECT_EQ(testing::readIndex(image, image.rect()), 30);
  // Half a second: a third of it in, scaled down to fit 576 x 324.
  testing::makeIndexedMovie(dir_.file("short.mp4"), 15, 30, 1280, 720);
  std::tie(rc, image) = still(dir_.file("short.mp4"));
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(image.size(), QSize(576, 324));
  EXPECT_EQ(testing::readIndex(image, image.rect()), 5);
  // No movie: a failure, and no picture.
  std::tie(rc, image) = still(dir_.file("missing.mp4"));
  EXPECT_EQ(rc, 1);
  EXPECT_TRUE(image.isNull());
}

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A still that cannot be written is a failure that says so, and a file there stays whole. It
// used to be written in place, where a small PNG fails only as it is closed, unchecked: exit
// 0, and an existing file left empty.
TEST_F(ToolExport, AStillThatCannotBeWrittenFailsAndLeavesTheFileThereWhole) {
  TempDir config;  // no stored language: English
  const test::ScopedEnv english("XDG_CONFIG_HOME", config.path().c_str());
  const std::string movie = dir_.file("screen.mp4");
  const auto quiet = [](const std::string&, pid_t) {};
  std::string errors;
  // A device is refused, never written to nor replaced.
  const std::string device =
      "Could not write the file /dev/full. It is not a regular file but a pipe or a device. "
      "Choose another file, or make sure its folder can be written to.\n";
  EXPECT_EQ(runTool({"thumbnail", movie, "/dev/full"}, quiet, &errors), 1);
  EXPECT_EQ(errors, device);
  EXPECT_EQ(
      runTool({"frame", project(2), "--at", "1", "/dev/full", "--size", "64x36"}, quiet, &errors),
      1);
  EXPECT_EQ(errors, device);
  struct stat st {};
  ASSERT_EQ(::lstat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  // A full disk: the picture there is kept as it was, and nothing is left beside it.
  const std::string full = dir_.file("full");
  test::SmallDisk disk(full, 256 << 10);
  if (!disk.mounted()) GTEST_SKIP() << "a full disk needs a tmpfs mounted (CI runs as root)";
  const std::string still = full + "/still.png";
  ASSERT_EQ(runTool({"thumbnail", movie, still}, quiet), 0);
  const std::string before = readBytes(still);
  ASSERT_FALSE(before.empty());
  disk.fill();
  const std::string noSpace = "Could not write the file " + shownPath(still) +
                              ". The disk is full. Free some disk space.\n";
  EXPECT_EQ(runTool({"thumbnail", movie, still}, quiet, &errors), 1);
  EXPECT_EQ(errors, noSpace);
  EXPECT_TRUE(readBytes(still) == before) << "the picture there was changed";
  EXPECT_EQ(runTool({"frame", project(2), "--at", "1", still, "--size", "64x36"}, quiet, &errors),
            1);
  EXPECT_EQ(errors, noSpace);
  EXPECT_TRUE(readBytes(still) == before) << "the picture there was changed";
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(full))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"filler", "still.png"}));
}

// What a command prints is checked once it has run: a result standard output did not take
// is named on standard error, with a failing exit. It used to be lost with exit 0.
TEST_F(ToolExport, AResultStandardOutputCannotTakeIsTold) {
  TempDir config;
  const test::ScopedEnv english("XDG_CONFIG_HOME", config.path().c_str());
  const std::string still = dir_.file("still.png"), said = dir_.file("said.txt");
  const int status =
      std::system((std::string(VANTRY_TOOL_PATH) + " thumbnail '" + dir_.file("screen.mp4") +
                   "' '" + still + "' >/dev/full 2>'" + said + "'")
                      .c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 74);
  EXPECT_EQ(readBytes(said),
            "Could not write the result 320x180 to standard output. The disk is full. Make sure "
            "standard output goes to a file or program that can take it.\n");
  EXPECT_EQ(QImage(QString::fromStdString(still)).size(), QSize(320, 180));
}

}  // namespace
}  // namespace vantry
