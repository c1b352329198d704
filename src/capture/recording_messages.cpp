/*
 * Turns failures met during recording into the localized sentences a person reads: each function
 * picks a template by its case, fills in paths through shownPath and lengths through
 * shownDuration, and hands the result to systemFailure, joinSentences or withDetail, which add the
 * reason and the advice. The local helpers keep one rule for each choice of wording, such as when
 * a disk counts as full and when a length counts as under a second, so every message words the
 * same case the same way.
 */
#include "capture/recording_messages.h"

#include <cerrno>
#include <cmath>
#include <filesystem>

#include "localization/localization.h"
#include "localization/user_message.h"

namespace vantry {

std::string recordingWriteFailure(RecordingFile file, const std::string& path, int errnum,
                                  std::string_view detail, std::string_view then) {
  const std::string shown = shownPath(path);
  std::string sentence;
  switch (file) {
    case RecordingFile::screen:
      sentence = L("无法写入录屏文件 {0}。", shown);
      break;
    case RecordingFile::camera:
      sentence = L("无法写入摄像头录像 {0}。", shown);
      break;
    case RecordingFile::voice:
      sentence = L("无法写入配音文件 {0}。", shown);
      break;
  }
  // systemFailure takes `then` before `detail`, the reverse of this function's own parameters.
  return systemFailure(std::move(sentence), errnum, then, detail);
}

std::string recordingFolderFailure(const std::string& recordingsFolder, int errnum,
                                   std::string_view detail) {
  // The advice here is the same for every errnum; writeAdvice is not consulted.
  return systemFailure(L("无法在 {0} 中创建录制文件夹。", shownPath(recordingsFolder)), errnum,
                       L("请确认这个位置可以写入，然后重新录制。"), detail);
}

namespace {

bool outOfSpace(int errnum) {
  // A full disk, a full quota and a file past its size limit all get the advice to free space.
  return errnum == ENOSPC || errnum == EDQUOT || errnum == EFBIG;
}

}  // namespace

std::string writeAdvice(int errnum) {
  return outOfSpace(errnum) ? L("请释放一些磁盘空间，然后重新录制。")
                            : L("请检查磁盘和录制文件夹，然后重新录制。");
}

std::string recoveryAdvice(int errnum, const std::string& folder) {
  const std::string shown = shownPath(folder);
  return outOfSpace(errnum) ? L("录制保存在 {0}，腾出空间后重新打开 Vantry 即可恢复。", shown)
                            : L("录制保存在 {0}，检查磁盘后重新打开 Vantry 即可恢复。", shown);
}

std::string nextStartFinishes() {
  return L("项目已写好，可以打开；Vantry 下次启动时或下次恢复时会再试一次。");
}

std::string notDurableWarning(const std::string& path, const std::string& syncError) {
  // The error number is read back from the sync's text, and the advice names the file's folder:
  // "/x/rec/screen.mp4" gives "/x/rec".
  const int errnum = systemErrorNumberOf(syncError);
  return systemFailure(writtenNotDurable(path), errnum,
                       recoveryAdvice(errnum, std::filesystem::path(path).parent_path().string()),
                       syncError);
}

std::string recordingFolderRemoved(const std::string& folder) {
  return L("录制文件夹 {0} 在录制中被删除了，这段录制没有保留任何内容。请重新录制。",
           shownPath(folder));
}

std::string recordingFolderMoved(const std::string& folder, const std::string& movedTo) {
  const std::string shown = shownPath(folder);
  // Each template uses {0} twice, and both take `shown`.
  return movedTo.empty()
             ? L("录制文件夹 {0} 在录制中被移走了，录制的文件都保留在移走的文件夹里。请把它移回 "
                 "{0}，然后重新打开 Vantry 即可恢复这段录制。",
                 shown)
             : L("录制文件夹 {0} 在录制中被移到了 {1}，录制的文件都保留在那里。请把它移回 "
                 "{0}，然后重新打开 Vantry 即可恢复这段录制。",
                 shown, shownPath(movedTo));
}

namespace {

// Less than a second kept reads as such, not as "00:00"; more is rounded, not cut.
bool underASecond(double seconds) {
  // Written as a negation so that NaN also reads as under a second: 0.4 gives true, 1.0 gives
  // false.
  return !(seconds >= 1);
}

std::string roundedDuration(double seconds) {
  // std::round rounds halves away from zero: 24.5 shows as 25 seconds, 24.4 as 24.
  return shownDuration(std::round(seconds));
}

}  // namespace

std::string recordingKept(double seconds, const std::string& folder, std::string_view advice) {
  const std::string shown = shownPath(folder);
  return joinSentences({underASecond(seconds)
                            ? L("已保留不到一秒的录制，保存在 {0}。", shown)
                            : L("已保留 {0} 的录制，保存在 {1}。", roundedDuration(seconds), shown),
                        advice});
}

std::string trackKept(KeptTrack track, std::optional<double> seconds) {
  const bool camera = track == KeptTrack::camera;
  // No value means the file holds nothing of the track, which differs from 0, which reads as under
  // a second.
  if (!seconds) return camera ? L("没有保留任何摄像头画面。") : L("没有保留任何声音。");
  if (underASecond(*seconds))
    return camera ? L("已保留不到一秒的摄像头画面。") : L("已保留不到一秒的声音。");
  const std::string shown = roundedDuration(*seconds);
  return camera ? L("已保留 {0} 的摄像头画面。", shown) : L("已保留 {0} 的声音。", shown);
}

std::string cameraAndSoundKept(std::optional<double> picture, std::optional<double> sound) {
  if (!picture && !sound) return L("摄像头画面和声音都没有保留。");
  if (picture && sound && underASecond(*picture) && underASecond(*sound))
    return L("已保留不到一秒的摄像头画面和声音。");
  // Both tracks at least a second and the same once rounded (25.3 and 24.6 both show 25) share one
  // sentence. Any other mix, including only one track kept, gets one sentence from trackKept for
  // each.
  if (picture && sound && !underASecond(*picture) && !underASecond(*sound) &&
      roundedDuration(*picture) == roundedDuration(*sound))
    return L("已保留 {0} 的摄像头画面和声音。", roundedDuration(*picture));
  return joinSentences({trackKept(KeptTrack::camera, picture), trackKept(KeptTrack::sound, sound)});
}

std::string longestRecordingReached(double longest) {
  const double hours = longest / 3600;
  // Only a whole number of hours, at least one, is said in hours: 7200 gives 2. 5400 (1.5 hours)
  // falls through to shownDuration.
  if (hours >= 1 && hours == std::floor(hours))
    return L("录制已达到一个项目能容纳的最长时长 {0} 小时，自动停止了。", int64_t(hours));
  return L("录制已达到一个项目能容纳的最长时长 {0}，自动停止了。", shownDuration(longest));
}

std::string longestRecordingAdvice() {
  return L("要继续录制，请开始新的录制。");
}

std::string lostInputMessage(LostInput what, double keptSeconds, std::string_view detail) {
  std::string text;
  switch (what) {
    case LostInput::cameraDevice:
      // keptSeconds is always passed as a value here, so trackKept never says that nothing was
      // kept.
      text = joinSentences({L("摄像头在录制中断开了。"), L("设备已断开或被拔出。"),
                            trackKept(KeptTrack::camera, keptSeconds),
                            L("请检查摄像头，然后重新录制。")});
      break;
    case LostInput::microphoneDevice:
    case LostInput::soundServer:
      // The microphone and the sound server share the message; only the second sentence, the
      // cause, differs.
      text = joinSentences(
          {L("麦克风在录制中断开了。"),
           what == LostInput::soundServer ? L("声音服务已停止。") : L("设备已断开或被拔出。"),
           trackKept(KeptTrack::sound, keptSeconds), L("请检查麦克风和声音服务，然后重新录制。")});
      break;
  }
  return withDetail(std::move(text), detail);
}

}  // namespace vantry
