// vantry-tool frame (FILE | --demo) --at T OUT.png [--size WxH]: composes the output
// frame at output time T with the export compositor.
#include <cstdio>
#include <iostream>
#include <memory>

#include "args.h"
#include "command.h"
#include "model/motion_timeline.h"
#include "project_input.h"
#include "render/export_compositor.h"
#include "render/frame_renderer.h"
#include "render/video_frames.h"
#include "still_file.h"

namespace {

int usage() {
  std::cerr << "usage: vantry-tool frame (FILE | --demo) --at T OUT.png [--size WxH]\n";
  return 64;
}

int run(const vantry::tool::Args& args) {
  vantry::tool::ProjectInput project;
  // -1 marks a missing --at; the check after the loop also turns away a negative time.
  double at = -1;
  int width = 1920, height = 1080;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // When --at or --size is the last argument it has no value and falls through to project.take
    // like any other word.
    if (a == "--at" && i + 1 < args.size()) {
      const auto t = vantry::tool::parseNumber(args[++i]);
      if (!t) return usage();
      at = *t;
    } else if (a == "--size" && i + 1 < args.size()) {
      // The value must read as two integers WxH, each from 2 to 8192; "1280x720" gives width 1280
      // and height 720, while "1280" alone makes sscanf return 1 and the command fails.
      if (std::sscanf(args[++i].c_str(), "%dx%d", &width, &height) != 2 || width < 2 ||
          height < 2 || width > 8192 || height > 8192)
        return usage();
    } else if (!project.take(a)) {
      return usage();
    }
  }
  if (!project.complete() || at < 0) return usage();
  const auto app = vantry::tool::makeGuiApplication();
  const std::string& output = project.output;
  try {
    const vantry::Clip clip = project.load();
    const vantry::EditSettings settings = clip.savedSettings.value_or(vantry::EditSettings{});
    // at is output time; sourceTime maps it to source time t, which drives the motion state, the
    // presenter mix and the screen frame, while the camera frame is looked up at cameraTime(t).
    const double t = clip.sourceTime(at);
    vantry::FrameState state = vantry::MotionTimeline(clip, settings).state(t);
    state.presenterMix = clip.presenterMix(t);
    std::optional<QImage> screen, camera;
    if (clip.screenPath) screen = vantry::VideoFrames(*clip.screenPath).image(t);
    if (clip.cameraPath) camera = vantry::VideoFrames(*clip.cameraPath).image(clip.cameraTime(t));
    // A demo clip without recorded video gets drawn screen and camera pictures, so it still
    // composes a full frame.
    if (clip.isDemo) {
      if (!screen) screen = vantry::drawDemoScreen();
      if (!camera) camera = vantry::drawDemoCamera();
    }
    vantry::ExportCompositor compositor(settings, QSize(width, height));
    // A picture that is still missing reaches the compositor as a null pointer.
    const QImage frame =
        compositor.image(screen ? &*screen : nullptr, camera ? &*camera : nullptr, state);
    // writeStill returns an empty string on success and otherwise a message, which is printed
    // before exiting with status 1.
    if (const std::string failure = vantry::tool::writeStill(frame, output); !failure.empty()) {
      std::cerr << failure << "\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}

const vantry::tool::Command kCommand{"frame", "frame (FILE | --demo) --at T OUT.png [--size WxH]",
                                     run};

}  // namespace
