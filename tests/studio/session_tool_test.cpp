#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "capture/recording_lock.h"
#include "fakes.h"
#include "localization/language_scope.h"
#include "localization/user_message.h"
#include "model/document_json.h"
#include "support/failing_calls.h"
#include "support/shell.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

namespace vantry {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<nlohmann::json> lines(const std::string& out) {
  std::vector<nlohmann::json> result;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    result.push_back(nlohmann::json::parse(line));
  return result;
}

test::CommandRun session(const fs::path& project, const fs::path& script) {
  return test::runShell(std::string(VANTRY_TOOL_PATH) + " session '" + project.string() + "' '" +
                        script.string() + "' 2>/dev/null");
}

struct SessionTool : ::testing::Test {
  test::TempDir dir{"vantry-session"};
  fs::path project = dir.path / "project.json";
  fs::path script = dir.path / "script.txt";
  fs::path errors = dir.path / "errors.txt";
  void SetUp() override {
    Clip clip = testing::recordedClip(false, false);
    clip.screenPath.reset();  // no movie needed to edit
    std::ofstream(project) << encodeClip(clip);
  }
  void TearDown() override { RecordingLock::failLocksForTesting(0); }
  void write(const std::string& text) { std::ofstream(script) << text; }
  // A session on `file` whose standard error lands in `errors`; `prefix` starts the line.
  test::CommandRun sessionTold(const fs::path& file, const std::string& prefix = {}) {
    return test::runShell(prefix + std::string(VANTRY_TOOL_PATH) + " session '" + file.string() +
                          "' '" + script.string() + "' 2>'" + errors.string() + "'");
  }
  // This process as the other editor of the project, opened as the app opens it.
  std::unique_ptr<Studio> openHere(testing::Harness& h) {
    auto studio = std::make_unique<Studio>(h.services());
    EXPECT_TRUE(testing::openAndWait(*studio, project.string())) << studio->error().value_or("");
    return studio;
  }
  std::size_t savedRanges() const {
    return decodeClipFile((dir.path / "edit.json").string()).ranges().size();
  }
  // A project on `disk`, mounted at `folder`, that a save of its edits no longer fits.
  fs::path onFullDisk(const fs::path& folder, const test::SmallDisk& disk) {
    Clip clip = testing::recordedClip(false, false);
    clip.screenPath.reset();
    clip.samples.edit().resize(20);
    const std::string document = encodeClip(clip);
    EXPECT_GT(document.size(), 512u);
    std::ofstream(folder / "project.json") << document;
    disk.fill();
    return folder / "project.json";
  }
  // What a session says when the last save of its edits into `folder` failed on `disk`.
  std::string lostOnLeaving(const fs::path& folder, const test::SmallDisk& disk) {
    return "Could not save the project " + shownPath((folder / "edit.json").string()) +
           " on quitting; its latest edits are lost. " + disk.reason() + " Free some disk space.\n";
  }
};

TEST_F(SessionTool, EditsAProjectAndAutosavesBesideIt) {
  const std::string recorded = readFile(project);
  write("seek 5\nsplit\nselectSegment 0\ndelete\nundo\naddZoom 16\nwait 0.6\n");
  test::CommandRun run = session(project, script);
  ASSERT_EQ(run.status, 0);
  auto out = lines(run.out);
  ASSERT_EQ(out.size(), 7u);
  EXPECT_EQ(out[1]["notice"], "Clip split · Select an unwanted clip and delete it");
  EXPECT_EQ(out[1]["segments"], 2);
  EXPECT_EQ(out[1]["selectedSegment"], 1);
  EXPECT_EQ(out[3]["duration"], 15.0);
  EXPECT_EQ(out[3]["time"], 0.0);
  EXPECT_EQ(out[4]["canRedo"], true);
  EXPECT_EQ(out[5]["selectedZoom"], 2);
  EXPECT_EQ(out[6]["error"], "");

  EXPECT_EQ(readFile(project), recorded);
  Clip saved = decodeClipFile((dir.path / "edit.json").string());
  EXPECT_EQ(saved.ranges().size(), 2u);
  EXPECT_EQ(saved.zoomEvents().size(), 3u);

  // Opened again through "project.json", the edits are there.
  write("redo\n");
  auto again = lines(session(project, script).out);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0]["segments"], 2);
  EXPECT_EQ(again[0]["canRedo"], false);  // a loaded project has no history
}

TEST_F(SessionTool, AProjectThatCannotBeOpenedWritesNothing) {
  Clip clip = testing::recordedClip(false, false);
  clip.screenPath = (dir.path / "gone.mov").string();
  std::ofstream(project) << encodeClip(clip);
  write("split\n");
  test::CommandRun run = session(project, script);
  EXPECT_NE(run.status, 0);
  EXPECT_TRUE(run.out.empty());
  EXPECT_FALSE(fs::exists(dir.path / "edit.json"));

  write("teleport 3\n");
  clip.screenPath.reset();
  std::ofstream(project) << encodeClip(clip);
  EXPECT_EQ(session(project, script).status, 64);
}

// Two editors of one project used to save over each other: the last one's edits won and
// nothing was said. The second is refused now, and writes nothing.
TEST_F(SessionTool, AProjectOpenInAnotherEditorIsRefusedAndWritesNothing) {
  testing::Harness h;
  auto holder = openHere(h);
  holder->seek(5);
  holder->split();
  ASSERT_TRUE(holder->saveNow());
  const std::string held = readFile(dir.path / "edit.json");

  write("seek 2\nsplit\nsave\n");
  const test::CommandRun refused = sessionTold(project);
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.out.empty());
  {
    LanguageScope english(AppLanguage::english);
    EXPECT_EQ(readFile(errors), "The project " + shownPath(project.string()) +
                                    " is open in another Vantry window or program. Close it "
                                    "there first, then open it here.\n");
  }
  EXPECT_EQ(readFile(dir.path / "edit.json"), held);

  // The first one's edits go on being saved; once it leaves the project, the other opens it.
  holder->seek(8);
  holder->split();
  ASSERT_TRUE(holder->saveNow());
  EXPECT_EQ(savedRanges(), 3u);
  holder->enterStandby();
  EXPECT_EQ(sessionTold(project).status, 0) << readFile(errors);
  EXPECT_EQ(savedRanges(), 4u);
}

// Where the file system keeps no locks both open the project; the one whose file was
// changed by the other since it read or wrote it writes nothing over it, and says so.
TEST_F(SessionTool, WithoutLocksAFileChangedByAnotherEditorIsNotWrittenOver) {
  RecordingLock::failLocksForTesting(ENOLCK);  // this process's editor: no lock to take
  testing::Harness h;
  auto here = openHere(h);
  for (double at : {4.0, 8.0}) {  // its own saves are no other editor's
    here->seek(at);
    here->split();
    ASSERT_TRUE(here->saveNow()) << here->error().value_or("");
  }

  write("seek 2\nsplit\n");
  ASSERT_EQ(sessionTold(project).status, 0) << readFile(errors);
  const std::string theirs = readFile(dir.path / "edit.json");
  ASSERT_EQ(savedRanges(), 4u);

  here->seek(12);
  here->split();
  EXPECT_FALSE(here->saveNow());
  EXPECT_EQ(readFile(dir.path / "edit.json"), theirs);
  ASSERT_TRUE(here->saveFailure());
  EXPECT_TRUE(here->saveFailure()->changedElsewhere);
  {
    LanguageScope english(AppLanguage::english);
    EXPECT_FALSE(here->saveNow());
    EXPECT_EQ(here->error(),
              "Could not save edits: The project file " +
                  shownPath((dir.path / "edit.json").string()) +
                  " was changed by another Vantry window or program after it was opened here, "
                  "so the edits made here were not written over those changes. Close the "
                  "project in the other window first, then open it again here. Your edits stay "
                  "in this window until they are saved.");
  }
  EXPECT_EQ(readFile(dir.path / "edit.json"), theirs);
}

// The last save of a session used to fail without a word, and the session exited 0.
TEST_F(SessionTool, AFinalSaveThatFailsIsToldOnStandardErrorWithAFailingExit) {
  const fs::path full = dir.path / "full";
  test::SmallDisk disk(full, 512);
  const fs::path file = onFullDisk(full, disk);

  write("seek 5\nsplit\n");
  const test::CommandRun run = sessionTold(file, disk.shellPrefix());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(lines(run.out).size(), 2u);
  EXPECT_FALSE(fs::exists(full / "edit.json"));
  EXPECT_EQ(readFile(errors), lostOnLeaving(full, disk));
}

// Every sync of the project's folder fails (a sick disk): each save puts the edits in place
// but cannot make them sure. The session tells it, naming the file, and exits 1; it used to
// exit 0 with nothing said. A file system that cannot sync folders at all answers EINVAL:
// there the saves are as sure as they can be, and nothing is said; it used to exit 1.
TEST_F(SessionTool, ASaveTheDiskDidNotConfirmIsToldWithAFailingExit) {
  write("seek 5\nsplit\n");
  for (const std::string error : {"EIO", "EINVAL"}) {
    SCOPED_TRACE(error);
    fs::remove(dir.path / "edit.json");
    const std::string log = (dir.path / "syncs.log").string();
    const std::string strace = "strace -f -qq --seccomp-bpf -E ASAN_OPTIONS=detect_leaks=0 -o '" +
                               log + "' -e trace=fsync,fdatasync -P '" + dir.path.string() +
                               "' -e inject=fsync,fdatasync:error=" + error + ":when=1+ ";
    const test::CommandRun run = sessionTold(project, strace);
    EXPECT_GT(test::callsIn(log), 0) << "the folder was never synced";
    EXPECT_EQ(savedRanges(), 2u);  // in place all the same
    const std::string told = readFile(errors);
    if (error == "EINVAL") {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(told, "");
      continue;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(told.substr(0, told.find('\n')),
              "The file " + shownPath((dir.path / "edit.json").string()) +
                  " is written, but the disk did not confirm that it is stored: a power loss may "
                  "take it. A read or write failed; the disk or device may be faulty. Check the "
                  "disk and the project's folder.")
        << told;
  }
}

// A hang-up (the terminal that started it closed) ends a session as SIGTERM does: the script
// stops and the last edits are written, and one that cannot be written is told with a failing
// exit. It used to end the session at once, with nothing said and the edits lost.
TEST_F(SessionTool, AHangUpEndsTheScriptAndAFinalSaveThatFailsIsTold) {
  const fs::path full = dir.path / "full";
  test::SmallDisk disk(full, 512);
  const std::string file = onFullDisk(full, disk).string();
  write("seek 5\nsplit\nwait 120\n");
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const auto began = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0 || ::dup2(err, 2) < 0) ::_exit(127);
    disk.applyLimit();
    ::execl(VANTRY_TOOL_PATH, VANTRY_TOOL_PATH, "session", file.c_str(), script.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  // Two lines printed: the split is made, and the script goes on to its wait.
  FILE* printed = ::fdopen(out[0], "r");
  char line[4096];
  int lines = 0;
  while (lines < 2 && std::fgets(line, sizeof line, printed))
    ++lines;
  EXPECT_EQ(lines, 2);
  ::kill(pid, SIGHUP);
  while (std::fgets(line, sizeof line, printed))
    ++lines;
  std::fclose(printed);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(100));
  EXPECT_FALSE(fs::exists(full / "edit.json"));
  EXPECT_EQ(readFile(errors), lostOnLeaving(full, disk));
}

}  // namespace
}  // namespace vantry
