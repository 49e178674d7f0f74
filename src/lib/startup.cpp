/*
 * Assembles the program around the shell, runs it and ends the process. configure fills a Program
 * with the shared state and hangs callbacks on the shell's builder; build_context makes the
 * configuration and page lookup on a separate thread; build_shell turns both into a live shell.
 * The callbacks hold their own copy of the application handle, while the platform fields get raw
 * pointers into the Program, which must therefore outlive their use. build_shell needs a Program
 * from configure, since it uses its builder and writes through its handle.
 */
#include "lib/startup.h"

#include <pthread.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "audio/recorder.h"
#include "hotkeys/x11_shortcuts.h"
#include "inject/text_injector.h"
#include "lib/persistence.h"
#include "lib/router.h"
#include "lib/setup.h"
#include "llm/engine.h"
#include "pages/pages.h"
#include "sounds/beep.h"
#include "stt/engine.h"
#include "util/fatal.h"

namespace voxalune::app {

namespace {

// The failure text in build_context spells this size out, so the two change together.
constexpr std::size_t kContextStack = 8 * 1024 * 1024;
constexpr std::size_t kWorkers = 8;

class BeepSounds final : public Sounds {
 public:
  void play_beep(std::string_view sound_type) override { sounds::play_beep(sound_type); }
};

class InjectorDelivery final : public TextDelivery {
 public:
  std::expected<void, std::string> inject(const std::string& text, state::InjectionMode mode) override {
    return inject::TextInjector::inject(text, mode);
  }
  std::expected<void, std::string> copy_to_clipboard(const std::string& text) override {
    return inject::TextInjector::copy_to_clipboard(text);
  }
};

// The program's own command line, as the kernel has it.
std::vector<std::string> command_line() {
  // The kernel ends each argument with a NUL byte, hence the binary read and the split on '\0'
  // below.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> words;
  std::size_t start = 0;
  // For "app\0-x\0" (7 bytes) the words start at 0 and 4, and start = 7 ends the loop. An empty
  // argument stays as an empty word, so later arguments keep their places.
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    words.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  // An unreadable or empty file gives no words; argv must still have a program name at index 0.
  if (words.empty()) words.push_back("voxalune");
  return words;
}

std::expected<shell::Context, std::string> build_context_here() {
  auto config = config::build_context();
  if (!config) return std::unexpected(config.error());
  // A page missing from the table stops the start-up here with its name, before any window asks
  // for it.
  for (const char* page : {"/index.html", "/overlay.html"}) {
    if (!pages::lookup(page)) return std::unexpected(std::string("the page ") + page + " is not in the page table");
  }
  shell::PageLookup pages = [](std::string_view path) -> std::optional<shell::PageFile> {
    auto file = pages::find_page(path);
    if (!file) return std::nullopt;
    return shell::PageFile{std::move(file->bytes), std::move(file->mime)};
  };
  return shell::Context{std::move(*config), std::move(pages)};
}

}  // namespace

std::expected<shell::Context, std::string> build_context() {
  struct Job {
    // Starts as an error, so that there is a valid value before the thread assigns the real one.
    std::expected<shell::Context, std::string> result = std::unexpected(std::string("not built"));
  } job;
  // Plain pthreads, because std::thread has no way to ask for a stack size.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStack);
  pthread_t thread;
  int created = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        static_cast<Job*>(data)->result = build_context_here();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) fatal("unable to create thread with 8MiB stack");
  // The thread writes into job on this stack frame, so the join must come before result is read
  // and before the function returns.
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

std::unique_ptr<Program> configure(shell::Options options) {
  auto program = std::make_unique<Program>();

  // The shared application state.
  program->app = std::make_shared<App>();
  AppHandle app = program->app;
  app->state = state::new_shared_state();

  // The shell with its defaults and its five services, in this order.
  program->builder.opener()
      .global_shortcuts([]() -> std::expected<std::unique_ptr<GlobalShortcuts>, std::string> {
        // Runs only when the shell calls the factory; a failure to open goes back to the shell as
        // its error text.
        auto service = hotkeys::X11Shortcuts::open();
        if (!service) return std::unexpected(service.error());
        return std::unique_ptr<GlobalShortcuts>(std::move(*service));
      })
      .notifications()
      .store()
      .deep_links();

  // The four registered states, each behind its own mutex.
  app->recorder = std::make_shared<Guarded<audio::AudioRecorder>>();
  app->stt = std::make_shared<Guarded<stt::SttEngine>>();
  app->llm = std::make_shared<Guarded<llm::LlmEngine>>();

  // The setup hook and the command router.
  program->builder.setup([app](shell::Application& shell) {
    // Must come before setup, which brings up the hotkeys through the platform.
    app->platform.shortcuts = shell.global_shortcuts();
    return setup(app, shell);
  });
  // A false from route means that it did not know the command, and the error is sent here. After a
  // true, replying is route's business.
  program->builder.invoke_handler([app](std::string_view, std::string_view command, const nlohmann::json& args,
                                        shell::Reply reply) {
    if (!route(app, command, args, reply)) reply(std::unexpected(not_found_text(command)));
  });
  // The pages reach the account service at the address the application handle holds when
  // their window is made (tests point it at a loopback service before the shell starts).
  options.page_config = [app] { return nlohmann::ordered_json{{"apiBase", app->api_base_url}}; };
  // The options are moved away here, so page_config has to be set before this.
  program->builder.options(std::move(options));
  return program;
}

// Members are destroyed in reverse order, which would take the shell before the tasks; hence the
// explicit reset. Stopping the queue first releases tasks that wait for the main thread. The shell
// is null if build_shell never ran.
Program::~Program() {
  if (shell) shell->stop_main_queue();
  tasks.reset();
}

void build_shell(Program& program, shell::Context context) {
  program.sounds = std::make_unique<BeepSounds>();
  program.delivery = std::make_unique<InjectorDelivery>();
  program.tasks = std::make_unique<TaskPool>(kWorkers);
  program.shell = program.builder.build(std::move(context));
  Platform& platform = program.app->platform;
  // Borrowed pointers: the Program keeps ownership. The shortcuts are filled in by the setup hook
  // instead.
  platform.shell = program.shell.get();
  platform.sounds = program.sounds.get();
  platform.delivery = program.delivery.get();
  platform.deep_links = program.shell->deep_links();
  program.app->tasks = program.tasks.get();
}

void run() {
  // 1 to 4.
  std::unique_ptr<Program> program = configure(shell::Options{.data_dir = app_data_dir()});

  // The built-in configuration context, on its own thread.
  auto context = build_context();
  if (!context) fatal("Failed to create the generated context: " + context.error());

  // Run the shell with it.
  build_shell(*program, std::move(*context));
  std::vector<std::string> words = command_line();
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not change or go away while the shell
  // runs.
  for (std::string& word : words) argv.push_back(word.data());
  // The closing null follows the C convention for argv and is not part of the count passed to run.
  argv.push_back(nullptr);
  auto status = program->shell->run(int(words.size()), argv.data());
  if (!status) fatal("error while running Voxalune: " + status.error());
  // Quit ends the program at once, whatever tasks are still running.
  std::fflush(stdout);
  std::fflush(stderr);
  // _Exit runs no destructors or exit handlers and need not flush streams, hence the two flushes
  // above; ~Program does not run on this path.
  std::_Exit(*status);
}

}  // namespace voxalune::app
