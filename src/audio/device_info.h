#pragma once
// One capture device as the device listing reports it, and the list's JSON form.
#include <string>
#include <vector>

namespace voxalune::audio {

struct DeviceInfo {
  std::string name;         // the device name of the capture layer
  bool is_default = false;  // the name equals the default input device's name
  bool operator==(const DeviceInfo&) const = default;
};

// A compact array of compact objects {"name":…,"is_default":…}, in list order.
std::string to_json(const std::vector<DeviceInfo>& devices);

}  // namespace voxalune::audio
