#pragma once
// Fetches one URL into one file, streaming the body to disk and reporting the progress.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "util/channel.h"

namespace voxalune::stt {

// Progress values are percentages (bytes written / announced length * 100), sent only when the
// response announces a length above zero; the sender waits while the channel is full, and a
// closed channel just drops them. The channel is closed when the call returns.
//
// The body goes to a temporary file beside the destination, which is renamed into place only
// when the body is complete: a failed, killed or crashed download never leaves a file at the
// destination. Two calls for the same destination do not run at once: the second waits. Part
// files of this destination left by a process that no longer runs are removed first.
std::expected<void, std::string> download_model(const std::string& url, const std::filesystem::path& destination,
                                                std::shared_ptr<Channel<double>> progress);

}  // namespace voxalune::stt
