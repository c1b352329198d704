// Preloaded (LD_PRELOAD) into a program under test, it puts the program on a file system whose
// folders cannot be synced: fsync and fdatasync of a folder answer EINVAL, as on VirtualBox
// shared folders, or the error VANTRY_FOLDER_SYNC_ERROR names ("EIO": a failing disk). A
// file's own sync goes through. Each refusal adds a line to the file VANTRY_FOLDER_SYNC_LOG
// when it is set, so that a test knows the program met one.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int refusal() {
  const char* name = getenv("VANTRY_FOLDER_SYNC_ERROR");
  if (name && strcmp(name, "EIO") == 0) return EIO;
  return EINVAL;
}

int syncUnlessFolder(long call, int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) return int(syscall(call, fd));
  if (const char* log = getenv("VANTRY_FOLDER_SYNC_LOG")) {
    const int out = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out >= 0) {
      if (write(out, "refused\n", 8) != 8) {
      }
      close(out);
    }
  }
  errno = refusal();
  return -1;
}

}  // namespace

extern "C" int fsync(int fd) {
  return syncUnlessFolder(SYS_fsync, fd);
}

extern "C" int fdatasync(int fd) {
  return syncUnlessFolder(SYS_fdatasync, fd);
}
