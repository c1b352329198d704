// The app on the screens of common laptops, under a window manager that keeps a panel's
// place at the top: 1366 x 768, and 1920 x 1080 scaled by half again (1280 x 720 points).
// Every window, frame and all, and every control lie on the screen, and can be reached.

#include <gtest/gtest.h>

#include "e2e/app_driver.h"
#include "e2e/roads.h"
#include "support/folder_sync_refused.h"

namespace vantry::e2e {
namespace {

namespace fs = std::filesystem;

// `slack`: pixels a control of a screen scaled by a fraction may lie off, rounded twice.
bool inside(const Rect& r, const Rect& area, int slack = 0) {
  return r.x >= area.x - slack && r.y >= area.y - slack &&
         r.x + r.width <= area.x + area.width + slack &&
         r.y + r.height <= area.y + area.height + slack;
}

// What lies off the work area: every window with its frame, and every control the app shows;
// and each control of `whole` that is not shown whole.
std::vector<std::string> offScreen(const AppDriver& app, const Desktop& desktop,
                                   const std::vector<std::string>& whole) {
  std::vector<std::string> off;
  const Rect area = app.workArea();
  const int slack = desktop.scale == 1 ? 0 : 1;
  const std::vector<Widget> windows = app.windows();
  if (windows.empty()) off.push_back("no window");
  for (const Widget& window : windows) {
    const auto frame = app.framed(window);
    if (!frame || !inside(*frame, area))
      off.push_back(window.className + " at " + (frame ? describe(*frame) : "nowhere"));
  }
  for (const Widget& control : app.widgets())
    if (!control.shown.empty() && !inside(control.shown, area, slack))
      off.push_back(control.name + " of " + control.window + " at " + describe(control.shown));
  for (const std::string& name : whole) {
    const auto control = app.widget(name);
    if (!control || control->shown.empty())
      off.push_back(name + " not shown");
    else if (describe(control->shown) != describe(control->rect))
      off.push_back(name + " cut to " + describe(control->shown));
  }
  return off;
}

// All of the above lies on the screen, once the app has laid itself out and said so.
void expectOnScreen(const AppDriver& app, const Desktop& desktop,
                    const std::vector<std::string>& whole, const std::string& when) {
  ASSERT_EQ(app.workArea().y, desktop.panel);
  app.waitFor([&] { return offScreen(app, desktop, whole).empty(); }, 5s);
  std::string off;
  for (const std::string& each : offScreen(app, desktop, whole))
    off += "\n  " + each;
  EXPECT_TRUE(off.empty()) << when << ", outside " << describe(app.workArea()) << ":" << off;
}

const std::vector<std::string> kFooter = {"revealRecordings", "permission", "privacy"};
const std::vector<std::string> kHeader = {"openProject", "settings", "record", "export"};
const std::vector<std::string> kTimeline = {"split", "deleteSegment", "addZoom", "removeZoom",
                                            "undo",  "redo",          "zoomOut", "zoomIn",
                                            "fit",   "laneHeaders",   "lanes"};

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> lists) {
  std::vector<std::string> all;
  for (const auto& list : lists)
    all.insert(all.end(), list.begin(), list.end());
  return all;
}

// The window opens as large as the work area allows, and the least size it asks for leaves
// it room to be fitted or maximised there.
void expectFitted(const AppDriver& app) {
  const auto window = app.window("StudioWindow");
  ASSERT_TRUE(window);
  const auto frame = app.framed(*window);
  const auto least = app.leastSize(*window);
  ASSERT_TRUE(frame && least);
  const Rect area = app.workArea();
  const int frameHeight = frame->height - window->rect.height;
  // Less a point on each side of a screen scaled by a fraction.
  EXPECT_GE(frame->height, area.height - 6) << "the window does not use the height it has";
  EXPECT_LE(least->second + frameHeight, area.height);
  EXPECT_LE(least->first, area.width);
}

TEST(Road, OnALaptopScreenWithAPanelEveryControlIsOnTheScreen) {
  const Desktop desktop{1366, 768, 32};
  AppDriver app("small-screen-1366x768", "english", desktop);
  ASSERT_TRUE(app.launch()) << app.logText();
  expectFitted(app);
  expectOnScreen(app, desktop, joined({{"viewDemo", "chooseDisplay"}, kHeader, kFooter}),
                 "at the start");
  app.shot("standby");

  const fs::path folder = recordByKeyboard(app, 2s, 0);
  ASSERT_FALSE(folder.empty()) << app.logText();
  expectOnScreen(app, desktop, joined({kHeader, kTimeline, kFooter}), "with the recording open");
  app.shot("recording-open");

  // The export sheet and the settings open over the window, inside the screen.
  app.key("ctrl+e");
  ASSERT_TRUE(app.waitForWidget("start", "ExportSheet"));
  expectOnScreen(app, desktop, {"start"}, "with the export sheet");
  app.shot("export-sheet");
  app.key("Escape");
  ASSERT_TRUE(app.waitFor([&] { return !app.window("ExportSheet"); }, 5s));
  app.key("ctrl+comma");
  ASSERT_TRUE(app.waitFor([&] { return app.window("LanguageSettingsView").has_value(); }, 5s));
  expectOnScreen(app, desktop, {}, "with the settings");
  app.shot("settings");
}

// Scaled by half again, in Chinese, on a disk that confirms nothing: the recording stopped by
// a click while the window was not active says so in an alert over the window, not at the
// screen's corner.
TEST(Road, OnAScaledScreenEveryControlAndTheAlertAreOnTheScreen) {
  const Desktop desktop{1920, 1080, 32, 1.5};
  AppDriver app("small-screen-1920x1080-scaled", "chinese", desktop);
  const test::RefusedFolderSyncs syncs{"EIO", (app.outputFolder() / "syncs.log").string()};
  for (const auto& [name, value] : syncs.environment())
    app.setEnvironment(name, value);
  ASSERT_TRUE(app.launch()) << app.logText();
  expectFitted(app);
  expectOnScreen(app, desktop, joined({{"viewDemo", "chooseDisplay"}, kHeader, kFooter}),
                 "at the start");
  app.shot("standby");

  // The click on the desktop takes the keyboard from the window.
  const fs::path folder = recordByKeyboard(app, 2s, 1, {}, StopWith::stopButton);
  ASSERT_FALSE(folder.empty()) << app.logText();
  ASSERT_TRUE(app.waitFor([&] { return app.window("QMessageBox").has_value(); }, 10s))
      << "the disk's failure was not told";
  const auto alert = app.window("QMessageBox");
  const auto main = app.window("StudioWindow");
  ASSERT_TRUE(alert && main);
  const auto alertFrame = app.framed(*alert);
  const auto mainFrame = app.framed(*main);
  ASSERT_TRUE(alertFrame && mainFrame);
  EXPECT_TRUE(inside(*alertFrame, *mainFrame))
      << "the alert lies at " << describe(*alertFrame) << ", not over the window at "
      << describe(*mainFrame);
  expectOnScreen(app, desktop, {"alertOK"}, "with the alert");
  app.shot("alert");
  ASSERT_TRUE(app.click("alertOK", "QMessageBox"));
  ASSERT_TRUE(app.waitFor([&] { return !app.window("QMessageBox"); }, 5s));

  expectOnScreen(app, desktop, joined({kHeader, kTimeline, kFooter}), "with the recording open");
  app.shot("recording-open");
}

// Where the screen has room, nothing changes: 1250 x 880 at the start, at least 1080 x 760.
// When the room shrinks (a taller panel), the least size follows and the window stays inside.
TEST(Road, OnARoomyScreenTheWindowKeepsItsSizesUntilTheRoomShrinks) {
  AppDriver app("roomy-screen", "english", {1920, 1080, 32});
  ASSERT_TRUE(app.launch()) << app.logText();
  const auto window = app.window("StudioWindow");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->rect.width, 1250);
  EXPECT_EQ(window->rect.height, 880);
  EXPECT_EQ(app.leastSize(*window), (std::pair{1080, 760}));
  const auto frame = app.framed(*window);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(inside(*frame, app.workArea())) << describe(*frame);

  ASSERT_TRUE(app.reservePanel(400));
  const auto fitted = [&] {
    const auto shrunk = app.window("StudioWindow");
    const auto at = shrunk ? app.framed(*shrunk) : std::nullopt;
    const auto least = shrunk ? app.leastSize(*shrunk) : std::nullopt;
    return at && least && inside(*at, app.workArea()) &&
           least->second + at->height - shrunk->rect.height <= app.workArea().height;
  };
  EXPECT_TRUE(app.waitFor(fitted, 5s)) << describe(*app.framed(*app.window("StudioWindow")));
  expectOnScreen(app, {1920, 1080, 400}, joined({{"viewDemo", "chooseDisplay"}, kHeader, kFooter}),
                 "once the room shrank");
  app.shot("room-shrunk");
}

}  // namespace
}  // namespace vantry::e2e
