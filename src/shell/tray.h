#pragma once
// The tray icon (libayatana-appindicator3): image, menu, the indicator's title as tooltip.
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include <gtk/gtk.h>

#include "platform/shell_setup.h"
#include "shell/gobject.h"

typedef struct _AppIndicator AppIndicator;

namespace voxalune::shell {

class Tray {
 public:
  // The image is written as a PNG file into icon_directory, since the indicator takes icons by name.
  static std::expected<std::unique_ptr<Tray>, std::string> build(app::TrayIcon tray,
                                                                 const std::filesystem::path& icon_directory);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  const std::string& id() const { return id_; }
  void set_tooltip(std::string_view text);
  std::string tooltip() const;
  void set_checked(std::string_view item_id, bool checked);
  // For tests: the menu's entries as built (separators as "-").
  std::vector<std::string> menu_texts() const;
  // Chooses a menu item as a click would.
  bool choose(std::string_view item_id);

 private:
  Tray() = default;
  static void on_activate(GtkMenuItem* item, gpointer self);

  std::string id_;
  GObjectPtr<AppIndicator> indicator_;
  GtkWidget* menu_ = nullptr;  // owned by the indicator (and by our reference)
  std::map<std::string, GtkWidget*, std::less<>> items_;
  std::function<void(std::string_view)> on_menu_;
  bool quiet_ = false;  // set while the program changes a check item itself
};

}  // namespace voxalune::shell
