#include "app/screen_fit.h"

#include <xcb/xcb.h>
#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScopedValueRollback>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace vantry {

namespace {

// Set on a window from its show until a moment later, while the window manager frames and
// places it: its place is checked again on every move and resize meanwhile.
constexpr char kOpening[] = "_vantry_opening";
constexpr char kFollowed[] = "_vantry_followed";
constexpr char kRefitPending[] = "_vantry_refit";
constexpr int kOpeningMs = 1000;
// A move to another screen settles (a drag ends) before the window is fitted to it.
constexpr int kSettleMs = 200;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  const auto cookie = xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
  const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(reply);
  return found;
}

// The 32-bit values of a property, empty when it is not there.
std::vector<uint32_t> cardinals(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                xcb_atom_t type) {
  const auto cookie = xcb_get_property(c, 0, window, property, type, 0, 1024);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
  std::vector<uint32_t> values;
  if (reply && reply->format == 32 && reply->type == type) {
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    values.assign(data, data + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  return values;
}

// The frame the window manager gives `window`, in points, rounded up. One not mapped yet
// has none until asked (`ask`): a window manager that frames windows says what it will give
// one before it maps it. Nothing without one that says.
std::optional<QMargins> frameFromManager(QWidget* window, bool ask) {
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) return std::nullopt;
  static const xcb_atom_t supported = atom(c, "_NET_SUPPORTED");
  static const xcb_atom_t request = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
  static const xcb_atom_t extents = atom(c, "_NET_FRAME_EXTENTS");
  if (supported == XCB_ATOM_NONE || request == XCB_ATOM_NONE || extents == XCB_ATOM_NONE)
    return std::nullopt;
  const xcb_window_t id = xcb_window_t(window->winId());
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const auto read = [&]() -> std::optional<QMargins> {
    const std::vector<uint32_t> v = cardinals(c, id, extents, XCB_ATOM_CARDINAL);
    if (v.size() != 4) return std::nullopt;
    const double ratio = window->windowHandle() ? window->windowHandle()->devicePixelRatio() : 1;
    const auto points = [ratio](uint32_t pixels) { return int(std::ceil(pixels / ratio)); };
    // Left, right, top, bottom.
    return QMargins(points(v[0]), points(v[2]), points(v[1]), points(v[3]));
  };
  if (auto known = read()) return known;
  if (!ask) return std::nullopt;
  const std::vector<uint32_t> atoms = cardinals(c, root, supported, XCB_ATOM_ATOM);
  if (std::find(atoms.begin(), atoms.end(), request) == atoms.end()) return std::nullopt;
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = id;
  message.type = request;
  xcb_send_event(c, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(c);
  // The manager answers at once; a busy one is not waited for long.
  for (int tries = 0; tries < 25; ++tries) {
    if (auto answered = read()) return answered;
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  return std::nullopt;
}

bool shownOnScreen(const QWidget* window) {
  return window->windowHandle() && window->windowHandle()->isVisible();
}

// The window manager's frames surround only ordinary windows and dialogs.
bool kept(const QWidget* window) {
  const Qt::WindowType type = window->windowType();
  if (type != Qt::Window && type != Qt::Dialog && type != Qt::Sheet) return false;
  const Qt::WindowFlags flags = window->windowFlags();
  return !(flags & (Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)) &&
         !window->isFullScreen();
}

// The window a dialog opens over: its parent's, or the main window when that is hidden.
QWidget* ownerOf(const QWidget* window) {
  QWidget* parent = window->parentWidget() ? window->parentWidget()->window() : nullptr;
  if (!parent && window->windowType() != Qt::Dialog) return nullptr;
  if (parent && parent->isVisible() && !parent->isMinimized()) return parent;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top != window && qobject_cast<QMainWindow*>(top) && top->isVisible() && !top->isMinimized())
      return top;
  return nullptr;
}

QMargins frameOf(QWidget* window) {
  // The window manager's own numbers first: Qt's, in points on a scaled screen, are rounded
  // down.
  if (const auto told = frameFromManager(window, !shownOnScreen(window))) return *told;
  if (shownOnScreen(window)) {
    const QMargins known = window->windowHandle()->frameMargins();
    if (!known.isNull()) return known;
  }
  for (QWidget* other : QApplication::topLevelWidgets()) {
    if (other == window || !other->isVisible() || !kept(other) || !shownOnScreen(other)) continue;
    if (const auto seen = frameFromManager(other, false)) return *seen;
    const QMargins seen = other->windowHandle()->frameMargins();
    if (!seen.isNull()) return seen;
  }
  return {};
}

}  // namespace

QRect ScreenRoom::inside(QRect client) const {
  const QRect room = area.marginsRemoved(frame);
  client.setSize(client.size().boundedTo(room.size()));
  client.moveLeft(std::clamp(client.left(), room.left(), room.right() + 1 - client.width()));
  client.moveTop(std::clamp(client.top(), room.top(), room.bottom() + 1 - client.height()));
  return client;
}

ScreenRoom roomOf(QWidget* window) {
  QScreen* screen = window->screen();
  if (!shownOnScreen(window))
    if (const QWidget* owner = ownerOf(window)) screen = owner->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  QRect area = screen->availableGeometry();
  // On a screen scaled by a fraction, the area in points is rounded to the nearest: a point
  // less on each side keeps every pixel of the window inside it.
  const double ratio = screen->devicePixelRatio();
  if (ratio != std::floor(ratio)) area.adjust(1, 1, -1, -1);
  return {area, frameOf(window)};
}

WindowsOnScreen::WindowsOnScreen(QObject* parent) : QObject(parent) {
  const auto watch = [this](QScreen* screen) {
    connect(screen, &QScreen::availableGeometryChanged, this, [this, screen] {
      for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && kept(top) && top->screen() == screen) refitSoon(top);
    });
  };
  for (QScreen* screen : QGuiApplication::screens())
    watch(screen);
  connect(qApp, &QGuiApplication::screenAdded, this, watch);
}

bool WindowsOnScreen::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize) return false;
  if (fitting_ || !watched->isWidgetType()) return false;
  auto* window = static_cast<QWidget*>(watched);
  if (!window->isWindow() || !kept(window)) return false;
  if (type == QEvent::Show) {
    window->setProperty(kOpening, true);
    QTimer::singleShot(kOpeningMs, window, [window] { window->setProperty(kOpening, false); });
    follow(window);
    fit(window, true);
  } else if (window->property(kOpening).toBool()) {
    // Framed and placed by the window manager, or sized by itself once shown (an alert).
    fit(window, true);
  } else if (type == QEvent::Resize && window->windowType() != Qt::Window && window->isVisible()) {
    // A dialog grows with what it says: it stays inside all the same.
    fit(window, false);
  }
  return false;
}

void WindowsOnScreen::follow(QWidget* window) {
  if (window->property(kFollowed).toBool() || !window->windowHandle()) return;
  window->setProperty(kFollowed, true);
  connect(window->windowHandle(), &QWindow::screenChanged, window,
          [this, window] { refitSoon(window); });
}

void WindowsOnScreen::refitSoon(QWidget* window) {
  if (window->property(kRefitPending).toBool()) return;
  window->setProperty(kRefitPending, true);
  QTimer::singleShot(kSettleMs, window, [this, window] {
    window->setProperty(kRefitPending, false);
    if (window->isVisible()) fit(window, false);
  });
}

void WindowsOnScreen::fit(QWidget* window, bool opening) {
  const QScopedValueRollback guard(fitting_, true);
  const ScreenRoom room = roomOf(window);
  if (room.area.isEmpty()) return;
  if (auto* fits = dynamic_cast<FitsItsRoom*>(window)) fits->roomChanged(room.client());
  // The window manager sizes these itself, to the room it keeps.
  if (window->isMaximized() || window->isFullScreen() || window->isMinimized()) return;

  QRect client = window->geometry();
  const QSize size = client.size().boundedTo(room.client()).expandedTo(window->minimumSize());
  const bool shrunk = size != client.size();
  client.setSize(size);
  // Where nobody put it yet, the window manager places a window that fits.
  const bool placed = window->testAttribute(Qt::WA_Moved) || shownOnScreen(window);
  const QWidget* owner = opening ? ownerOf(window) : nullptr;
  // The window with its frame centred on `point`.
  const auto centreOn = [&](QPoint point) {
    QRect frame(QPoint(), size.grownBy(room.frame));
    frame.moveCenter(point);
    client.moveTopLeft(frame.topLeft() + QPoint(room.frame.left(), room.frame.top()));
  };
  if (owner)
    centreOn(owner->frameGeometry().center());
  else if (!placed && shrunk)
    centreOn(room.area.center());
  else if (!placed)
    return;
  // A window that cannot be made as small as the room (a dialog of a fixed size) keeps its
  // title bar on the screen.
  const QRect target = room.inside(client);
  client = QRect(target.topLeft(), target.size().expandedTo(window->minimumSize()));
  if (client != window->geometry()) window->setGeometry(client);
}

}  // namespace vantry
