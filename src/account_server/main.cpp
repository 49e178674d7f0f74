// voxalune-account-service: the local account service, or one of its admin commands.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "account_server/admin.h"
#include "account_server/options.h"
#include "account_server/server.h"
#include "util/log.h"

using namespace voxalune::account;

namespace {

// The text that both --help and every bad command line print. It ends in a line break, so callers
// add none.
constexpr const char* kUsage =
    "usage: voxalune-account-service [--host 127.0.0.1] [--port 8790 (0: any free port)] [--data-dir DIR]\n"
    "           [--db PATH] [--max-body-bytes N] [--max-avatar-bytes N] [--allow-origin ORIGIN]...\n"
    "           [--model-hub-url URL] [--public-url URL]\n"
    "       voxalune-account-service admin-reply [--db PATH | --data-dir DIR] TICKET_ID TEXT\n"
    "       voxalune-account-service set-release [--db PATH | --data-dir DIR] --latest-version V\n"
    "           [--minimum-version V] [--note TEXT]... [--download-url URL]\n";

// Exit status 2 marks a bad command line; a service that could not be created or bound ends with
// 1.
int usage(const std::string& problem) {
  std::fprintf(stderr, "voxalune-account-service: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

// Takes the whole text or nothing: "64k" stops stoull after two of three characters and gives
// none. Zero is refused too, and a number too large for the type or no number at all arrives here
// as an exception.
std::optional<std::size_t> size_value(const std::string& text) {
  try {
    std::size_t used = 0;
    unsigned long long value = std::stoull(text, &used);
    if (used != text.size() || value == 0) return std::nullopt;
    return std::size_t(value);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

int serve(const std::vector<std::string>& args) {
  auto line = parse_command_line(args, {"host", "port", "data-dir", "db", "max-body-bytes", "max-avatar-bytes",
                                        "allow-origin", "model-hub-url", "public-url"});
  if (!line) return usage(line.error());
  if (!line->positional.empty()) return usage("unexpected argument " + line->positional.front());

  ServerOptions options;
  options.host = line->value("host", options.host);
  // size_value refuses 0, but 0 is a valid port here (any free one), so it is let through by its
  // text before the number is read. 70000 parses as a size and is stopped by the range check.
  if (line->has("port")) {
    auto port = line->value("port");
    if (port != "0" && !size_value(port)) return usage("not a port: " + port);
    options.port = port == "0" ? 0 : int(*size_value(port));
    if (options.port > 65535) return usage("not a port: " + port);
  }
  options.data_dir = line->value("data-dir", default_data_dir());
  if (line->has("db")) options.db_path = line->value("db");
  // An option not given leaves the ServerOptions default. The name is compared as a std::string
  // because == on two const char* would compare addresses.
  for (const char* name : {"max-body-bytes", "max-avatar-bytes"}) {
    if (!line->has(name)) continue;
    auto size = size_value(line->value(name));
    if (!size) return usage(std::string("not a size: --") + name + " " + line->value(name));
    (std::string(name) == "max-body-bytes" ? options.max_body_bytes : options.max_avatar_bytes) = *size;
  }
  // Replaces the default list as a whole; origins given here are not added to it.
  if (line->has("allow-origin")) options.allowed_origins = line->values("allow-origin");
  options.model_hub_url = line->value("model-hub-url", VOXALUNE_MODEL_HUB_URL);
  options.public_url = line->value("public-url");

  // SIGINT and SIGTERM end the service cleanly: blocked here (so every thread inherits the mask)
  // and awaited by a watcher thread.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // sigwait needs the signals blocked. One that arrives before the watcher exists stays pending
  // and is taken as soon as the watcher waits.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A client that goes away mid-reply must not end the service.
  signal(SIGPIPE, SIG_IGN);

  auto server = AccountServer::create(options);
  if (!server) {
    std::fprintf(stderr, "voxalune-account-service: %s\n", server.error().c_str());
    return 1;
  }
  // Binding is separate from listening so that the real port can be printed first; with --port 0
  // it is known only now.
  auto port = (*server)->bind();
  if (!port) {
    std::fprintf(stderr, "voxalune-account-service: %s\n", port.error().c_str());
    return 1;
  }
  // The bound port, alone on the first line, for whoever started the service.
  std::printf("%d\n", *port);
  // Into a pipe stdout is fully buffered, and listen() below blocks: without the flush the starter
  // would wait for the port in vain.
  std::fflush(stdout);
  voxalune::log::get("voxalune_account")->info("listening on http://{}:{}", options.host, *port);

  AccountServer& running = **server;
  // Holds a reference into `server`, so it must be joined before this function returns.
  std::thread watcher([&running, signals] {
    int signal = 0;
    sigwait(&signals, &signal);
    running.stop();
  });
  running.listen();
  // listen() also returns when the bound socket fails; wake the watcher so that it can be joined.
  pthread_kill(watcher.native_handle(), SIGTERM);
  // Needed on every way out of listen(): destroying a std::thread that is still joinable
  // terminates the process.
  watcher.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Command words count only as the first argument. Anywhere later they reach serve(), which
  // refuses them as unexpected arguments.
  if (!args.empty() && args.front() == "admin-reply") return admin_reply({args.begin() + 1, args.end()});
  if (!args.empty() && args.front() == "set-release") return set_release({args.begin() + 1, args.end()});
  if (!args.empty() && (args.front() == "--help" || args.front() == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  return serve(args);
}
