#include "capture/recording_recovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDateTime>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

#include "capture/display_recorder.h"
#include "capture/pointer_journal.h"
#include "capture/recording_lock.h"
#include "capture/recording_messages.h"
#include "localization/localization.h"
#include "localization/user_message.h"
#include "model/document_json.h"
#include "platform/durable_file.h"
#include "platform/ffmpeg/ff_util.h"
#include "platform/ffmpeg/movie_fragments.h"
#include "platform/studio_error.h"

namespace vantry {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMovie = "screen.mp4";
constexpr const char* kDocument = "project.json";

// How far a recording may run past its journal's last sample: the journal is written every
// half second, and a busy writer queue may fall behind by a little more.
constexpr double kJournalLag = 2.0;
// How far the wall clock may have been set back while the files were written.
constexpr double kClockSlack = 2.0;

// A file of the folder's own, opened through the folder's descriptor for reading: a regular
// file of this user, never a link, nor waited on. -1 otherwise. One that also has a name
// elsewhere is read too, as a backup made with hard links (`cp -al`) gives every file of the
// folder: reading it writes nothing.
class OwnFile {
 public:
  OwnFile(int folder, const std::string& name) {
    fd_ = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    error_ = fd_ < 0 ? errno : 0;
    if (fd_ >= 0 && ::fstat(fd_, &st_) != 0) error_ = errno;
    if (fd_ >= 0 && error_ == 0 && !(S_ISREG(st_.st_mode) && st_.st_uid == ::geteuid()))
      error_ = EINVAL;
    if (fd_ >= 0 && error_ != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~OwnFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OwnFile(const OwnFile&) = delete;
  OwnFile& operator=(const OwnFile&) = delete;

  bool opened() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  int errnum() const { return error_; }
  // Why it was not opened: the system's text.
  std::string error() const { return std::strerror(error_); }
  // The same in words: a link in its place, or a file that is not ours to read as the
  // recording's, is none of its own.
  std::string reason() const {
    if (error_ == ELOOP || error_ == EINVAL) return L("它不是这段录屏自己的文件。");
    return ff::failureReason(AVERROR(error_));
  }
  const struct stat& status() const { return st_; }
  // The opened file itself, by a name FFmpeg can open.
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_ = -1;
  int error_ = 0;
  struct stat st_ {};
};

std::string readFailure(const fs::path& file) {
  return L("无法读取文件 {0}。", shownPath(file.string()));
}

// The recording's file `file` could not be read, for `reason` (in words): nothing was
// written, and `then` says what to do.
StudioError unreadable(const fs::path& file, std::string_view reason, std::string_view then = {}) {
  return StudioError(appendSentence(withReason(readFailure(file), reason),
                                    joinSentences({L("录制的文件都原样保留。"), then})));
}

// Whether the companion file `name` the journal names, in `dir` open as `folder`, is part of
// the document: it is when it holds packets of `kind`. One that is not there, or that holds
// nothing yet (its process died, or the disk filled, before its first fragment), has nothing
// to leave out. One that cannot be read, or holds something that reads as no movie, stops the
// recovery: left out, it would be lost with the journal that holds its offset. It is opened
// and read once, through the descriptor that was checked.
bool holds(int folder, const fs::path& dir, const std::string& name, AVMediaType kind) {
  const OwnFile file(folder, name);
  const std::string moveOut = L("如要在没有它的情况下恢复录屏，请把它移出该文件夹，然后再次恢复。");
  if (!file.opened() && file.errnum() == ENOENT) return false;
  if (!file.opened()) throw unreadable(dir / name, file.reason(), moveOut);
  std::string reason;
  if (movieHolds(file.path(), kind, &reason)) return true;
  // It opened and holds nothing yet, or it is empty.
  if (reason.empty() || file.status().st_size == 0) return false;
  throw unreadable(dir / name, reason, moveOut);
}

double seconds(const struct timespec& t) {
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The wall-clock time the file open as `fd` was made at, where the file system keeps it.
std::optional<double> bornAt(int fd) {
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_BTIME))
    return std::nullopt;
  return double(sx.stx_btime.tv_sec) + double(sx.stx_btime.tv_nsec) / 1e9;
}

// The longest the recording can have lasted, by what the folder itself says rather than by
// what any box of the movie claims: its pointer track was sampled as long as it recorded,
// and its files were written from its time 0 (the journal's header, or the journal's birth)
// to its last moment. None when nothing says.
std::optional<double> longestPossible(const JournalContents& journal, const OwnFile& journalFile,
                                      const OwnFile& movieFile) {
  std::optional<double> longest;
  if (!journal.samples.empty()) longest = journal.samples.back().time + kJournalLag;
  const std::optional<double> start =
      journal.header.startTime ? journal.header.startTime : bornAt(journalFile.fd());
  if (start) {
    const double lastWrite =
        std::max(seconds(journalFile.status().st_mtim), seconds(movieFile.status().st_mtim));
    const double span = lastWrite - *start + kClockSlack;
    if (span > 0) longest = std::max(longest.value_or(0), span);
  }
  return longest;
}

struct MovieLength {
  bool hasVideo = false;
  double end = 0;  // end of the last whole video packet
  int width = 0;
  int height = 0;
};

// Reads packet times only (no decoding) of the movie `file` (shown as `shown`); a torn last
// fragment ends the reading there, and so does damage. With `longest`, a packet that claims
// to start later is passed over and none ends later. A read that fails stops the recovery.
MovieLength movieLength(const fs::path& shown, const OwnFile& file, std::optional<double> longest) {
  MovieLength m;
  if (!file.opened()) throw unreadable(shown, file.reason());
  std::string reason;
  ff::InputFormatPtr in = ff::openInput(file.path(), &reason);
  if (!in) throw unreadable(shown, reason);
  const int vi = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (vi < 0) return m;
  m.width = in->streams[vi]->codecpar->width;
  m.height = in->streams[vi]->codecpar->height;
  const int rc = readPackets(in.get(), AVMEDIA_TYPE_VIDEO, [&](double start, double end) {
    if (longest) end = std::min(end, *longest);
    if (!longest || start <= *longest) {
      m.hasVideo = true;
      m.end = std::max(m.end, end);
    }
    return true;
  });
  if (rc < 0) throw unreadable(shown, ff::failureReason(rc));
  return m;
}

// The time of day the file was last written.
QTime lastWritten(const struct stat& st) {
  const qint64 ms = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  return QDateTime::fromMSecsSinceEpoch(ms).time();
}

// A file named by the journal: one of the folder's own, by a plain name.
std::optional<std::string> ownFile(const std::optional<std::string>& name) {
  if (!name || !isPlainFileName(*name)) return std::nullopt;
  return name;
}

// What a folder holds of a recording that was never finished.
enum class Left {
  nothing,
  // Movie and pointer journal but no document: one a recording left behind (or one still
  // being made).
  recording,
  // Movie, journal and document: a recovery (or the recording's own stop) ended after the
  // document was in place and before the journal was removed.
  commit,
};

Left leftIn(int folder) {
  struct stat st {};
  if (::fstatat(folder, kMovie, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      ::fstatat(folder, kPointerJournalName, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return Left::nothing;
  if (::fstatat(folder, kDocument, &st, AT_SYMLINK_NOFOLLOW) == 0) return Left::commit;
  return errno == ENOENT ? Left::recording : Left::nothing;
}

// The movies of the recording the journal describes: the screen's, and the companions'.
std::vector<std::string> moviesOf(const JournalHeader& h) {
  std::vector<std::string> movies{kMovie};
  for (const auto& name : {ownFile(h.cameraFile), ownFile(h.audioFile)})
    if (name && std::find(movies.begin(), movies.end(), *name) == movies.end())
      movies.push_back(*name);
  return movies;
}

// What follows the document once it is in place in `dir`, open as `folder`: the movies torn
// off at their end are made to end at their last whole frame, which is what the document
// reads of them already; a movie with a second name is left as it is, since writing it would
// change it there too. The space held for the document goes, then the journal, last (only
// the folder's own name of it). Each step does nothing when done before, so that a folder
// whose recovery stopped anywhere after the document is finished by the next. A repair that
// fails keeps the journal for the next to try again, and so does a journal that could not be
// removed: said in the RecoveryUnfinished thrown, which names the file. Nothing the movies
// or the document hold was known to be on disk: they are synced, with the folder, before
// the journal goes, and one that could not be keeps it too. `unfinished`: what is left
// already (the document's own sync).
void finishAfterDocument(int folder, const fs::path& dir, const std::vector<std::string>& movies,
                         const Clip& clip, std::string unfinished = {}) {
  auto leave = [&](const std::string& sentence, int errnum) {
    if (unfinished.empty())
      unfinished = systemFailure(sentence, errnum, nextStartFinishes(), std::strerror(errnum));
  };
  for (const std::string& name : movies) {
    int errnum = 0;
    if (!repairCutMovie(folder, name, &errnum) && errnum != 0)
      leave(L("无法修复影片 {0} 被截断的结尾。", shownPath((dir / name).string())), errnum);
    // Syncing writes nothing: a movie with a second name is synced too. One that is not there
    // (a companion that never began), or none of the folder's own, has nothing to keep. A
    // movie's own sync that fails is told whatever it answers: only a folder's EINVAL says
    // that the file system has nothing to sync.
    const OwnFile movie(folder, name);
    if (!movie.opened()) {
      errnum = movie.errnum();
      if (errnum != ENOENT && errnum != ELOOP && errnum != EINVAL)
        leave(writtenNotDurable((dir / name).string()), errnum);
    } else if (::fsync(movie.fd()) != 0) {
      leave(writtenNotDurable((dir / name).string()), errno);
    }
  }
  if (const int errnum = platform::syncFolderAt(folder))
    leave(writtenNotDurable((dir / kDocument).string()), errnum);
  int errnum = 0;
  releaseDocumentReserve(folder, &errnum);
  if (errnum != 0)
    leave(L("无法删除文件 {0}。", shownPath((dir / kDocumentReserveName).string())), errnum);
  if (unfinished.empty() && ::unlinkat(folder, kPointerJournalName, 0) != 0 && errno != ENOENT) {
    const int errnum = errno;
    leave(L("无法删除文件 {0}。", shownPath((dir / kPointerJournalName).string())), errnum);
  }
  if (!unfinished.empty()) throw RecoveryUnfinished(unfinished, clip);
}

// Rebuilds the document of `dir`, which `lock` holds. Every file is read through the folder's
// descriptor, and everything the document says is decided before anything is written: on
// any failure no document is written, and nothing removed or repaired.
Clip rebuild(const fs::path& dir, const RecordingLock& lock) {
  const int folder = lock.folder();
  const fs::path journalPath = dir / kPointerJournalName;
  const OwnFile journalFile(folder, kPointerJournalName);
  std::string error = journalFile.error();
  auto journal = journalFile.opened() ? readPointerJournal(journalFile.fd(), &error) : std::nullopt;
  if (!journal) throw StudioError(withDetail(readFailure(journalPath), error));
  const JournalHeader& h = journal->header;
  const auto cameraFile = ownFile(h.cameraFile);
  const auto audioFile = ownFile(h.audioFile);
  // The movie the document is built on is the folder's own plain file (never a link), read
  // through the descriptor that was checked, as far as its last whole frame: as the repair
  // after the document will leave it, or as it reads when it has a second name and is left.
  const OwnFile movieFile(folder, kMovie);
  const std::optional<double> longest =
      movieFile.opened() ? longestPossible(*journal, journalFile, movieFile) : std::nullopt;
  const MovieLength movie = movieLength(dir / kMovie, movieFile, longest);
  if (!movie.hasVideo || !(movie.end > 0)) throw StudioError(readFailure(dir / kMovie));

  Clip clip;
  clip.id = Uuid::random();
  clip.title = DisplayRecorder::titleAt(lastWritten(journalFile.status()));
  clip.duration = movie.end;
  clip.screenPath = fs::absolute(dir / kMovie).string();
  clip.isDemo = false;
  clip.width = h.width > 0 ? h.width : movie.width;
  clip.height = h.height > 0 ? h.height : movie.height;
  if (cameraFile && holds(folder, dir, *cameraFile, AVMEDIA_TYPE_VIDEO)) {
    clip.cameraPath = fs::absolute(dir / *cameraFile).string();
    clip.cameraOffset = h.cameraOffset;
  }
  if (audioFile && holds(folder, dir, *audioFile, AVMEDIA_TYPE_AUDIO)) {
    clip.audioPath = fs::absolute(dir / *audioFile).string();
    clip.audioOffset = h.audioOffset;
  }
  std::vector<PointerSample> samples;
  samples.reserve(journal->samples.size());
  for (const auto& s : journal->samples) {
    if (s.time > clip.duration) break;
    samples.push_back(s);
  }
  clip.samples = std::move(samples);

  // A document the app would refuse is no recovery: nothing is written, the journal stays.
  std::string bytes;
  try {
    bytes = encodeClip(clip);
  } catch (const std::exception& e) {
    throw StudioError(appendSentence(
        withReason(L("无法用 {0} 中的录屏重建出可以打开的项目。", shownPath(dir.string())),
                   e.what()),
        L("录制的文件都原样保留。")));
  }
  // The space held for the document goes back for it (room on a full disk), and is held
  // again when the document cannot be written after all.
  const int64_t reserved = releaseDocumentReserve(folder);
  bool inPlace = false;
  error = platform::writeFileAtomicallyAt(folder, kDocument, bytes, &inPlace);
  if (!error.empty() && !inPlace) {
    holdDocumentReserve(folder, reserved);
    throw StudioError(systemFailure(L("无法写入文件 {0}。", shownPath((dir / kDocument).string())),
                                    systemErrorNumberOf(error), {}, error));
  }
  // In place but not known on disk: the journal stays for the next to make it so.
  std::string unsynced;
  if (!error.empty())
    unsynced = systemFailure(writtenNotDurable((dir / kDocument).string()),
                             systemErrorNumberOf(error), nextStartFinishes(), error);
  finishAfterDocument(folder, dir, moviesOf(h), clip, unsynced);
  return clip;
}

// The folder's document is in place already, the journal still beside it: the recovery is
// finished without deciding anything again, and the document is what it says.
Clip finishRecovery(const fs::path& dir, const RecordingLock& lock) {
  const int folder = lock.folder();
  const OwnFile documentFile(folder, kDocument);
  std::optional<Clip> clip;
  std::string error = documentFile.error();
  if (documentFile.opened()) {
    try {
      clip = decodeClipFile(documentFile.path());
    } catch (const std::exception& e) {
      error = e.what();
    }
  }
  if (!clip) throw StudioError(withDetail(readFailure(dir / kDocument), error));
  // Without a journal that reads, the movies the document names are the ones known.
  const OwnFile journalFile(folder, kPointerJournalName);
  const auto journal =
      journalFile.opened() ? readPointerJournal(journalFile.fd(), nullptr) : std::nullopt;
  JournalHeader named;
  if (journal) {
    named = journal->header;
  } else {
    auto nameOf = [](const std::optional<std::string>& path) -> std::optional<std::string> {
      if (!path) return std::nullopt;
      return fs::path(*path).filename().string();
    };
    named.cameraFile = nameOf(clip->cameraPath);
    named.audioFile = nameOf(clip->audioPath);
  }
  finishAfterDocument(folder, dir, moviesOf(named), *clip);
  return *clip;
}

}  // namespace

bool needsRecovery(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool needs = leftIn(fd) != Left::nothing;
  ::close(fd);
  return needs;
}

std::optional<Clip> recoverRecording(const std::string& folder) {
  const fs::path dir(folder);
  // Held while this works: a recording still being made holds it, and so does another
  // recovery of the same folder.
  RecordingLock lock;
  int errnum = 0;
  if (!lock.tryTake(dir, &errnum)) {
    if (errnum == 0 || errnum == ENOENT) return std::nullopt;
    if (errnum == ELOOP)
      throw StudioError(L("录制文件夹 {0} 是符号链接，不会从它恢复。", shownPath(folder)));
    throw StudioError(systemFailure(L("无法打开录屏文件夹 {0}。", shownPath(folder)), errnum));
  }
  // What a write of the document killed before its rename left: no one writes here now.
  const Left left = leftIn(lock.folder());
  if (left != Left::nothing) platform::removeUnfinishedWritesAt(lock.folder(), kDocument);
  switch (left) {
    case Left::nothing:
      return std::nullopt;
    case Left::recording:
      return rebuild(dir, lock);
    case Left::commit:
      return finishRecovery(dir, lock);
  }
  return std::nullopt;
}

RecoveryReport recoverRecordings(const std::string& recordingsFolder, std::stop_token stop) {
  RecoveryReport report;
  std::error_code ec;
  std::vector<std::pair<fs::file_time_type, fs::path>> folders;
  for (fs::directory_iterator it(recordingsFolder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry;
    // A link is none of our recording folders.
    if (it->is_symlink(entry) || !it->is_directory(entry) || !needsRecovery(it->path().string()))
      continue;
    folders.emplace_back(fs::last_write_time(it->path() / kPointerJournalName, entry), it->path());
  }
  std::sort(folders.begin(), folders.end());
  for (const auto& [when, folder] : folders) {
    // The rest wait for the next start.
    if (stop.stop_requested()) break;
    try {
      // A recording still being made is left alone, and not spoken of.
      if (auto clip = recoverRecording(folder.string()))
        report.recovered.push_back({folder.string(), std::move(*clip), {}});
    } catch (const RecoveryUnfinished& e) {
      report.unfinished.push_back({folder.string(), e.clip(), e.what()});
    } catch (const std::exception& e) {
      report.failed.emplace_back(folder.string(), e.what());
    }
  }
  return report;
}

std::string recoveryNotice(const RecoveryReport& report) {
  // One line of it shows: what asks something of the person comes first, each sentence
  // leading with what it means and naming the folder after.
  std::string text;
  for (const auto& failed : report.failed) {
    text = joinSentences({text, L("无法恢复意外中断的录屏：文件仍保留在 {0}，"
                                  "可以打开该文件夹取回需要的内容，或将其删除。",
                                  shownPath(failed.first))});
  }
  for (const auto& unfinished : report.unfinished) {
    text = joinSentences({text, L("恢复未完成：意外中断的录屏已重建为可以打开的项目，Vantry "
                                  "下次启动时会再试其余部分。录屏在 {0}。",
                                  shownPath(unfinished.folder))});
  }
  if (!report.recovered.empty()) {
    text =
        joinSentences({text, L("已恢复 {0} 个意外中断的录屏。", int64_t(report.recovered.size()))});
  }
  return text;
}

}  // namespace vantry
