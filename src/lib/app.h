#pragma once
// The application handle: the registered state objects and the platform services, shared by
// the commands, the dictation flow, the hotkey handlers and the tasks.
#include <memory>
#include <string>

#include "platform/deep_links.h"
#include "platform/global_shortcuts.h"
#include "platform/shell.h"
#include "platform/sounds.h"
#include "platform/text_delivery.h"
#include "state/state.h"
#include "util/guarded.h"
#include "util/task_pool.h"

namespace voxalune::audio { class AudioRecorder; }
namespace voxalune::stt { class SttEngine; }
namespace voxalune::llm { class LlmEngine; }

namespace voxalune::app {

// The base URLs this build was configured with (VOXALUNE_MODEL_HUB_URL, VOXALUNE_API_BASE_URL).
std::string default_model_hub_url();
std::string default_api_base_url();

// The platform services, owned elsewhere (the real shell in the program, fakes in tests).
struct Platform {
  Shell* shell = nullptr;
  GlobalShortcuts* shortcuts = nullptr;
  TextDelivery* delivery = nullptr;
  Sounds* sounds = nullptr;
  DeepLinks* deep_links = nullptr;
};

struct App {
  // The four registered state objects, each behind its own mutex.
  state::SharedState state;
  std::shared_ptr<Guarded<audio::AudioRecorder>> recorder;
  std::shared_ptr<Guarded<stt::SttEngine>> stt;
  std::shared_ptr<Guarded<llm::LlmEngine>> llm;

  Platform platform;
  TaskPool* tasks = nullptr;  // the asynchronous run time

  // Base URLs (scheme and host, no trailing slash) of the model hub and of the account
  // service; build-time configuration, set from the build's values (tests point them elsewhere).
  std::string model_hub_url = default_model_hub_url();
  std::string api_base_url = default_api_base_url();

  Shell& shell() const { return *platform.shell; }
};

using AppHandle = std::shared_ptr<App>;

}  // namespace voxalune::app
