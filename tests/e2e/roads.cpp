/*
 * Shared steps for the end-to-end roads, all driven through one AppDriver. Free desktop points
 * come from fixed candidates tested against the app's window rects, so clicks and the pointer stay
 * off the app. A keyboard recording goes through the setup overlay and its countdown until the
 * recording chip shows, then spaced clicks, a stop, and polling of the recordings folder for the
 * new project. Failures are raised as gtest expectations, so callers get false or an empty path
 * and the test goes on.
 */
#include "e2e/roads.h"

#include <gtest/gtest.h>

#include <thread>

namespace vantry::e2e {

namespace fs = std::filesystem;

Spot desktopSpot(const AppDriver& app, int index) {
  const int w = app.screenWidth(), h = app.screenHeight();
  // Each window with its frame, where a window manager put one around it.
  std::vector<Rect> windows;
  for (const Widget& win : app.windows())
    windows.push_back(app.framed(win).value_or(win.rect));
  // Candidates along the right and bottom edges, in a fixed order; then along the top, where
  // a window that fills a small screen leaves the panel's place free.
  for (int i = 0, found = 0; i < 72; ++i) {
    // On a 1920x1080 screen, i = 10 gives x = 1920 - 40 - 2 * 24 = 1832 and y = 60 + 1 * 960 / 8 +
    // 1 * 20 = 200; candidates 64 to 71 all sit at y = 12.
    const Spot spot = i < 64
                          ? Spot{w - 40 - (i % 8) * 24, 60 + (i / 8) * (h - 120) / 8 + (i % 3) * 20}
                          : Spot{w - 40 - (i % 8) * 24, 12};
    bool free = true;
    for (const Rect& r : windows) {
      // Rects are half-open, so a point on a window's right or bottom edge counts as free.
      if (spot.x >= r.x && spot.x < r.x + r.width && spot.y >= r.y && spot.y < r.y + r.height)
        free = false;
    }
    // found counts free spots only, and the post-increment compares first, so index 0 returns the
    // first free candidate.
    if (free && found++ == index) return spot;
  }
  // Reached only when fewer than index + 1 of the 72 candidates are free; the test is marked
  // failed but goes on with a point near the bottom-right corner.
  ADD_FAILURE() << "no free spot on the desktop";
  return {w - 10, h - 10};
}

void desktopClick(AppDriver& app, Spot spot) {
  app.moveTo(spot.x, spot.y);
  app.press();
  std::this_thread::sleep_for(150ms);
  app.release();
}

std::string focusedControl(const AppDriver& app) {
  return app.map().value("focus", std::string());
}

bool tabTo(AppDriver& app, const std::string& name) {
  // Stops before any press if the name already holds focus; a press that moves nothing still
  // counts toward the 80.
  for (int presses = 0; presses < 80 && focusedControl(app) != name; ++presses) {
    const std::string before = focusedControl(app);
    app.key("Tab");
    // The wait's result is ignored: a timeout just lets the loop press Tab again.
    app.waitFor([&] { return focusedControl(app) != before; }, 2s);
  }
  return focusedControl(app) == name;
}

bool startRecordingByKeyboard(AppDriver& app) {
  const Spot start = desktopSpot(app);
  app.moveTo(start.x, start.y);
  app.key("ctrl+shift+2");
  EXPECT_TRUE(app.waitFor([&] { return app.window("OverlayWindow").has_value(); }, 10s))
      << "the setup overlay did not show";
  app.shot("setup");
  app.key("Return");
  // The countdown runs on the overlay before the recording starts: 3, 2, 1.
  std::vector<int> countdown;
  bool shotCountdown = false;
  const bool started = app.waitFor(
      [&] {
        if (const auto overlay = app.window("OverlayWindow")) {
          const int n = overlay->raw.value("countdown", 0);
          // Each distinct positive value is kept once, so repeated polls of the same number add
          // nothing and a clean run yields exactly 3, 2, 1.
          if (n > 0 && (countdown.empty() || countdown.back() != n)) countdown.push_back(n);
          // Shot a step late: the painting follows the state.
          if (n == 2 && !shotCountdown) shotCountdown = !app.shot("countdown").empty();
          // While the overlay exists the recording has not begun, so polling goes on.
          return false;
        }
        const auto chip = app.widget("recordingChip");
        // A chip with an empty shown rect is present but hidden, which counts as not started.
        return chip && !chip->shown.empty();
      },
      20s);
  EXPECT_EQ(countdown, (std::vector<int>{3, 2, 1})) << "the countdown did not run";
  EXPECT_TRUE(started) << "the recording did not start";
  app.shot(started ? "recording" : "not-started");
  return started;
}

fs::path recordByKeyboard(AppDriver& app, Millis length, int clicks,
                          const std::function<void()>& whileRecording, StopWith stop) {
  // The folder count before starting lets the wait below tell the new recording from older ones.
  const size_t before = recordingFolders(app.recordings()).size();
  if (!startRecordingByKeyboard(app)) return {};
  if (whileRecording) whileRecording();
  // With 6 s and 2 clicks, step is 2 s: clicks at about 2 s and 4 s, then 2 s more before the
  // stop.
  const auto step = length / (clicks + 1);
  for (int i = 0; i < clicks; ++i) {
    std::this_thread::sleep_for(step);
    desktopClick(app, desktopSpot(app, i + 1));
  }
  std::this_thread::sleep_for(step);
  if (stop == StopWith::stopButton) {
    EXPECT_TRUE(app.click("stopRecording")) << "no Stop button while recording";
  } else {
    app.key("ctrl+shift+2");
  }

  fs::path folder;
  const bool saved = app.waitFor(
      [&] {
        const auto folders = recordingFolders(app.recordings());
        if (folders.size() <= before) return false;
        folder = folders.back();
        const auto chip = app.widget("recordingChip");
        // Saved means both JSON files exist, the chip is gone or hidden, and a timeline is
        // present.
        return fs::exists(folder / "project.json") && fs::exists(folder / "edit.json") &&
               (!chip || chip->shown.empty()) && app.widget("timeline").has_value();
      },
      60s);
  EXPECT_TRUE(saved) << "the recording was not saved and opened";
  app.shot("recorded");
  return saved ? folder : fs::path();
}

}  // namespace vantry::e2e
