/*
 * Drives the app in a private X server. The constructor makes a temporary root holding home,
 * config, data, cache and runtime folders, starts Xvfb, and starts openbox when the desktop has a
 * panel. The destructor stops the app, scans its log for sanitizer reports and tears everything
 * down. launch() spawns the app with an environment pointing into those folders and at a JSON
 * widget map, which map(), widget() and window() reread on every call, scaling the app's points to
 * screen pixels. Input goes out as XTest events on the shared connection x_, each followed by
 * sync(); window geometry comes from window-manager properties.
 */
#include "e2e/app_driver.h"

#include <QImage>

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// The test process's own environment, copied by currentEnvironment() as the base for every child's
// environment.
extern char** environ;

namespace vantry::e2e {

namespace fs = std::filesystem;

namespace {

fs::path outputBase() {
  // A non-empty VANTRY_E2E_OUTPUT in the environment wins over the compile-time macro of the same
  // name; the constructor appends the road's name to either.
  if (const char* custom = std::getenv("VANTRY_E2E_OUTPUT"); custom && *custom) return custom;
  return VANTRY_E2E_OUTPUT;
}

// Starts a program with the given environment; its output goes to `log`.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const fs::path& log, int keepFd = -1) {
  // The char* arrays point into the caller's strings and end in nullptr as execvpe requires; the
  // strings outlive the exec because the child runs it before spawn returns.
  std::vector<char*> args, envp;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env)
    envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // If the log cannot be opened, stdout and stderr stay as inherited; stdin always reads
    // /dev/null, so no child waits on the test's terminal.
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    const int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
    // The child gets its own process group, so that it is stopped as a whole.
    setpgid(0, 0);
    // Clearing close-on-exec on keepFd lets that descriptor survive execvpe, so Xvfb can write its
    // display number into the pipe startServer() reads.
    if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
    execvpe(args[0], args.data(), envp.data());
    // Reached only when execvpe fails; 127 is then the exit status the parent reaps through
    // waitpid.
    _exit(127);
  }
  return pid;
}

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    env.emplace_back(*e);
  return env;
}

void setVariable(std::vector<std::string>& env, const std::string& name, const std::string& value) {
  const std::string prefix = name + "=";
  // Removes every earlier NAME= entry first, so the child sees exactly one value: setting DISPLAY
  // to ":3" over "DISPLAY=:0" leaves only "DISPLAY=:3". rfind(prefix, 0) == 0 is a starts-with
  // test.
  std::erase_if(env, [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
  env.push_back(prefix + value);
}

// A rectangle of the map, in the app's points, as pixels of a screen scaled by `scale`.
Rect rectOf(const nlohmann::json& j, double scale) {
  // Anything but a four-element array gives an empty Rect, which callers read as not shown. Each
  // element is scaled and rounded: with scale 1.5, [10, 20, 101, 40] becomes [15, 30, 152, 60],
  // since 151.5 rounds away from zero.
  if (!j.is_array() || j.size() != 4) return {};
  const auto pixels = [scale](const nlohmann::json& v) {
    return int(std::lround(v.get<double>() * scale));
  };
  return {pixels(j[0]), pixels(j[1]), pixels(j[2]), pixels(j[3])};
}

Widget widgetOf(const nlohmann::json& j, const std::string& window, double scale) {
  // Missing keys fall back to defaults: empty strings, enabled true, checked false and no value.
  // The window's class is passed in because a widget entry does not carry it, and raw keeps the
  // whole entry for keys such as "xid" and "active".
  Widget w;
  w.name = j.value("name", "");
  w.path = j.value("path", "");
  w.className = j.value("class", "");
  w.window = window;
  w.text = j.value("text", "");
  w.rect = rectOf(j.value("rect", nlohmann::json()), scale);
  w.shown = rectOf(j.value("shown", nlohmann::json()), scale);
  w.enabled = j.value("enabled", true);
  w.checked = j.value("checked", false);
  if (j.contains("value")) w.value = j["value"].get<double>();
  w.raw = j;
  return w;
}

bool windowMatches(const nlohmann::json& window, const std::string& filter) {
  // An empty filter matches every window; otherwise the window's class or its objectName must
  // equal the filter exactly.
  return filter.empty() || window.value("class", "") == filter ||
         window.value("name", "") == filter;
}

}  // namespace

std::optional<nlohmann::json> readJson(const fs::path& file) {
  // The whole text is read before parsing, so a file the app is still writing throws inside parse
  // and yields nullopt instead of a partial object.
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  try {
    return nlohmann::json::parse(text.str());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<fs::path> recordingFolders(const fs::path& recordings) {
  std::vector<fs::path> folders;
  std::error_code ec;
  // With an error_code, a missing recordings folder leaves the list empty instead of throwing.
  for (const auto& entry : fs::directory_iterator(recordings, ec))
    if (entry.is_directory()) folders.push_back(entry.path());
  std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
    return fs::last_write_time(a) < fs::last_write_time(b);
  });
  return folders;
}

AppDriver::AppDriver(const std::string& road, const std::string& language, Desktop desktop)
    : road_(road), desktop_(desktop) {
  // mkdtemp rewrites the XXXXXX in place, so tmpl must be a writable buffer and afterwards names
  // the created folder.
  std::string tmpl = (fs::temp_directory_path() / "vantry-e2e-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("no temporary folder");
  root_ = tmpl;
  home_ = root_ / "home";
  fs::create_directories(configHome());
  fs::create_directories(dataHome());
  fs::create_directories(home_ / ".cache");
  fs::create_directories(root_ / "runtime");
  // The runtime folder is restricted to its owner, as a runtime folder is expected to be.
  fs::permissions(root_ / "runtime", fs::perms::owner_all);
  output_ = outputBase() / road_;
  // Output left over from an earlier run of the same road is deleted before this run writes into
  // it.
  fs::remove_all(output_);
  fs::create_directories(output_);
  mapFile_ = root_ / "widgets.json";
  log_ = output_ / "app.log";
  if (!language.empty()) storeLanguage(language);
  // The window manager must come after startServer(), which sets display_ and opens x_ used by its
  // readiness check.
  startServer();
  if (desktop_.panel > 0) startWindowManager();
}

AppDriver::~AppDriver() {
  // The app is stopped first so its log is complete before it is scanned; each mark found adds one
  // gtest failure quoting up to 4000 characters from that mark on.
  kill();
  // A sanitizer report of the app fails the road that drove it there.
  const std::string log = logText();
  for (const char* mark : {"ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer"}) {
    const size_t at = log.find(mark);
    if (at != std::string::npos) ADD_FAILURE() << "the app reported:\n" << log.substr(at, 4000);
  }
  // Openbox and the X connection are closed before Xvfb, the server they both talk to.
  if (windowManager_ > 0) {
    ::kill(windowManager_, SIGTERM);
    waitpid(windowManager_, nullptr, 0);
  }
  if (x_) XCloseDisplay(x_);
  if (xvfb_ > 0) {
    ::kill(xvfb_, SIGTERM);
    waitpid(xvfb_, nullptr, 0);
  }
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void AppDriver::startServer() {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // Xvfb picks a free display number and writes it to the pipe once it accepts clients.
  const std::string screen =
      std::to_string(desktop_.width) + "x" + std::to_string(desktop_.height) + "x24";
  xvfb_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "+extension",
                 "RANDR", "+extension", "Composite", "-nolisten", "tcp"},
                currentEnvironment(), output_ / "xvfb.log", fds[1]);
  // The parent closes its copy of the write end, so if Xvfb dies before writing, read() sees end
  // of file instead of blocking forever. Reading byte by byte up to the newline turns "5\n" into
  // display ":5".
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n')
    number += c;
  close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  display_ = ":" + number;
  x_ = XOpenDisplay(display_.c_str());
  if (!x_) throw std::runtime_error("cannot open " + display_);
  int event, error, major, minor;
  // Every input method sends XTest events, so a server without the extension is refused here.
  if (!XTestQueryExtension(x_, &event, &error, &major, &minor))
    throw std::runtime_error("no XTEST on " + display_);
}

void AppDriver::startWindowManager() {
  // The config must exist before openbox starts. HOME and the XDG folders point into the private
  // home, so openbox reads nothing of the user's.
  writeWindowManagerConfig();
  std::vector<std::string> env = currentEnvironment();
  setVariable(env, "DISPLAY", display_);
  setVariable(env, "HOME", home_.string());
  setVariable(env, "XDG_CONFIG_HOME", configHome().string());
  setVariable(env, "XDG_CACHE_HOME", (home_ / ".cache").string());
  windowManager_ = spawn({"openbox", "--config-file", (root_ / "openbox-rc.xml").string()}, env,
                         output_ / "openbox.log");
  // Without a window manager workArea() reports y 0, so a top equal to a non-zero panel height
  // shows openbox has applied its margins.
  if (!waitFor([this] { return workArea().y == desktop_.panel; }, 10s))
    throw std::runtime_error("openbox did not start on " + display_);
}

void AppDriver::writeWindowManagerConfig() const {
  // Openbox as it comes, with its margins holding the panel's place.
  std::ifstream in("/etc/xdg/openbox/rc.xml");
  std::stringstream text;
  text << in.rdbuf();
  std::string config = text.str();
  const std::string margins = "<margins>", top = "<top>0</top>";
  // The first "<top>0</top>" after "<margins>" is replaced: a panel of 32 gives "<top>32</top>".
  // An unreadable system file leaves config empty and also throws.
  const size_t at = config.find(top, config.find(margins));
  if (config.find(margins) == std::string::npos || at == std::string::npos)
    throw std::runtime_error("no margins in openbox's rc.xml");
  config.replace(at, top.size(), "<top>" + std::to_string(desktop_.panel) + "</top>");
  std::ofstream(root_ / "openbox-rc.xml") << config;
}

bool AppDriver::reservePanel(int pixels) {
  // Only a driver built with a panel runs openbox. The helper "openbox --reconfigure" is reaped
  // before the work area is polled, and false comes after 10 s without the new top.
  if (windowManager_ <= 0) return false;
  desktop_.panel = pixels;
  writeWindowManagerConfig();
  std::vector<std::string> env = currentEnvironment();
  setVariable(env, "DISPLAY", display_);
  const pid_t told = spawn({"openbox", "--reconfigure"}, env, output_ / "openbox.log");
  waitpid(told, nullptr, 0);
  return waitFor([this, pixels] { return workArea().y == pixels; }, 10s);
}

void AppDriver::storeLanguage(const std::string& language) {
  fs::create_directories(configHome() / "Vantry");
  // Overwrites the whole settings file with a General group holding only the language;
  // storedLanguage() returns the first interfaceLanguage= line read back.
  std::ofstream(configHome() / "Vantry" / "Vantry.conf")
      << "[General]\ninterfaceLanguage=" << language << "\n";
}

void AppDriver::setEnvironment(const std::string& name, const std::string& value) {
  // Kept in a map, so setting a name twice keeps the last value; launch() applies these after its
  // own variables.
  environment_[name] = value;
}

std::optional<std::string> AppDriver::storedLanguage() const {
  std::ifstream in(configHome() / "Vantry" / "Vantry.conf");
  std::string line;
  const std::string key = "interfaceLanguage=";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  return std::nullopt;
}

bool AppDriver::launch(Millis timeout) {
  // Any previous app is stopped and its map file removed, so the wait below cannot see a stale
  // StudioWindow from an earlier run.
  kill();
  fs::remove(mapFile_);
  exitStatus_.reset();
  std::vector<std::string> env = currentEnvironment();
  // PulseAudio stays the test server even though the runtime folder becomes private.
  const char* pulse = std::getenv("PULSE_SERVER");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // PULSE_SERVER is pinned to the test's runtime folder only when unset or empty, because
  // XDG_RUNTIME_DIR is replaced below.
  if ((!pulse || !*pulse) && runtime && *runtime)
    setVariable(env, "PULSE_SERVER", std::string("unix:") + runtime + "/pulse/native");
  setVariable(env, "DISPLAY", display_);
  setVariable(env, "QT_QPA_PLATFORM", "xcb");
  setVariable(env, "HOME", home_.string());
  setVariable(env, "XDG_CONFIG_HOME", configHome().string());
  setVariable(env, "XDG_DATA_HOME", dataHome().string());
  setVariable(env, "XDG_CACHE_HOME", (home_ / ".cache").string());
  setVariable(env, "XDG_RUNTIME_DIR", (root_ / "runtime").string());
  setVariable(env, "VANTRY_SYNTHETIC_CAMERA", "1");
  setVariable(env, "VANTRY_WIDGET_MAP", mapFile_.string());
  // std::to_string writes 1.5 as "1.500000".
  if (desktop_.scale != 1) setVariable(env, "QT_SCALE_FACTOR", std::to_string(desktop_.scale));
  // Applied last, so these override every variable set above, PULSE_SERVER included.
  for (const auto& [name, value] : environment_)
    setVariable(env, name, value);
  // A separator, so successive launches appending to the same app.log can be told apart.
  std::ofstream(log_, std::ios::app) << "---- launch\n";
  app_ = spawn({VANTRY_APP_PATH}, env, log_);
  return waitFor(
      [this] {
        const auto w = window("StudioWindow");
        return w && w->raw.value("active", false);
      },
      timeout);
}

bool AppDriver::running() {
  if (app_ <= 0) return false;
  int status = 0;
  // WNOHANG makes this a poll. A reaped process records its exit code, or 128 plus the signal
  // number: SIGTERM (15) gives 143. A failed waitpid forgets the pid without recording a status.
  const pid_t r = waitpid(app_, &status, WNOHANG);
  if (r == 0) return true;
  if (r == app_) exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  app_ = -1;
  return false;
}

std::optional<int> AppDriver::waitForExit(Millis timeout) {
  if (!waitFor([this] { return !running(); }, timeout)) return std::nullopt;
  // exitStatus_ may still be nullopt when the process was lost without a status.
  return exitStatus_;
}

void AppDriver::kill() {
  // SIGTERM first with a 10 s grace; then SIGKILL to the process group, which spawn made the app
  // lead, so its children go too, and a blocking reap.
  if (!running()) return;
  ::kill(app_, SIGTERM);
  if (!waitForExit(10s)) {
    ::kill(-app_, SIGKILL);
    ::kill(app_, SIGKILL);
    waitpid(app_, nullptr, 0);
    app_ = -1;
  }
}

bool AppDriver::waitFor(const std::function<bool()>& condition, Millis timeout, Millis poll) {
  // The condition runs before the deadline test, so it runs at least once even with a zero timeout
  // and once more after the last sleep.
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(poll);
  }
}

nlohmann::json AppDriver::map() const {
  // No caching: each query rereads the file, and a missing or half-written file gives an empty
  // object, so queries see no windows.
  return readJson(mapFile_).value_or(nlohmann::json::object());
}

std::vector<Widget> AppDriver::windows() const {
  std::vector<Widget> result;
  const nlohmann::json m = map();
  for (const auto& w : m.value("windows", nlohmann::json::array()))
    result.push_back(widgetOf(w, w.value("class", ""), desktop_.scale));
  return result;
}

std::vector<Widget> AppDriver::widgets() const {
  std::vector<Widget> result;
  const nlohmann::json m = map();
  // Flattens every window's widgets into one list, each tagged with its top-level's class.
  for (const auto& w : m.value("windows", nlohmann::json::array()))
    for (const auto& child : w.value("widgets", nlohmann::json::array()))
      result.push_back(widgetOf(child, w.value("class", ""), desktop_.scale));
  return result;
}

std::optional<Widget> AppDriver::window(const std::string& classOrName) const {
  // The first match in the map's order wins.
  for (const Widget& w : windows())
    if (w.className == classOrName || w.name == classOrName) return w;
  return std::nullopt;
}

std::string AppDriver::activeWindow() const {
  for (const Widget& w : windows())
    if (w.raw.value("active", false)) return w.className;
  return {};
}

std::optional<Widget> AppDriver::widget(const std::string& name, const std::string& window) const {
  // The first match with a non-empty shown rect wins; if none is visible, the first match is
  // returned, so callers can tell hidden (empty shown) from absent (nullopt).
  std::optional<Widget> hidden;
  const nlohmann::json m = map();
  for (const auto& w : m.value("windows", nlohmann::json::array())) {
    if (!windowMatches(w, window)) continue;
    for (const auto& child : w.value("widgets", nlohmann::json::array())) {
      if (child.value("name", "") != name) continue;
      Widget found = widgetOf(child, w.value("class", ""), desktop_.scale);
      if (!found.shown.empty()) return found;
      if (!hidden) hidden = found;
    }
  }
  return hidden;
}

bool AppDriver::waitForWidget(const std::string& name, const std::string& window, Millis timeout) {
  return waitFor(
      [&] {
        const auto w = widget(name, window);
        return w && !w->shown.empty();
      },
      timeout);
}

void AppDriver::sync() const {
  // XSync flushes the fake events and waits until the server has handled them.
  XSync(x_, False);
  // Lets the app read the event before the next one arrives, as a hand would.
  std::this_thread::sleep_for(15ms);
}

void AppDriver::moveTo(int x, int y) {
  // x and y are root-window pixels, not the app's points.
  XTestFakeMotionEvent(x_, DefaultScreen(x_), x, y, CurrentTime);
  sync();
}

void AppDriver::press(int button) {
  XTestFakeButtonEvent(x_, unsigned(button), True, CurrentTime);
  sync();
}

void AppDriver::release(int button) {
  XTestFakeButtonEvent(x_, unsigned(button), False, CurrentTime);
  sync();
}

void AppDriver::clickAt(int x, int y, int button) {
  // Press and release are spaced only by the 15 ms each sync() adds.
  moveTo(x, y);
  press(button);
  release(button);
}

bool AppDriver::closeWindow(const std::string& classOrName) {
  // Needs the map's "xid"; false when the window or its id is missing.
  const auto w = window(classOrName);
  if (!w || !w->raw.contains("xid")) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<Window>(w->raw["xid"].get<int64_t>());
  event.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // Sent straight to the app's window with no event mask, so it reaches the client that owns it,
  // with or without openbox.
  XSendEvent(x_, event.xclient.window, False, NoEventMask, &event);
  sync();
  return true;
}

bool AppDriver::click(const std::string& name, const std::string& window) {
  const auto w = widget(name, window);
  // Aims at the visible part, so a widget partly clipped is hit where it shows: shown [100, 200,
  // 80 x 30] is clicked at (140, 215).
  if (!w || w->shown.empty()) return false;
  clickAt(w->shown.centerX(), w->shown.centerY());
  return true;
}

void AppDriver::drag(int fromX, int fromY, int toX, int toY, int steps) {
  moveTo(fromX, fromY);
  press();
  // Integer steps end exactly at the target: from (0, 0) to (100, 50) in 12 steps the first move
  // is (8, 4) and the twelfth (100, 50).
  for (int i = 1; i <= steps; ++i)
    moveTo(fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps);
  release();
}

void AppDriver::key(const std::string& combination) {
  std::vector<KeyCode> codes;
  std::stringstream parts(combination);
  std::string part;
  // Every key is resolved before any is pressed, so an unknown name throws without leaving keys
  // held down.
  while (std::getline(parts, part, '+')) {
    std::string name = part;
    if (name == "ctrl") name = "Control_L";
    if (name == "shift") name = "Shift_L";
    if (name == "alt") name = "Alt_L";
    KeySym sym = XStringToKeysym(name.c_str());
    // A single character without a keysym name falls back to its byte value as keysym, which
    // Latin-1 keysyms share.
    if (sym == NoSymbol && name.size() == 1) sym = KeySym(static_cast<unsigned char>(name[0]));
    const KeyCode code = XKeysymToKeycode(x_, sym);
    if (code == 0) throw std::runtime_error("no key for " + part);
    codes.push_back(code);
  }
  // Pressed in order, released in reverse: "ctrl+shift+2" goes Control, Shift, 2 down, then 2,
  // Shift, Control up.
  for (KeyCode code : codes)
    XTestFakeKeyEvent(x_, code, True, CurrentTime);
  sync();
  for (auto it = codes.rbegin(); it != codes.rend(); ++it)
    XTestFakeKeyEvent(x_, *it, False, CurrentTime);
  sync();
}

void AppDriver::type(const std::string& text) {
  const KeyCode shift = XKeysymToKeycode(x_, XK_Shift_L);
  for (char ch : text) {
    // For printable ASCII the keysym equals the character code; space and newline need their named
    // keysyms.
    const KeySym sym = ch == ' ' ? XK_space : ch == '\n' ? XK_Return : KeySym(ch);
    const KeyCode code = XKeysymToKeycode(x_, sym);
    if (code == 0) throw std::runtime_error(std::string("no key for ") + ch);
    // Shift is held when the key's unshifted symbol differs: 'A' maps to the key whose level 0 is
    // 'a', so Shift goes down around it.
    const bool shifted = XkbKeycodeToKeysym(x_, code, 0, 0) != sym;
    if (shifted) XTestFakeKeyEvent(x_, shift, True, CurrentTime);
    XTestFakeKeyEvent(x_, code, True, CurrentTime);
    XTestFakeKeyEvent(x_, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(x_, shift, False, CurrentTime);
    sync();
  }
}

int AppDriver::screenWidth() const {
  // The screen size Xvfb was started with, from Desktop's width and height.
  return DisplayWidth(x_, DefaultScreen(x_));
}

int AppDriver::screenHeight() const {
  return DisplayHeight(x_, DefaultScreen(x_));
}

namespace {

std::vector<long> cardinals(Display* x, Window window, const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  std::vector<long> values;
  // Reads up to 64 32-bit CARDINALs; Xlib hands format-32 data back as an array of long, hence the
  // cast. A missing property or another format gives an empty vector, and data is freed either
  // way.
  if (XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, 64, False, XA_CARDINAL, &type,
                         &format, &count, &left, &data) == Success &&
      data && format == 32) {
    const auto* longs = reinterpret_cast<const long*>(data);
    values.assign(longs, longs + count);
  }
  if (data) XFree(data);
  return values;
}

}  // namespace

Rect AppDriver::workArea() const {
  const std::vector<long> area = cardinals(x_, DefaultRootWindow(x_), "_NET_WORKAREA");
  // _NET_WORKAREA lists x, y, width and height per desktop, and the first four are used. Without a
  // window manager it is absent and the whole screen is returned.
  if (area.size() < 4) return {0, 0, screenWidth(), screenHeight()};
  return {int(area[0]), int(area[1]), int(area[2]), int(area[3])};
}

std::optional<Rect> AppDriver::framed(const Widget& window) const {
  if (!window.raw.contains("xid")) return std::nullopt;
  const auto id = static_cast<Window>(window.raw["xid"].get<int64_t>());
  XWindowAttributes attributes{};
  int x = 0, y = 0;
  Window child = None;
  // The client area's origin is translated into root coordinates before the frame extents are
  // added around it.
  if (!XGetWindowAttributes(x_, id, &attributes) ||
      !XTranslateCoordinates(x_, id, DefaultRootWindow(x_), 0, 0, &x, &y, &child))
    return std::nullopt;
  std::vector<long> frame = cardinals(x_, id, "_NET_FRAME_EXTENTS");
  // Extents go left, right, top, bottom: a window at (100, 130), 800 x 600, with {1, 1, 24, 1}
  // gives [99, 106, 802 x 625]. Without extents the bare window is returned.
  if (frame.size() != 4) frame = {0, 0, 0, 0};
  // Left, right, top, bottom.
  return Rect{x - int(frame[0]), y - int(frame[2]), attributes.width + int(frame[0] + frame[1]),
              attributes.height + int(frame[2] + frame[3])};
}

std::optional<std::pair<int, int>> AppDriver::leastSize(const Widget& window) const {
  if (!window.raw.contains("xid")) return std::nullopt;
  XSizeHints hints{};
  long supplied = 0;
  // Only a WM_NORMAL_HINTS carrying the PMinSize flag gives a size; otherwise nullopt.
  if (!XGetWMNormalHints(x_, static_cast<Window>(window.raw["xid"].get<int64_t>()), &hints,
                         &supplied) ||
      !(hints.flags & PMinSize))
    return std::nullopt;
  return std::pair{hints.min_width, hints.min_height};
}

AppDriver::Image AppDriver::grab(const Rect& area) const {
  Image image;
  XImage* x = XGetImage(x_, DefaultRootWindow(x_), area.x, area.y, unsigned(area.width),
                        unsigned(area.height), AllPlanes, ZPixmap);
  // A failed XGetImage gives an empty 0 x 0 image.
  if (!x) return image;
  image.width = area.width;
  image.height = area.height;
  image.pixels.resize(size_t(area.width) * area.height);
  for (int y = 0; y < area.height; ++y) {
    // 32-bit rows are copied whole, stepping by bytes_per_line to skip padding, and alpha is
    // forced opaque; other depths go pixel by pixel through XGetPixel. Rows are stored tightly,
    // matching Image::at.
    if (x->bits_per_pixel == 32) {
      std::memcpy(&image.pixels[size_t(y) * area.width], x->data + size_t(y) * x->bytes_per_line,
                  size_t(area.width) * 4);
      for (int i = 0; i < area.width; ++i)
        image.pixels[size_t(y) * area.width + i] |= 0xff000000u;
    } else {
      for (int i = 0; i < area.width; ++i)
        image.pixels[size_t(y) * area.width + i] = 0xff000000u | uint32_t(XGetPixel(x, i, y));
    }
  }
  XDestroyImage(x);
  return image;
}

fs::path AppDriver::shot(const std::string& label) {
  const Image image = grab({0, 0, screenWidth(), screenHeight()});
  char prefix[8];
  // shots_ counts per driver, so files sort in the order taken: the first shot labelled
  // "after-split" is "01-after-split.png".
  std::snprintf(prefix, sizeof prefix, "%02d-", ++shots_);
  const fs::path file = output_ / (prefix + label + ".png");
  // QImage wraps the pixel buffer without copying, so it is saved while image still lives;
  // Format_RGB32 ignores the alpha byte.
  QImage(reinterpret_cast<const uchar*>(image.pixels.data()), image.width, image.height,
         QImage::Format_RGB32)
      .save(QString::fromStdString(file.string()));
  return file;
}

void AppDriver::paintDesktop(uint32_t rgb) {
  // rgb is used directly as the root window's background pixel value; XSync makes it painted
  // before the next grab.
  XSetWindowBackground(x_, DefaultRootWindow(x_), rgb);
  XClearWindow(x_, DefaultRootWindow(x_));
  XSync(x_, False);
}

fs::path AppDriver::recordings() const {
  return dataHome() / "Pexilar" / "Recordings";
}

std::string AppDriver::logText() const {
  // The whole app.log on every call, earlier launches and notes included; empty when the file is
  // missing.
  std::ifstream in(log_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string describe(const Rect& r) {
  return "[" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) +
         " x " + std::to_string(r.height) + "]";
}

std::string describeAlerts(const nlohmann::json& map) {
  std::string out;
  int count = 0;
  // Only windows of class QMessageBox count. Rectangles use scale 1 so they stay in the app's
  // points as the map holds them, and the map's "modal" entry ends the text.
  for (const auto& w : map.value("windows", nlohmann::json::array())) {
    if (w.value("class", "") != "QMessageBox") continue;
    ++count;
    out += "[alert xid " + std::to_string(w.value("xid", int64_t(0))) + " at " +
           describe(rectOf(w.value("rect", nlohmann::json()), 1)) +
           (w.value("active", false) ? ", active" : ", not active");
    std::string text = "(none)", ok = "(none)";
    for (const auto& child : w.value("widgets", nlohmann::json::array())) {
      if (child.value("name", "") == "qt_msgbox_informativelabel")
        text = "\"" + child.value("text", "") + "\"";
      if (child.value("name", "") == "alertOK")
        ok = describe(rectOf(child.value("shown", nlohmann::json()), 1));
    }
    out += ", text " + text + ", OK at " + ok + "] ";
  }
  return std::to_string(count) + " alert(s) " + out + "(active modal: \"" + map.value("modal", "") +
         "\")";
}

namespace {

// Seconds on the monotonic clock as Qt's "%{time boot}" writes them, so that the road's notes
// and the app's lines can be read against each other.
std::string monotonicTime() {
  // Milliseconds since the steady clock's epoch, written as seconds: 12345678 ms gives "
  // 12345.678".
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  char text[32];
  std::snprintf(text, sizeof text, "%6lld.%03lld", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000));
  return text;
}

}  // namespace

void noteInLog(const AppDriver& app, const std::string& note) {
  // Appends to the app.log the app itself appends to, so the note lands between the app's lines in
  // time order.
  std::ofstream(app.outputFolder() / "app.log", std::ios::app)
      << monotonicTime() << " ---- " << note << "\n";
}

std::string logAfter(const AppDriver& app, const std::string& note) {
  const std::string log = app.logText();
  // The last line ending in " ---- note" is found; rfind of the newline before it plus one gives
  // that line's start, or 0 when it is the first line.
  const size_t at = log.rfind(" ---- " + note + "\n");
  if (at == std::string::npos) return "(no note \"" + note + "\" in the log)\n";
  std::stringstream lines(log.substr(log.rfind('\n', at) + 1));
  std::string line, out, last;
  int left = 0;
  // XCB_PROPERTY_NOTIFY lines are only counted, while last still records the final line, filtered
  // or not.
  while (std::getline(lines, line)) {
    last = line;
    if (line.find("XCB_PROPERTY_NOTIFY") == std::string::npos)
      out += line + "\n";
    else
      ++left;
  }
  // A log that stops early tells of an app that stood still, not of a lost click.
  return out + "(" + std::to_string(left) + " property changes left out; the log's last line: \"" +
         last + "\"; now " + monotonicTime() + ")\n";
}

}  // namespace vantry::e2e
