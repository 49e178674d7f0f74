#include "audio/device_info.h"

#include <nlohmann/json.hpp>

namespace voxalune::audio {

std::string to_json(const std::vector<DeviceInfo>& devices) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const auto& device : devices) array.push_back({{"name", device.name}, {"is_default", device.is_default}});
  // A name that is not UTF-8 cannot be a JSON string: its bad bytes become U+FFFD.
  return array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace voxalune::audio
