// links: voxalune_startup voxalune_whisper_model_gen
// One dictation at a time through the real program assembled in this process (as run() does),
// with a synthetic speech model of base.en dimensions and a microphone that speaks jfk.mp3 in
// real time, the commands invoked from the main page:
//   start: start_recording invoked -> its reply in the page, the first samples captured, and
//          the overlay's pill on the screen (composited);
//   stop:  after 5 s of speech, stop_recording invoked -> its reply in the page, and the text
//          typed into a focused entry.
// With --idle instead: the idle CPU and wake-ups of the voxalune program itself (and of its web
// processes) over 30 s, the speech model loaded.
// Run on a display: tests/desktop-session.sh build/bench/bench_dictation [--runs N] [--sounds on|off] [--idle]
#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/recorder.h"
#include "inject/desktop.h"
#include "lib/paced_microphone.h"
#include "lib/persistence.h"
#include "main/startup.h"
#include "model_gen.h"
#include "series.h"
#include "spawn.h"
#include "shell/harness.h"


namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using voxalune::shell::testing::invoke;
using voxalune::shell::testing::pump_for;
using voxalune::shell::testing::pump_until;

using voxalune::bench::ms;
using voxalune::bench::Series;

using voxalune::bench::spawn;

// One root pixel as the compositing manager drew it.
bool dark_at(Display* display, int x, int y) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return false;
  const unsigned long p = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff) < 120;
}

// CPU ticks (user + system) of a process, and its voluntary context switches over all threads.
struct Usage {
  unsigned long long ticks = 0;
  std::map<std::string, unsigned long long> switches;  // per thread (pid/tid)
};
// Wake-ups between two samples, over the threads that lived through both.
unsigned long long wakeups(const Usage& before, const Usage& after) {
  unsigned long long sum = 0;
  for (const auto& [thread, count] : after.switches) {
    auto it = before.switches.find(thread);
    if (it != before.switches.end() && count >= it->second) sum += count - it->second;
  }
  return sum;
}
Usage usage_of(pid_t pid) {
  Usage u;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  if (close == std::string::npos) return u;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) u.ticks += std::stoull(field);
    if (i == 15) u.ticks += std::stoull(field);
  }
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream status(task.path() / "status");
    while (std::getline(status, line))
      if (line.starts_with("voluntary_ctxt_switches:"))
        u.switches[std::to_string(pid) + "/" + task.path().filename().string()] = std::stoull(line.substr(24));
  }
  return u;
}

std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    if (std::atoi(ppid.c_str()) == parent) out.push_back(std::atoi(name.c_str()));
  }
  return out;
}

void measure_idle(const fs::path& program) {
  pid_t pid = spawn({program.string()});
  if (pid <= 0) return std::puts("idle: cannot start the program"), void();
  // Settled: the windows are up and the pages loaded.
  std::this_thread::sleep_for(8s);
  const std::vector<pid_t> web = children_of(pid);
  auto total = [&] {
    Usage sum = usage_of(pid);
    for (pid_t child : web) {
      Usage u = usage_of(child);
      sum.ticks += u.ticks;
      sum.switches.merge(u.switches);
    }
    return sum;
  };
  if (waitpid(pid, nullptr, WNOHANG) == pid) return std::puts("idle: the program ended"), void();
  const Usage before = usage_of(pid), before_all = total();
  const auto start = Clock::now();
  std::this_thread::sleep_for(30s);
  const Usage after = usage_of(pid), after_all = total();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  std::printf("idle over %.0f s: voxalune %.2f %% CPU, %.1f wake-ups/s; with its %zu web processes %.2f %% CPU, %.1f wake-ups/s\n",
              seconds, 100.0 * double(after.ticks - before.ticks) / tick / seconds,
              double(wakeups(before, after)) / seconds, web.size(),
              100.0 * double(after_all.ticks - before_all.ticks) / tick / seconds,
              double(wakeups(before_all, after_all)) / seconds);
  // Per thread of the program, the busiest first.
  std::vector<std::pair<unsigned long long, std::string>> busiest;
  for (const auto& [thread, count] : after.switches) {
    auto it = before.switches.find(thread);
    if (it != before.switches.end()) busiest.emplace_back(count - it->second, thread);
  }
  std::sort(busiest.rbegin(), busiest.rend());
  for (std::size_t i = 0; i < busiest.size() && i < 5; ++i) {
    std::ifstream comm("/proc/" + busiest[i].second.substr(0, busiest[i].second.find('/')) + "/task/" +
                       busiest[i].second.substr(busiest[i].second.find('/') + 1) + "/comm");
    std::string name;
    std::getline(comm, name);
    std::printf("  thread %-16s %.1f wake-ups/s\n", name.c_str(), double(busiest[i].first) / seconds);
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  bool sounds = true, idle = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--sounds" && i + 1 < argc) sounds = std::string(argv[++i]) == "on";
    else if (arg == "--idle") idle = true;
    else return std::fprintf(stderr, "usage: bench_dictation [--runs N] [--sounds on|off] [--idle]\n"), 2;
  }
  if (!std::getenv("DISPLAY") || !std::getenv("XDG_DATA_HOME")) {
    std::fprintf(stderr, "run under tests/desktop-session.sh\n");
    return 2;
  }

  // The model the default settings select, of base.en dimensions; the sounds as asked.
  fs::create_directories(voxalune::app::model_dir());
  auto recipe = voxalune::tools::whisper_preset("base", false);
  if (auto written = voxalune::tools::write_whisper_model(voxalune::app::model_dir() / "ggml-base.en.bin", *recipe); !written)
    return std::fprintf(stderr, "%s\n", written.error().c_str()), 1;
  voxalune::state::Settings settings;
  settings.sound_enabled = sounds;
  voxalune::app::persist_settings(settings);
  if (idle) {
    measure_idle(fs::path(VOXALUNE_BINARY_DIR) / "src" / "main" / "voxalune");
    return 0;
  }

  // Five seconds of speech, then silence, from the start of every capture.
  const fs::path scratch = fs::path(std::getenv("XDG_DATA_HOME")) / "bench";
  fs::create_directories(scratch);
  auto clip = voxalune::test::jfk_clip(scratch);
  if (clip.size() < 80000) return std::fprintf(stderr, "ffmpeg could not decode jfk.mp3\n"), 1;
  clip.resize(80000);
  voxalune::test::PacedMicrophone microphone(scratch, clip);

  pid_t compositor = spawn({"xcompmgr"});
  Display* display = XOpenDisplay(nullptr);
  while (XGetSelectionOwner(display, XInternAtom(display, "_NET_WM_CM_S0", False)) == None) std::this_thread::sleep_for(10ms);

  Series start_reply{"start_recording: reply in the page"}, first_samples{"start_recording: first samples captured"},
      overlay_shown{"start_recording: overlay pill on the screen"}, processing{"stop_recording: processing_ms"},
      stop_reply{"stop_recording (5 s of speech): reply"}, typed{"stop_recording (5 s of speech): text typed"};
  {
    auto program = voxalune::app::configure(voxalune::shell::Options{.data_dir = voxalune::app::app_data_dir()});
    auto context = voxalune::app::build_context();
    if (!context) return std::fprintf(stderr, "%s\n", context.error().c_str()), 1;
    voxalune::app::build_shell(*program, std::move(*context));
    auto& shell = *program->shell;
    if (!shell.start()) return std::fprintf(stderr, "the shell did not start\n"), 1;
    pump_until([&] { return shell.window("main")->loaded() && shell.window("overlay")->loaded(); });
    pump_for(1s);
    voxalune::test::EntryWindow entry;
    if (!entry.focused()) return std::fprintf(stderr, "the entry did not take the focus\n"), 1;
    auto app = program->app;
    std::printf("speech model loaded: %s; sounds %s\n", app->state->lock()->model_loaded ? "yes" : "NO",
                sounds ? "on" : "off");

    for (int run = 0; run < runs; ++run) {
      // The watcher: first samples and the overlay on the screen, from the moment of the call.
      const auto t0 = Clock::now();
      std::atomic<bool> done{false};
      std::atomic<long long> samples_at{-1}, overlay_at{-1};
      std::thread watcher([&] {
        Display* own = XOpenDisplay(nullptr);
        while (!done && (samples_at < 0 || overlay_at < 0)) {
          const long long now = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
          if (samples_at < 0 && app->recorder->lock()->captured_sample_count() > 0) samples_at = now;
          if (overlay_at < 0 && dark_at(own, 845 + 115, 978 + 27)) overlay_at = now;
          std::this_thread::sleep_for(500us);
        }
        XCloseDisplay(own);
      });
      auto started = invoke(shell, "main", "start_recording", nlohmann::json::object());
      start_reply.values.push_back(ms(Clock::now() - t0));
      if (!started) return std::fprintf(stderr, "start_recording: %s\n", started.error().c_str()), 1;
      pump_until([&] { return samples_at >= 0 && overlay_at >= 0; }, 10s);
      done = true;
      watcher.join();
      if (samples_at >= 0) first_samples.values.push_back(samples_at / 1000.0);
      if (overlay_at >= 0) overlay_shown.values.push_back(overlay_at / 1000.0);

      pump_for(5s);  // the speech

      const auto t1 = Clock::now();
      auto text = invoke(shell, "main", "stop_recording", nlohmann::json::object(), 120s);
      stop_reply.values.push_back(ms(Clock::now() - t1));
      if (!text) return std::fprintf(stderr, "stop_recording: %s\n", text.error().c_str()), 1;
      const std::string expected = text->get<std::string>();
      if (pump_until([&] { return entry.text() == expected; }, 60s)) typed.values.push_back(ms(Clock::now() - t1));
      if (run == 0) std::printf("text: \"%s\" (%zu characters)\n", expected.c_str(), expected.size());
      if (auto entry_ms = app->state->lock()->history.front().processing_ms) processing.values.push_back(double(*entry_ms));
      entry.set_text("");
      pump_until([&] { return !shell.window("overlay")->visible(); });
      pump_for(500ms);
    }
    for (const Series* s : {&start_reply, &first_samples, &overlay_shown, &processing, &stop_reply, &typed}) s->print();
  }
  if (compositor > 0) kill(compositor, SIGTERM);
  std::fflush(stdout);
  std::_Exit(0);  // as the program's own Quit does
}
