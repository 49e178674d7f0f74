// The commands that reach the desktop's devices: the capture devices' list, the feedback sound,
// clipboard copy and re-delivery of a text.
#include <utility>

#include "audio/recorder.h"
#include "lib/args.h"
#include "lib/commands.h"
#include "util/log.h"

namespace voxalune::app {
namespace {

using nlohmann::ordered_json;

CommandResult list_audio_devices(const AppHandle&, const nlohmann::json&) {
  return ordered_json::parse(audio::to_json(audio::list_input_devices()));
}

CommandResult play_sound(const AppHandle& app, const nlohmann::json& args) {
  auto sound_type = args::string(args, "soundType", "play_sound");
  if (!sound_type) return std::unexpected(sound_type.error());
  const bool enabled = app->state->lock()->settings.sound_enabled;
  if (enabled) app->platform.sounds->play_beep(*sound_type);
  return nullptr;
}

CommandResult copy_to_clipboard(const AppHandle& app, const nlohmann::json& args) {
  auto text = args::string(args, "text", "copy_to_clipboard");
  if (!text) return std::unexpected(text.error());
  // On the main thread already, so the step runs before the reply.
  auto handed = app->shell().run_on_main([delivery = app->platform.delivery, text = std::move(*text)] {
    (void)delivery->copy_to_clipboard(text);
  });
  if (!handed) return std::unexpected(handed.error());
  return nullptr;
}

CommandResult reinject_text(const AppHandle& app, const nlohmann::json& args) {
  auto text = args::string(args, "text", "reinject_text");
  if (!text) return std::unexpected(text.error());
  const state::InjectionMode mode = app->state->lock()->settings.injection_mode;
  auto handed = app->shell().run_on_main([delivery = app->platform.delivery, text = std::move(*text), mode] {
    auto delivered = delivery->inject(text, mode);
    if (!delivered) {
      log::get("voxalune_lib")->error("Re-injection failed: {}, copying to clipboard", delivered.error());
      (void)delivery->copy_to_clipboard(text);
    }
  });
  if (!handed) return std::unexpected(handed.error());
  return nullptr;
}

}  // namespace

void add_device_commands(CommandTable& table) {
  table.add("list_audio_devices", CommandKind::Sync, list_audio_devices);
  table.add("play_sound", CommandKind::Sync, play_sound);
  table.add("copy_to_clipboard", CommandKind::Sync, copy_to_clipboard);
  table.add("reinject_text", CommandKind::Sync, reinject_text);
}

}  // namespace voxalune::app
