#pragma once
// What the input and clipboard layers share about the X display.
#include <functional>
#include <string>
#include <string_view>

namespace voxalune::inject::detail {

// The error text for an X display that cannot be opened, naming what it was wanted for.
std::string display_open_error(std::string_view purpose);

// Runs work on a worker thread and returns when it has finished. Meanwhile the calling (main)
// thread handles the X events of GDK's display, so that the clipboard text we own is served
// while another application pastes it, and keys typed into one of our own windows are read
// while the keyboard mapping that xdo set up for them is still in place. Idle, timeout and
// other main-loop sources do not run in between. Without a GDK X11 display, work runs inline.
void run_serving_x_events(const std::function<void()>& work);

}  // namespace voxalune::inject::detail
