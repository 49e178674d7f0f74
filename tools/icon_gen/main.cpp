// icon_gen OUT_DIR NAME SIZE...: OUT_DIR/SIZExSIZE/apps/NAME.png for each size, drawn by the
// program's own icon code.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "config/config.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: icon_gen OUT_DIR NAME SIZE...\n";
    return 2;
  }
  const std::filesystem::path out = argv[1];
  const std::string name = argv[2];
  for (int i = 3; i < argc; ++i) {
    // atoi gives 0 for text that does not start with a number, so the test below rejects it along
    // with zero and negative sizes. Icons for earlier arguments have been written by then.
    const int size = std::atoi(argv[i]);
    if (size <= 0) {
      std::cerr << "icon_gen: not a size: " << argv[i] << "\n";
      return 2;
    }
    const auto image = voxalune::config::app_icon(size);
    const auto folder = out / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
    std::filesystem::create_directories(folder);
    // The pixbuf borrows the pixels without copying or freeing them, so image has to live until
    // the unref below. Rows are packed without padding: 48 pixels take 192 bytes.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, size, size,
                                                 size * 4, nullptr, nullptr);
    GError* error = nullptr;
    const std::string file = (folder / (name + ".png")).string();
    // The nullptr after error ends the variable list of save options. error is set only when
    // saving fails.
    const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
      std::cerr << "icon_gen: cannot write " << file << ": " << error->message << "\n";
      g_error_free(error);
      return 1;
    }
  }
  return 0;
}
