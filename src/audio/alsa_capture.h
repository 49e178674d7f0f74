#pragma once
// The ALSA implementation of the capture layer: PCM devices from the name hints, the
// "default" PCM as the default input device, one capture thread per stream.
#include <memory>

#include "audio/capture.h"

namespace voxalune::audio {

std::shared_ptr<CaptureHost> make_alsa_host();

}  // namespace voxalune::audio
