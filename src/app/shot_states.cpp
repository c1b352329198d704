/*
 * Renders the studio window in named states as pictures, without putting anything on a screen.
 * `shotStates` gathers the built-in, inspector and overlay states once, and `registerShotState`
 * replaces one by name or adds it. `renderShot` builds a fresh `Studio` from
 * `offscreenStudioServices` and a fresh window, applies the state, and either runs the state's own
 * render or grabs the window with its sheets and alert drawn over it. The quiet fakes give fixed
 * displays, windows and icons and never record. The listing gate is shared by every shot, and
 * `finishShot` must release it after each one.
 */
#include "app/shot_states.h"

#include "app/error_alert.h"
#include "app/main_column.h"
#include "app/studio_window.h"
#include "design/language_settings_view.h"
#include "inspector/inspector_column.h"
#include "player/fullscreen_player.h"
#include "player/playback_controls.h"
#include "setup/window_sheet.h"
#include "timeline/timeline_lanes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QImage>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "capture/display_recorder.h"
#include "capture/recording_recovery.h"
#include "localization/qt/qt_text.h"
#include "localization/user_message.h"
#include "studio/studio.h"

namespace vantry {

namespace {

// Only `FixedScreens` gives this id a name; the capture listing has display 1 alone.
constexpr platform::DisplayId kLongNamedDisplay = 2;
// Used by the window listing, the icon switch and the window-recording states, so these stay in
// step.
constexpr platform::WindowId kTerminalWindow = 0x3400007;

// Starts and stops nothing: the states push the live picture themselves through
// `setLiveScreenImage`.
class QuietPreview final : public LivePreview {
 public:
  void start(platform::DisplayId, std::optional<platform::WindowId>) override {}
  void stop() override {}
};

// Drops the frame callback, so no camera frame ever arrives.
class QuietCamera final : public LiveCamera {
 public:
  void setOnFrame(std::function<void(const QImage&)>) override {}
  void preparePreview() override {}
  void stopPreview() override {}
};

// Always answers the same place, the centre of the single 1920 x 1080 display the capture lists.
class StillPointer final : public platform::PointerSource {
 protected:
  std::optional<Raw> query() override { return Raw{{960, 540}, false, 0}; }
};

// The desktop's windows as the window sheet lists them.
std::vector<platform::WindowInfo> shotWindows() {
  // Each window gets the same string for both application fields and a frame at 120, 80 of the
  // given size.
  auto window = [](platform::WindowId id, const char* app, const char* title, double w, double h) {
    platform::WindowInfo info;
    info.id = id;
    info.application = {app, app, 0};
    info.title = title;
    info.frame = {120, 80, w, h};
    return info;
  };
  // The last entry has an empty application name, and like the fourth it has no icon in
  // `windowIcon`.
  return {window(0x2a00004, "Firefox", "Vantry — Release notes", 1440, 900),
          window(kTerminalWindow, "Terminal", "~/projects/vantry — build", 1100, 720),
          window(0x1e00003, "Slides", "Quarterly review.odp", 1600, 1000),
          window(0x2200009, "Inkscape", "logo-draft.svg", 1280, 800),
          window(0x4c00002, "", "Untitled document", 900, 640)};
}

// Holds the window listing of the capture while a state shows the list loading.
struct ListingGate {
  // Guards `held`; `opened` wakes every thread waiting in `pass`.
  std::mutex mutex;
  std::condition_variable opened;
  bool held = false;

  // `hold(true)` makes `pass` block until a later `hold(false)`; the notify comes after the lock
  // is released.
  void hold(bool on) {
    {
      std::lock_guard lock(mutex);
      held = on;
    }
    opened.notify_all();
  }
  // Returns at once when nothing is held; the predicate makes a spurious wakeup wait again.
  void pass() {
    std::unique_lock lock(mutex);
    opened.wait(lock, [this] { return !held; });
  }
};

// One gate, shared by every `QuietCapture` and every shot, since the capture is created anew each
// time.
ListingGate& listingGate() {
  static ListingGate gate;
  return gate;
}

// A rounded square in the application's colour with its initial.
QImage applicationIcon(QColor colour, QChar initial) {
  // 48 x 48 with a transparent background; the square is inset 3 points, 42 wide with corners of
  // radius 11.
  QImage icon(48, 48, QImage::Format_ARGB32_Premultiplied);
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient fill(0, 0, 0, 48);
  // Lighter at the top and darker at the bottom.
  fill.setColorAt(0, colour.lighter(125));
  fill.setColorAt(1, colour.darker(130));
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(3, 3, 42, 42), 11, 11);
  p.setPen(Qt::white);
  QFont font = p.font();
  font.setPixelSize(24);
  font.setBold(true);
  p.setFont(font);
  p.drawText(QRectF(3, 3, 42, 42), Qt::AlignCenter, QString(initial));
  return icon;
}

// Capture that lists one display and the five windows above; it makes previews and cameras that
// stay silent and makes no recording.
class QuietCapture final : public StudioCapture {
 public:
  platform::ShareableContent shareableContent() override {
    // Runs on the capture worker: while the gate is held it waits here, and the window sheet stays
    // in its loading state.
    listingGate().pass();
    platform::ShareableContent content;
    // A single display, id 1, at the origin and 1920 x 1080, the size of every synthetic desktop
    // the states show.
    content.displays.push_back({1, "DP-1", {0, 0, 1920, 1080}, true, 1.0});
    content.windows = shotWindows();
    return content;
  }
  // The requested size is ignored; each icon is 48 x 48.
  QImage windowIcon(platform::WindowId id, int) override {
    switch (id) {
      case 0x2a00004:
        return applicationIcon(QColor(0x3B82F6), QLatin1Char('F'));
      case kTerminalWindow:
        return applicationIcon(QColor(0x16A34A), QLatin1Char('T'));
      case 0x1e00003:
        return applicationIcon(QColor(0xE11D48), QLatin1Char('S'));
      default:
        return {};  // drawn with the generic window symbol
    }
  }
  platform::ApplicationInfo ownApplication() override { return {"Vantry", "Vantry", 0, true}; }
  std::unique_ptr<LivePreview> makePreview() override { return std::make_unique<QuietPreview>(); }
  std::shared_ptr<LiveCamera> makeCamera() override { return std::make_shared<QuietCamera>(); }
  // No recording object is made, so the recording states set the controller's flags directly
  // instead.
  std::unique_ptr<Recording> makeRecording() override { return nullptr; }
  std::unique_ptr<platform::PointerSource> makePointer() override {
    return std::make_unique<StillPointer>();
  }
};

// Display names as the header reads them, matching the capture's listing for display 1.
class FixedScreens final : public ScreenNames {
 public:
  std::optional<std::string> displayName(platform::DisplayId id) const override {
    if (id == 1) return std::string("DP-1");
    // A name as long as real ones get, for the header's fit.
    if (id == kLongNamedDisplay) return std::string("DisplayPort-0");
    // Any other id, none of the listed ones, has no name.
    return std::nullopt;
  }
  platform::DisplayId primaryDisplay() const override { return 1; }
};

// Every chooser answers as if cancelled, so no file dialog ever waits for an answer.
class CancelledDialogs final : public StudioDialogs {
 public:
  std::optional<std::string> chooseProject() override { return std::nullopt; }
  std::optional<std::string> chooseExportDestination(const std::string&,
                                                     const ExportOptions&) override {
    return std::nullopt;
  }
};

// Each desktop action does nothing and never calls its done callback.
class QuietDesktop final : public StudioDesktop {
 public:
  void openFolder(const std::string&, DesktopDone) override {}
  void revealFile(const std::string&, DesktopDone) override {}
  void openFile(const std::string&, DesktopDone) override {}
  void openPermissionHelp() override {}
};

// Runs the event loop until `done` holds, for at most five seconds.
void settle(const std::function<bool()>& done) {
  // Events run in slices of up to 20 ms; after 5000 ms it returns whether or not `done` holds, and
  // callers go on with whatever state was reached.
  QElapsedTimer waited;
  waited.start();
  while (!done() && waited.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The window sheet over a listing that has arrived (or, `loading`, not yet): the listing
// runs on the capture worker, so it is waited for unless held. The display's live picture
// comes at once, as it does in the application, so that the sheet is not left connecting.
void showWindowSheet(Studio& s, StudioWindow& w, bool loading) {
  // Set before the sheet is shown, so the listing the sheet starts already finds the gate in its
  // final position.
  listingGate().hold(loading);
  s.setUseCamera(false);
  s.setSetupMode(RecordingSource::window);
  s.setShowingRecordingSetup(true);
  w.refreshNow();
  s.setLiveScreenImage(syntheticDesktop(1920, 1080));
  // With `loading` the sources are not awaited: they cannot arrive until `finishShot` opens the
  // gate.
  settle([&] { return w.windowSheet() && !s.preparing() && (loading || !s.loadingSources()); });
}
void applyRecording(Studio& s, bool busy) {
  s.setLiveScreenImage(syntheticDesktop(1920, 1080));
  s.setStandby(false);
  s.setRecording(true);
  s.setBusy(busy);
  // Shows as 83.4 seconds of recording.
  s.setTime(83.4);
  // The notice takes the name of whatever screen is selected at this point, so a state selects its
  // display before calling this.
  s.setNotice(L("正在录制：") + s.selectedScreenName() + L(" · 本窗口不会被录入 · 画面为实时预览"));
}

// Recording the terminal of the window listing, whose name the title and the pill both show.
void applyWindowRecording(Studio& s) {
  // The listing must have arrived before the terminal's id can be selected from it; the gate is
  // open here.
  s.refreshCaptureSources();
  settle([&] { return !s.loadingSources(); });
  s.setSelectedWindowID(kTerminalWindow);
  applyRecording(s, false);
  // The crop 180, 150, 980 x 640 is exactly the first window drawn by `syntheticDesktop` at width
  // 1920, where its scale is 1.
  s.setLiveScreenImage(syntheticDesktop(1920, 1080).copy(180, 150, 980, 640));
}

// The demonstration project with the inspector on that tab.
void applyInspector(Studio& s, StudioWindow& window, InspectorTab tab, bool selectZoom,
                    bool camera) {
  s.demo();
  s.setPlaying(false);
  s.seek(4.2);
  // Selects the first zoom only when asked and when the demonstration has any.
  if (selectZoom && !s.clip().zoomEvents().empty()) s.selectZoom(s.clip().zoomEvents().front().id);
  // Without camera the path is cleared; with camera a made-up path and a sync adjustment of -0.25
  // are added only when the demonstration has none.
  if (!camera) {
    Clip clip = s.clip();
    clip.cameraPath.reset();
    s.setClip(clip);
  } else if (!s.clip().cameraPath) {
    Clip clip = s.clip();
    clip.cameraPath = "camera.mov";
    clip.cameraSyncAdjustment = -0.25;
    s.setClip(clip);
  }
  // When no inspector column exists the tab is left as it was.
  if (auto* inspector = window.findChild<InspectorColumn*>()) {
    inspector->setTab(tab);
    inspector->refreshNow();
  }
}

// The demonstration project with the export sheet open in its settings.
void applyExportSheet(Studio& s) {
  s.demo();
  s.setPlaying(false);
  s.seek(4.2);
  s.exportMovie();
}

// A real export of the demonstration's first second, to `destination`; returns once it
// ended (also when it failed). `cancel` cancels it as soon as it started.
void runShortExport(Studio& s, StudioWindow& window, const std::string& destination,
                    bool cancel = false) {
  // One second at 720p and 30 frames per second keeps the export short.
  applyExportSheet(s);
  Clip clip = s.clip();
  clip.duration = 1;
  s.setClip(clip);
  s.seek(0.5);
  ExportOptions options = s.exportOptions();
  options.resolution = ExportOptions::Resolution::p720;
  options.framesPerSecond = ExportOptions::FrameRate::fps30;
  s.setExportOptions(options);
  s.beginExportTo(destination);
  // Cancelled straight after it begins, so the sheet ends in its cancelled result.
  if (cancel) s.cancelExport();
  // Events run in 50 ms slices for up to 120000 ms (two minutes), until the export ends.
  const QDeadlineTimer deadline(120000);
  while (s.exporting() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  // The sheet reads the still of the result on a worker.
  window.refreshNow();
  // Waits for all work on the global pool, the result's still among it, then delivers what that
  // work posted.
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents();
}

// Where the shots' movies go: a folder of their own in the temporary folder.
std::string shotMoviePath() {
  // `mkpath` succeeds when the folder already exists; the file name comes from the export name for
  // the current time plus ".mp4".
  const QString folder = QDir::temp().filePath(QStringLiteral("vantry-shots"));
  QDir().mkpath(folder);
  return QDir(folder)
      .filePath(QString::fromStdString(Studio::exportFileName(QDateTime::currentDateTime(), true)) +
                QStringLiteral(".mp4"))
      .toStdString();
}

// Two states per tab, four tabs, eight states: for example "inspector-motion" and
// "inspector-motion-zoom-camera".
std::vector<ShotState> inspectorStates() {
  std::vector<ShotState> states;
  const std::pair<InspectorTab, const char*> tabs[] = {{InspectorTab::motion, "motion"},
                                                       {InspectorTab::presenter, "presenter"},
                                                       {InspectorTab::canvas, "canvas"},
                                                       {InspectorTab::cursor, "cursor"}};
  for (const auto& [tab, name] : tabs) {
    states.push_back({std::string("inspector-") + name, [tab](Studio& s, StudioWindow& w) {
                        applyInspector(s, w, tab, false, false);
                      }});
    states.push_back(
        {std::string("inspector-") + name + "-zoom-camera",
         [tab](Studio& s, StudioWindow& w) { applyInspector(s, w, tab, true, true); }});
  }
  return states;
}

// The demonstration project in the full-screen player, on a 1440 x 900 screen so that the
// crop shows; playing with the controls hidden, or paused with them shown.
void applyFullscreen(Studio& s, bool hidden) {
  // Playing exactly when the controls are to be hidden.
  s.demo();
  s.seek(1.2);
  s.setPlaying(hidden);
  s.showFullscreenPreview();
}

QImage fullscreenPicture(Studio& s, bool hidden) {
  // An empty picture when the controller is not a `FullscreenPlayer` or has no window yet.
  auto* player = qobject_cast<FullscreenPlayer*>(s.fullscreenController());
  if (!player || !player->window()) return {};
  FullscreenWindow* window = player->window();
  window->setAttribute(Qt::WA_DontShowOnScreen);
  // Four turns of events let the resize lay the window out before it is grabbed.
  window->resize(1440, 900);
  for (int turn = 0; turn < 4; ++turn)
    QApplication::processEvents();
  // Hidden last: a pointer over the new window (a real display's) shows the controls again.
  if (hidden) window->hideControlsNow();
  return window->grab().toImage();
}

// The project dialog of Ctrl+O as the application opens it, over a made-up folder of
// recordings instead of the home folder of whoever renders the shots.
QImage projectDialogPicture(StudioWindow& window) {
  const std::unique_ptr<QFileDialog> dialog = projectFileDialog(&window);
  dialog->setAttribute(Qt::WA_DontShowOnScreen);
  // The folder and its contents are removed when the function returns, after the picture is taken.
  QTemporaryDir folder;
  for (const char* name :
       {"Recording 2025-03-14 09.30", "Recording 2025-03-14 16.05", "Recording 2025-03-18 11.12"}) {
    QDir(folder.path()).mkpath(QString::fromLatin1(name));
  }
  // Opening for writing creates an empty file; the temporary `QFile` closes it at once.
  QFile(QDir(folder.path()).filePath(QStringLiteral("edit.json"))).open(QIODevice::WriteOnly);
  dialog->setDirectory(folder.path());
  dialog->show();
  // Without a file-system model child `loaded` stays false, and `settle` waits its full five
  // seconds.
  auto* listing = dialog->findChild<QFileSystemModel*>();
  bool loaded = false;
  if (listing) {
    QObject::connect(listing, &QFileSystemModel::directoryLoaded, dialog.get(),
                     [&loaded] { loaded = true; });
  }
  settle([&] { return loaded; });
  for (int turn = 0; turn < 4; ++turn)
    QApplication::processEvents();
  QPixmap picture = window.grab();
  drawDialogOver(picture, window, dialog.get());
  return picture.toImage();
}

// The main window with a menu open at `at` (window coordinates; its bottom left corner
// when `above`), as a person sees it.
QImage withMenu(StudioWindow& window, QMenu* menu, QPoint at, bool above = false) {
  // Grabbed before the menu shows, so the menu is painted over the window as one layer.
  QImage picture = window.grab().toImage();
  menu->setAttribute(Qt::WA_DontShowOnScreen);
  menu->adjustSize();
  // With `above`, the point given becomes the menu's bottom left corner.
  if (above) at.ry() -= menu->height();
  menu->show();
  QCoreApplication::processEvents();
  QPainter p(&picture);
  // The menu's grab is scaled to its size times the picture's pixel ratio before it is drawn.
  p.drawImage(at, menu->grab().toImage().scaled(menu->size() * picture.devicePixelRatio()));
  p.end();
  // Takes ownership: each caller passes a freshly built menu.
  delete menu;
  return picture;
}

// Same steps as the "demo" state, for the states that draw a menu over it.
void applyDemo(Studio& s) {
  s.demo();
  s.setPlaying(false);
  s.seek(4.2);
}

// States in order; a third member, where present, replaces the default grab with its own picture.
std::vector<ShotState> builtIn() {
  return {
      {"standby",
       [](Studio& s, StudioWindow&) { s.setLiveScreenImage(syntheticDesktop(1920, 1080)); }},
      // The notice at start-up after recoveries, one of them left for the next start.
      {"standby-recovery-unfinished",
       [](Studio& s, StudioWindow&) {
         s.setLiveScreenImage(syntheticDesktop(1920, 1080));
         const std::string recordings = DisplayRecorder::defaultRecordingsFolder();
         RecoveryReport report;
         // Two made-up recording folders under the default recordings folder: one recovered, one
         // left unfinished.
         report.recovered.push_back({recordings + "/2B1F9C3E-5A7D-4E21-9B64-0C8D2F1A3E57", {}, {}});
         report.unfinished.push_back(
             {recordings + "/7C40E0A2-91B3-4F5D-8E2A-1D3C5B7A9F10", {}, {}});
         s.setNotice(recoveryNotice(report));
       }},
      {"demo",
       [](Studio& s, StudioWindow&) {
         s.demo();
         s.setPlaying(false);
         s.seek(4.2);
       }},
      {"recording", [](Studio& s, StudioWindow&) { applyRecording(s, false); }},
      {"busy", [](Studio& s, StudioWindow&) { applyRecording(s, true); }},
      {"recording-long-name",
       [](Studio& s, StudioWindow&) {
         // Selected before `applyRecording`, so the notice and header carry the long name.
         s.setSelectedDisplay(kLongNamedDisplay);
         applyRecording(s, false);
       }},
      {"recording-window", [](Studio& s, StudioWindow&) { applyWindowRecording(s); }},
      {"exporting",
       [](Studio& s, StudioWindow&) {
         s.demo();
         s.setPlaying(false);
         s.seek(9.0);
         // Exporting is set directly, without the sheet, at 42 % done.
         s.setExporting(true);
         s.setExportProgress(0.42);
       }},
      {"export-settings", [](Studio& s, StudioWindow&) { applyExportSheet(s); }},
      {"export-progress",
       [](Studio& s, StudioWindow&) {
         applyExportSheet(s);
         s.setExporting(true);
         s.setExportProgress(0.42);
       }},
      {"export-cancelling",
       [](Studio& s, StudioWindow&) {
         applyExportSheet(s);
         s.setExporting(true);
         s.setExportProgress(0.57);
         // Cancelling after exporting is set shows the sheet waiting for the cancel.
         s.cancelExport();
       }},
      {"export-success", [](Studio& s, StudioWindow& w) { runShortExport(s, w, shotMoviePath()); }},
      {"export-failure",
       [](Studio& s, StudioWindow& w) {
         // A destination whose folder does not exist.
         runShortExport(
             s, w,
             QDir::temp().filePath(QStringLiteral("vantry-shots/missing/out.mp4")).toStdString());
       }},
      {"export-cancelled",
       [](Studio& s, StudioWindow& w) { runShortExport(s, w, shotMoviePath(), true); }},
      {"fullscreen", [](Studio& s, StudioWindow&) { applyFullscreen(s, false); },
       [](Studio& s, StudioWindow&) { return fullscreenPicture(s, false); }},
      {"fullscreen-hidden", [](Studio& s, StudioWindow&) { applyFullscreen(s, true); },
       [](Studio& s, StudioWindow&) { return fullscreenPicture(s, true); }},
      {"window-sheet-loading", [](Studio& s, StudioWindow& w) { showWindowSheet(s, w, true); }},
      {"window-sheet-list", [](Studio& s, StudioWindow& w) { showWindowSheet(s, w, false); }},
      {"window-sheet-selected",
       [](Studio& s, StudioWindow& w) {
         showWindowSheet(s, w, false);
         s.setSelectedWindowID(0x2a00004);
         // The same crop as a window recording: the first window of the synthetic desktop.
         s.setLiveScreenImage(syntheticDesktop(1920, 1080).copy(180, 150, 980, 640));
       }},
      {"window-sheet-no-match",
       [](Studio& s, StudioWindow& w) {
         showWindowSheet(s, w, false);
         if (auto* sheet = qobject_cast<WindowSheet*>(w.windowSheet())) {
           // A query that none of the five listed titles contains.
           sheet->setQuery(QStringLiteral("spreadsheet"));
           sheet->refreshNow();
         }
       }},
      {"speed-menu", [](Studio& s, StudioWindow&) { applyDemo(s); },
       [](Studio&, StudioWindow& w) {
         SpeedMenuButton* speed = w.mainColumn()->controlBar()->transport()->speedButton();
         // The menu opens 4 points below the button's bottom left, mapped into window coordinates.
         return withMenu(w, speed->buildMenu(), speed->mapTo(&w, QPoint(0, speed->height() + 4)));
       }},
      {"zoom-menu", [](Studio& s, StudioWindow&) { applyDemo(s); },
       [](Studio&, StudioWindow& w) {
         auto* lanes = w.findChild<timeline::TimelineLanes*>();
         // Without a zoom on the timeline the plain window is the picture.
         if (!lanes || lanes->shapes().zooms.empty()) return w.grab().toImage();
         const auto& zoom = lanes->shapes().zooms.front();
         // The middle of the first zoom in its row; the menu opens with its bottom left corner
         // there.
         const QPointF spot =
             lanes->pointAt(zoom.rect.x + zoom.rect.width / 2, timeline::Row::zoom);
         return withMenu(w, lanes->zoomMenu(0), lanes->viewport()->mapTo(&w, spot.toPoint()), true);
       }},
      {"settings", [](Studio&, StudioWindow&) {},
       [](Studio&, StudioWindow&) {
         // The settings view is pictured on its own, not over the main window.
         LanguageSettingsView view;
         view.setAttribute(Qt::WA_DontShowOnScreen);
         view.show();
         view.adjustSize();
         QCoreApplication::processEvents();
         return view.grab().toImage();
       }},
      {"alert",
       [](Studio& s, StudioWindow&) {
         s.setLiveScreenImage(syntheticDesktop(1920, 1080));
         // A project that cannot be opened, with the system's reason for a missing file.
         s.setError(withReason(L("无法打开项目 {0}。", "~/Videos/Lesson/edit.json"),
                               systemReason(ENOENT)));
       }},
      {"file-dialog",
       [](Studio& s, StudioWindow&) { s.setLiveScreenImage(syntheticDesktop(1920, 1080)); },
       [](Studio&, StudioWindow& w) { return projectDialogPicture(w); }},
      {"window-sheet-error",
       [](Studio& s, StudioWindow& w) {
         showWindowSheet(s, w, false);
         s.setSelectedWindowID(kTerminalWindow);
         // Set after the window is selected, so the sheet shows the error with that window chosen.
         s.setSetupError(L("所选窗口已关闭，请重新选择。"));
       }},
  };
}

}  // namespace

// Null or hidden dialogs are skipped, so callers can pass every sheet whether or not it is open.
void drawDialogOver(QPixmap& picture, StudioWindow& window, QDialog* dialog) {
  if (!dialog || !dialog->isVisible()) return;
  // Centred in window coordinates; the dialog is moved to the same place on screen, then its grab
  // is painted there.
  const QPoint at((window.width() - dialog->width()) / 2, (window.height() - dialog->height()) / 2);
  dialog->move(window.mapToGlobal(at));
  QApplication::processEvents();
  QPainter painter(&picture);
  painter.drawPixmap(at, dialog->grab());
}

// Opens the listing gate, so a worker held in `shareableContent` returns before the next shot or
// the teardown.
void finishShot() {
  listingGate().hold(false);
}

RenderedShot::RenderedShot() = default;
RenderedShot::RenderedShot(RenderedShot&&) noexcept = default;
// Reset explicitly rather than in declaration order, with posted deletions delivered in between.
RenderedShot::~RenderedShot() {
  window.reset();
  // What the window closed (the display overlays) goes before the controller it shows.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  studio.reset();
}

RenderedShot renderShot(const ShotState& state) {
  // A fresh controller and window per state, so that no state leaks into the next.
  RenderedShot shot;
  // A fresh controller with the quiet fakes; the window is built over it next.
  shot.studio = std::make_unique<Studio>(offscreenStudioServices());
  StudioWindowParts parts = StudioWindowParts::standard();
  // The window starts no live preview of its own.
  parts.launchPreview = false;
  shot.window = std::make_unique<StudioWindow>(*shot.studio, parts);
  Studio& studio = *shot.studio;
  StudioWindow& window = *shot.window;
  // Rendered off the screen at 1250 x 880.
  window.setAttribute(Qt::WA_DontShowOnScreen);
  window.resize(1250, 880);
  window.show();
  // Applied after `show`, so the state acts on a window that already exists.
  state.apply(studio, window);
  // Four turns of events, then an immediate refresh and one more turn, so deferred updates reach
  // the picture.
  for (int turn = 0; turn < 4; ++turn)
    QApplication::processEvents();
  window.refreshNow();
  QApplication::processEvents();
  // A state's own render replaces the grab of the window and its dialogs.
  if (state.render) {
    shot.picture = state.render(studio, window);
  } else {
    QPixmap picture = window.grab();
    // The sheets and the alert are windows of their own.
    for (QDialog* dialog :
         {window.exportSheet(), window.windowSheet(), static_cast<QDialog*>(window.alert()->box())})
      drawDialogOver(picture, window, dialog);
    shot.picture = picture.toImage();
  }
  // Runs on both paths, including states that never held the gate.
  finishShot();
  return shot;
}

StudioServices offscreenStudioServices() {
  // Starts from the defaults and replaces only capture, screens, dialogs and desktop.
  StudioServices services = defaultStudioServices();
  services.capture = std::make_shared<QuietCapture>();
  services.screens = std::make_shared<FixedScreens>();
  services.dialogs = std::make_shared<CancelledDialogs>();
  services.desktop = std::make_shared<QuietDesktop>();
  // No clock is started for the shots.
  services.startClock = false;
  // The full-screen preview is the real player, so the full-screen states can find its window.
  services.makeFullscreen = [](Studio& s) -> FullscreenPreviewController* {
    return new FullscreenPlayer(s);
  };
  return services;
}

std::vector<ShotState>& shotStates() {
  // Built once, on the first call; states registered later stay in this same list.
  static std::vector<ShotState> states = [] {
    std::vector<ShotState> all = builtIn();
    for (ShotState& state : inspectorStates())
      all.push_back(std::move(state));
    for (ShotState& state : overlayShotStates())
      all.push_back(std::move(state));
    return all;
  }();
  return states;
}

// A state with a name already present replaces it where it stands; otherwise it goes at the end.
void registerShotState(ShotState state) {
  auto& states = shotStates();
  for (ShotState& existing : states) {
    if (existing.name == state.name) {
      existing = std::move(state);
      return;
    }
  }
  states.push_back(std::move(state));
}

QImage syntheticDesktop(int width, int height) {
  // Every pixel is covered by the wallpaper fill below, so the image needs no clearing.
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient wallpaper(0, 0, width, height);
  wallpaper.setColorAt(0, QColor(0x23, 0x4D, 0x69));
  wallpaper.setColorAt(0.55, QColor(0x81, 0x79, 0xB6));
  wallpaper.setColorAt(1, QColor(0xD5, 0xAB, 0xBE));
  p.fillRect(image.rect(), wallpaper);
  // A top panel and two windows, drawn in proportion to the picture.
  const double u = width / 1920.0;
  // `u` scales the 1920-wide layout: width 1920 gives 1, width 960 gives 0.5.
  p.fillRect(QRectF(0, 0, width, 32 * u), QColor(20, 22, 30, 230));
  auto window = [&](QRectF r, QColor title, QColor body) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 60));
    // A translucent shadow 12 units below the window.
    p.drawRoundedRect(r.translated(0, 12 * u), 12 * u, 12 * u);
    p.setBrush(body);
    p.drawRoundedRect(r, 10 * u, 10 * u);
    p.setBrush(title);
    p.drawRoundedRect(QRectF(r.left(), r.top(), r.width(), 40 * u), 10 * u, 10 * u);
    p.setBrush(QColor(255, 255, 255, 40));
    for (int line = 0; line < 9; ++line) {
      const double w = r.width() * (0.45 + 0.4 * ((line * 37) % 10) / 10.0);
      p.drawRoundedRect(QRectF(r.left() + 32 * u, r.top() + (80 + line * 46) * u, w, 18 * u), 6 * u,
                        6 * u);
    }
  };
  // At width 1920 this window is 180, 150, 980 x 640, the rectangle the window-recording states
  // crop.
  window(QRectF(180 * u, 150 * u, 980 * u, 640 * u), QColor(46, 52, 70), QColor(30, 34, 46));
  window(QRectF(1040 * u, 330 * u, 700 * u, 560 * u), QColor(58, 64, 84), QColor(38, 42, 56));
  return image;
}

}  // namespace vantry
