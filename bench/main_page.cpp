// links: voxalune_startup voxalune_whisper_model_gen
// The main page's own latencies, in the real program assembled in this process (as run() does),
// against the local account service on a loopback port:
//   start, signed out: the program assembled and started -> the sign-in screen drawn;
//   start, signed in:  the same with a stored sign-in -> the main view drawn (Record tab, "Ready");
//   hotkey:            the dictation hotkey pressed (xdotool) -> the native status "recording",
//                      reached through the page's hotkey rule and its start_recording;
//   result:            transcript-ready sent by the native side -> the result card drawn.
// "Drawn" is the page showing it plus two animation frames (the frame after the change is out).
// Each start is a new process (this program again, with --child), as a program start is; they
// share the desktop session, so the keyring and the page storage keep the sign-in between them.
// Run on a display: tests/desktop-session.sh build/bench/bench_main_page [--runs N]
// cpp-httplib first: the X11 headers define names (Status, None) that it uses.
#include "support/account_service.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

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
using voxalune::shell::testing::pump_for;
using voxalune::shell::testing::pump_until;
using voxalune::shell::testing::run_js;

using voxalune::bench::ms;
using voxalune::bench::Series;

using voxalune::bench::spawn;

// Polls the page until the condition (a JavaScript expression) holds, then waits two frames.
bool drawn(voxalune::shell::Application& shell, const std::string& condition, std::chrono::milliseconds limit = 30s) {
  const bool shown = pump_until(
      [&] {
        auto r = run_js(shell, "main", "return !!(" + condition + ");");
        return r && *r == true;
      },
      limit);
  return shown && run_js(shell, "main", "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); return 1;");
}

const std::string kSignIn = "document.body.innerText.includes('Welcome back')";
const std::string kMainView =
    "document.querySelector('[role=\"status\"]')?.innerText === 'Ready' && document.body.innerText.includes('HOW TO USE')";

class Program {
 public:
  explicit Program(const std::string& api_base) {
    program_ = voxalune::app::configure(voxalune::shell::Options{.data_dir = voxalune::app::app_data_dir()});
    program_->app->api_base_url = api_base;
    auto context = voxalune::app::build_context();
    if (!context) throw std::runtime_error(context.error());
    voxalune::app::build_shell(*program_, std::move(*context));
    if (!program_->shell->start()) throw std::runtime_error("the shell did not start");
  }
  voxalune::shell::Application& shell() { return *program_->shell; }
  voxalune::app::AppHandle app() { return program_->app; }

 private:
  std::unique_ptr<voxalune::app::Program> program_;
};

}  // namespace

// One start of the program in this process; prints "name value" lines for the parent.
int child(const std::string& mode, const std::string& api_base, const std::string& email, const std::string& password,
          int runs) {
  const auto t0 = Clock::now();
  Program program(api_base);
  auto& shell = program.shell();
  if (mode == "signed-out") {
    if (!drawn(shell, kSignIn)) return std::fprintf(stderr, "no sign-in screen\n"), 1;
    std::printf("signed_out %.1f\n", ms(Clock::now() - t0));
    if (email.empty()) return 0;
    // Signed in through the page, so that the next starts find the stored sign-in.
    run_js(shell, "main",
           "const set = (label, v) => { const el = [...document.querySelectorAll('label')].find(l => l.textContent === label).control;"
           " Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, v);"
           " el.dispatchEvent(new Event('input', {bubbles: true})); };"
           "set('Email', " + nlohmann::json(email).dump() + "); set('Password', " + nlohmann::json(password).dump() + ");"
           "await new Promise(r => setTimeout(r, 50));"
           "[...document.querySelectorAll('button')].find(b => b.innerText === 'Sign In').click(); return 1;");
    return drawn(shell, kMainView) ? 0 : (std::fprintf(stderr, "the sign-in did not reach the main view\n"), 1);
  }
  if (!drawn(shell, kMainView)) return std::fprintf(stderr, "no main view with the stored sign-in\n"), 1;
  std::printf("signed_in %.1f\n", ms(Clock::now() - t0));
  if (mode != "dictate") return 0;

  // A microphone that speaks, a focused entry, then the hotkey and the result card.
  const fs::path scratch = fs::path(std::getenv("XDG_DATA_HOME")) / "bench";
  auto clip = voxalune::test::jfk_clip(scratch);
  if (clip.size() < 32000) return std::fprintf(stderr, "ffmpeg could not decode jfk.mp3\n"), 1;
  clip.resize(32000);
  voxalune::test::PacedMicrophone microphone(scratch, clip);
  auto app = program.app();
  voxalune::test::EntryWindow entry;
  pump_for(1s);
  for (int run = 0; run < runs; ++run) {
    // A watcher sees the native status change the moment it happens.
    std::atomic<long long> recording_at{-1};
    std::atomic<bool> done{false};
    const auto t1 = Clock::now();
    std::thread watcher([&] {
      while (!done && recording_at < 0) {
        if (app->state->lock()->status == voxalune::state::RecordingStatus::Recording)
          recording_at = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t1).count();
        std::this_thread::sleep_for(200us);
      }
    });
    pid_t key = spawn({"xdotool", "keydown", "ctrl+shift+space"});
    pump_until([&] { return recording_at >= 0; }, 10s);
    done = true;
    watcher.join();
    if (key > 0) waitpid(key, nullptr, 0);
    if (recording_at >= 0) std::printf("hotkey %.1f\n", recording_at / 1000.0);
    pump_for(1s);
    if (std::system("xdotool keyup space keyup ctrl+shift") != 0) return 1;
    pump_until([&] { return app->state->lock()->status == voxalune::state::RecordingStatus::Idle; }, 120s);
    pump_for(500ms);

    const std::string text = "Result card " + std::to_string(run);
    const auto t2 = Clock::now();
    shell.emit("transcript-ready", text);
    if (drawn(shell, "document.querySelector('[aria-label=\"Last result\"] p')?.innerText === " + nlohmann::json(text).dump()))
      std::printf("result %.1f\n", ms(Clock::now() - t2));
    entry.set_text("");
  }
  return 0;
}

int main(int argc, char** argv) {
  std::fflush(stdout);
  if (argc == 7 && std::string(argv[1]) == "--child") {
    int status = 1;
    try {
      status = child(argv[2], argv[3], argv[4], argv[5], std::atoi(argv[6]));
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s\n", error.what());
    }
    std::fflush(stdout);
    std::_Exit(status);  // as the program's own Quit does
  }
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else return std::fprintf(stderr, "usage: bench_main_page [--runs N]\n"), 2;
  }
  if (!std::getenv("DISPLAY") || !std::getenv("XDG_DATA_HOME")) return std::fprintf(stderr, "run under tests/desktop-session.sh\n"), 2;
  if (std::system("printf '%s' bench | gnome-keyring-daemon --unlock --components=secrets >/dev/null") != 0)
    return std::fprintf(stderr, "no keyring\n"), 1;

  // The speech model the default settings select, and the clip the microphone speaks.
  fs::create_directories(voxalune::app::model_dir());
  auto recipe = voxalune::tools::whisper_preset("test", false);
  if (auto written = voxalune::tools::write_whisper_model(voxalune::app::model_dir() / "ggml-base.en.bin", *recipe); !written)
    return std::fprintf(stderr, "%s\n", written.error().c_str()), 1;
  fs::create_directories(fs::path(std::getenv("XDG_DATA_HOME")) / "bench");
  pid_t compositor = spawn({"xcompmgr"});
  voxalune::testing::AccountServiceProcess service;
  auto account = service.register_account("Bench", "bench@example.test");

  std::map<std::string, Series> series;
  series.emplace("signed_out", Series("start -> sign-in screen drawn"));
  series.emplace("signed_in", Series("start (stored sign-in) -> main view drawn"));
  series.emplace("hotkey", Series("hotkey pressed -> native status recording"));
  series.emplace("result", Series("transcript-ready -> result card drawn"));
  auto run_child = [&](const std::string& mode, bool sign_in) {
    std::string command = "'" + std::string(argv[0]) + "' --child " + mode + " '" + service.base_url() + "' '" +
                          (sign_in ? account.email : std::string()) + "' '" + account.password + "' " +
                          std::to_string(runs) + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    char name[32];
    double value = 0;
    while (std::fscanf(pipe, "%31s %lf", name, &value) == 2) series.at(name).values.push_back(value);
    return pclose(pipe) == 0;
  };
  for (int run = 0; run < runs; ++run)
    if (!run_child("signed-out", run + 1 == runs)) return std::fprintf(stderr, "a signed-out start failed\n"), 1;
  for (int run = 0; run < runs; ++run)
    if (!run_child(run + 1 == runs ? "dictate" : "signed-in", false)) return std::fprintf(stderr, "a signed-in start failed\n"), 1;
  for (const char* name : {"signed_out", "signed_in", "hotkey", "result"}) series.at(name).print();
  if (compositor > 0) kill(compositor, SIGTERM);
  return 0;
}
