#include "lib/app.h"

namespace voxalune::app {

std::string default_model_hub_url() { return VOXALUNE_MODEL_HUB_URL; }
std::string default_api_base_url() { return VOXALUNE_API_BASE_URL; }

}  // namespace voxalune::app
