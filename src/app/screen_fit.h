#pragma once

// Every window of the app lies wholly inside its screen's available area (the screen less
// its panels), its frame counted: nothing else keeps it there on X11. A window opens as large
// as fits; a dialog (an alert, a sheet, the settings) opens over the window it belongs to;
// and a window whose screen or available area changes is kept inside.

#include <QMargins>
#include <QObject>
#include <QRect>

class QScreen;
class QWidget;

namespace vantry {

// The room a top-level window has on a screen: the available area and the frame the window
// manager puts around the window.
struct ScreenRoom {
  QRect area;
  QMargins frame;

  // The largest inside of a window that fits, its frame around it.
  QSize client() const { return area.marginsRemoved(frame).size(); }
  // The inside `client` of a window moved, and made smaller where it must, so that it lies
  // with its frame inside the area.
  QRect inside(QRect client) const;
};

// The room of the top-level `window` on the screen it shows on (or its parent's, before it
// is shown). The frame is the one it has, or else the one the window manager says it will
// give it, or else one of another window of ours; none without a window manager.
ScreenRoom roomOf(QWidget* window);

// A window that changes with the room it has (its minimum yields on a small screen): told
// before it is fitted, and whenever its room changes.
class FitsItsRoom {
 public:
  virtual void roomChanged(QSize client) = 0;

 protected:
  ~FitsItsRoom() = default;
};

// Installed on the application: keeps each window with a frame inside its screen as above.
// Borderless and full-screen windows (the overlays, the player) cover a screen on purpose
// and are left alone.
class WindowsOnScreen : public QObject {
  Q_OBJECT

 public:
  explicit WindowsOnScreen(QObject* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fit(QWidget* window, bool opening);
  void follow(QWidget* window);
  void refitSoon(QWidget* window);

  bool fitting_ = false;
};

}  // namespace vantry
