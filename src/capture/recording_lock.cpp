#include "capture/recording_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vantry {

namespace {

std::atomic<int> gLockFault{0};

// How long after its last write a folder on a file system without locks may still be
// written by a recording: it writes its pointer journal every half second.
constexpr time_t kQuietSeconds = 60;

int lockFolder(int folder) {
  if (const int fault = gLockFault.load()) return fault;
  return ::flock(folder, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
}

// The file system keeps no locks for this folder. (EBADF: an NFS client that emulates flock
// with byte-range locks, which a folder's descriptor cannot hold.)
bool noLocksHere(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EBADF;
}

bool recent(const struct timespec& when, time_t now) {
  // A time ahead of this clock (another machine's) counts as recent too.
  return when.tv_sec > now - kQuietSeconds;
}

// Whether the folder open as `folder`, or anything in it, was written within the last
// minute. Read through the folder's own descriptor; an entry that cannot be looked at counts
// as written, and so does a folder that cannot be listed.
bool writtenLately(int folder) {
  const time_t now = ::time(nullptr);
  struct stat st {};
  if (::fstat(folder, &st) != 0 || recent(st.st_mtim, now)) return true;
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (!dir) {
    if (listing >= 0) ::close(listing);
    return true;
  }
  bool lately = false;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        recent(st.st_mtim, now)) {
      lately = true;
      break;
    }
  }
  ::closedir(dir);
  return lately;
}

// The folders this process's recoveries hold or are taking: an editor of this process waits
// for them instead of taking the recovery for another editor.
std::mutex gRecoveriesMutex;
std::condition_variable gRecoveryEnded;
std::vector<RecordingLock::Identity> gRecoveries;

bool recovering(const RecordingLock::Identity& folder) {
  for (const auto& held : gRecoveries)
    if (held == folder) return true;
  return false;
}

// Waits while a recovery of this process holds `folder`; false when none did.
bool waitForRecovery(const RecordingLock::Identity& folder) {
  std::unique_lock lock(gRecoveriesMutex);
  if (!recovering(folder)) return false;
  gRecoveryEnded.wait(lock, [&] { return !recovering(folder); });
  return true;
}

}  // namespace

RecordingLock::~RecordingLock() {
  release();
}

void RecordingLock::failLocksForTesting(int error) {
  gLockFault.store(error);
}

int RecordingLock::take(const std::filesystem::path& folder, Taker taker,
                        std::optional<Identity> open) {
  release();
  // The folder itself, never a link in its place: O_NOFOLLOW with O_DIRECTORY refuses one.
  // An editor's project may be reached through one: its file is written through it.
  const int noLink = taker == Taker::editor ? 0 : O_NOFOLLOW;
  const int dir =
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | noLink | O_CLOEXEC);
  if (dir < 0) {
    const int error = errno;
    struct stat st {};
    const bool link =
        noLink && error == ENOTDIR && ::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    return link ? ELOOP : error;
  }
  struct stat st {};
  if (::fstat(dir, &st) != 0) {
    const int error = errno;
    ::close(dir);
    return error;
  }
  const Identity id{st.st_dev, st.st_ino};
  if (open && *open == id) {
    ::close(dir);
    return EALREADY;
  }
  if (taker == Taker::recovery) {
    // Counted before it locks: an editor refused meanwhile finds it and waits.
    std::lock_guard lock(gRecoveriesMutex);
    gRecoveries.push_back(id);
  }
  int error = lockFolder(dir);
  while (taker == Taker::editor && error == EWOULDBLOCK && waitForRecovery(id))
    error = lockFolder(dir);
  const bool unlocked = noLocksHere(error);
  // A recording starts unprotected and so does an editor; a recovery goes ahead only where
  // no writer can be alive.
  if (unlocked && (taker != Taker::recovery || !writtenLately(dir))) error = 0;
  if (noLocksHere(error)) error = EWOULDBLOCK;
  folder_ = dir;
  identity_ = id;
  enforced_ = !unlocked;
  recovering_ = taker == Taker::recovery;
  if (error) {
    release();
    return error;
  }
  return 0;
}

std::string RecordingLock::takeNew(const std::filesystem::path& folder) {
  const int error = take(folder, Taker::recording);
  return error ? std::strerror(error) : std::string();
}

bool RecordingLock::tryTake(const std::filesystem::path& folder, int* errnum) {
  const int error = take(folder, Taker::recovery);
  if (errnum) *errnum = error == EWOULDBLOCK ? 0 : error;
  return error == 0;
}

RecordingLock::Whereabouts RecordingLock::whereabouts(const std::filesystem::path& path) const {
  using State = Whereabouts::State;
  struct stat held {};
  if (folder_ < 0 || ::fstat(folder_, &held) != 0) return {};
  // A removed folder keeps no link: every file in it was removed before it.
  if (held.st_nlink == 0) return {State::removed, {}};
  auto same = [&](const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_dev == held.st_dev && st.st_ino == held.st_ino;
  };
  struct stat there {};
  if (::lstat(path.c_str(), &there) == 0 && same(there)) return {State::inPlace, {}};
  // The kernel follows a folder through its renames; the path it names is taken only when it
  // still leads to this very folder.
  char target[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(folder_);
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0 || target[0] != '/') return {State::moved, {}};
  const std::string named(target, std::size_t(n));
  if (named.ends_with(" (deleted)")) return {State::removed, {}};
  const std::filesystem::path now(named);
  const int dir = ::open(now.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const bool reached = dir >= 0 && ::fstat(dir, &there) == 0 && same(there);
  if (dir >= 0) ::close(dir);
  return {State::moved, reached ? now : std::filesystem::path()};
}

int RecordingLock::takeForEditing(const std::filesystem::path& folder,
                                  std::optional<Identity> open) {
  return take(folder, Taker::editor, open);
}

std::optional<RecordingLock::Identity> RecordingLock::identity() const {
  if (!held()) return std::nullopt;
  return identity_;
}

void RecordingLock::release() {
  if (folder_ >= 0) ::close(folder_);
  folder_ = -1;
  if (!std::exchange(recovering_, false)) return;
  // Closed first: an editor woken now finds the folder unlocked.
  {
    std::lock_guard lock(gRecoveriesMutex);
    for (auto it = gRecoveries.begin(); it != gRecoveries.end(); ++it) {
      if (*it == identity_) {
        gRecoveries.erase(it);
        break;
      }
    }
  }
  gRecoveryEnded.notify_all();
}

}  // namespace vantry
