// vantry-tool export (FILE | --demo) OUT [--format mp4|mov] [--encoding h264|hevc]
//   [--resolution 720|1080|1440|2160] [--fps 30|60] [--quality compact|balanced|high]
// Exports with the real exporter, printing every progress value; SIGINT or SIGTERM cancels.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <stop_token>
#include <thread>

#include "args.h"
#include "command.h"
#include "export_args.h"
#include "localization/localization.h"
#include "project_input.h"
#include "render/export_options.h"
#include "render/movie_exporter.h"
#include "render/render_error.h"

namespace {

// Prints the usage line to standard error and returns 64, the status this tool gives every
// malformed command line.
int usage() {
  std::cerr << "usage: vantry-tool export (FILE | --demo) OUT [--format mp4|mov] "
               "[--encoding h264|hevc] [--resolution 720|1080|1440|2160] [--fps 30|60] "
               "[--quality compact|balanced|high]\n";
  return 64;
}

int run(const vantry::tool::Args& args) {
  using vantry::ExportOptions;
  vantry::tool::ProjectInput project;
  ExportOptions options;
  // Each argument goes first to takeExportOption, which may consume a following value by moving i
  // on; anything it does not take goes to project.take; a word both refuse, or a bad option value,
  // ends in usage.
  for (size_t i = 0; i < args.size(); ++i) {
    const auto taken = vantry::tool::takeExportOption(args, i, options);
    if (taken == vantry::tool::OptionTaken::bad) return usage();
    if (taken == vantry::tool::OptionTaken::no && !project.take(args[i])) return usage();
  }
  if (!project.complete()) return usage();
  // The application object is held in app until run returns, so it outlives the export below.
  const auto app = vantry::tool::makeGuiApplication();

  // A polite kill cancels like ^C, so that the export removes what it made.
  std::stop_source stop;
  // Polls the tool's stop flag every 20 ms and passes it to the stop source whose token the
  // exporter watches; the jthread destructor requests stop on its own token and joins, so the loop
  // ends when run returns.
  std::jthread watcher([&](std::stop_token done) {
    while (!done.stop_requested()) {
      if (vantry::tool::stopRequested()) {
        stop.request_stop();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  const auto started = std::chrono::steady_clock::now();
  try {
    const vantry::Clip clip = project.load();
    // A project with no saved settings exports with default EditSettings.
    const vantry::EditSettings settings = clip.savedSettings.value_or(vantry::EditSettings{});
    vantry::MovieExporter exporter;
    // Only a project read from a file gets a document path; the demo has none.
    if (!project.demo) exporter.setDocumentPath(project.input);
    exporter.exportMovie(
        clip, settings, options, project.output,
        [](double v) {
          // Each progress value goes on a line of its own with up to six significant digits and is
          // flushed at once, so a reader on a pipe sees it as it comes.
          std::printf("%.6g\n", v);
          std::fflush(stdout);
        },
        stop.get_token());
  } catch (const vantry::CancelledError&) {
    // A cancel prints the localized notice that the export was cancelled and the project and
    // original recording are kept, instead of the exception's text.
    std::cerr << vantry::L("已取消导出 · 项目和原始录屏已保留") << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  // Timed from before the project was loaded, so loading counts in the printed seconds.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("done in %.1f s\n", seconds);
  return 0;
}

const vantry::tool::Command kCommand{
    "export",
    "export (FILE | --demo) OUT [--format mp4|mov] [--encoding h264|hevc] "
    "[--resolution 720|1080|1440|2160] [--fps 30|60] [--quality compact|balanced|high]",
    run, vantry::tool::StopsOnSignal{}};

}  // namespace
