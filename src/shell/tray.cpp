/*
 * Builds a status icon with a GTK menu and keeps its title and check marks up to date. One call
 * writes the image to disk, makes the menu, then hands both to the indicator. From then on,
 * activating an entry emits a GTK signal that reads the id stored on the item and passes it to the
 * stored callback. The item map serves lookups by id and borrows its pointers from the menu, so
 * the menu must outlive its use.
 */
#include "shell/tray.h"

#include <libayatana-appindicator/app-indicator.h>

#include "util/log.h"

namespace voxalune::shell {

std::expected<std::unique_ptr<Tray>, std::string> Tray::build(app::TrayIcon tray,
                                                              const std::filesystem::path& icon_directory) {
  // Four bytes per pixel: a 16 by 16 image must bring exactly 1024 bytes, in rows of 64.
  if (tray.icon.width == 0 || tray.icon.rgba.size() != std::size_t(tray.icon.width) * tray.icon.height * 4)
    return std::unexpected("the tray image is not an RGBA image");

  // The image, as a file the indicator can name.
  std::error_code fs_error;
  // A folder that could not be created is reported by the save below.
  std::filesystem::create_directories(icon_directory, fs_error);
  std::filesystem::permissions(icon_directory, std::filesystem::perms::owner_all, fs_error);
  std::string icon_name = "voxalune-" + tray.id;
  std::filesystem::path icon_path = icon_directory / (icon_name + ".png");
  // The pixbuf borrows the pixels without copying them, so tray.icon.rgba must stay untouched
  // until the save is done.
  auto pixbuf = adopt(gdk_pixbuf_new_from_data(tray.icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               int(tray.icon.width), int(tray.icon.height),
                                               int(tray.icon.width * 4), nullptr, nullptr));
  GError* raw = nullptr;
  if (!pixbuf || !gdk_pixbuf_save(pixbuf.get(), icon_path.c_str(), "png", &raw, nullptr)) {
    GErrorPtr error(raw);
    return std::unexpected("cannot write the tray image " + icon_path.string() + ": " +
                           (error ? error->message : "unknown error"));
  }

  std::unique_ptr<Tray> self(new Tray());
  self->id_ = tray.id;
  self->on_menu_ = std::move(tray.on_menu);

  // The menu.
  self->menu_ = gtk_menu_new();
  // A new menu has a floating reference; sinking it makes it ours, and the destructor gives it
  // back.
  g_object_ref_sink(self->menu_);
  for (const app::MenuEntry& entry : tray.menu) {
    GtkWidget* item = nullptr;
    switch (entry.kind) {
      case app::MenuEntry::Kind::Separator:
        item = gtk_separator_menu_item_new();
        break;
      case app::MenuEntry::Kind::Check:
        item = gtk_check_menu_item_new_with_label(entry.text.c_str());
        // Set before "activate" is connected, so the initial state never reaches on_menu_.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
        break;
      case app::MenuEntry::Kind::Item:
        item = gtk_menu_item_new_with_label(entry.text.c_str());
        break;
    }
    if (!item) return std::unexpected("cannot build the menu item \"" + entry.id + "\"");
    if (entry.kind != app::MenuEntry::Kind::Separator) {
      // The item owns this copy of the id and frees it when it goes; on_activate reads it back.
      g_object_set_data_full(G_OBJECT(item), "voxalune-item-id", g_strdup(entry.id.c_str()), g_free);
      // The handler keeps a raw pointer, which stays valid when the unique_ptr is moved; the
      // destructor disconnects it.
      g_signal_connect(item, "activate", G_CALLBACK(&Tray::on_activate), self.get());
      self->items_[entry.id] = item;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(self->menu_), item);
  }
  gtk_widget_show_all(self->menu_);

  // The indicator. Without a status-notifier host it falls back to a status icon and adds the
  // icon folder to the icon theme's search path, but its check for the folder reads past the end
  // of the path list unless the folder is found there: so it is put there first.
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  gchar** search_path = nullptr;
  gint search_path_length = 0;
  gtk_icon_theme_get_search_path(theme, &search_path, &search_path_length);
  bool listed = false;
  for (gint i = 0; i < search_path_length; ++i) {
    // Trays that share a folder add it to the search path only once.
    if (g_strcmp0(search_path[i], icon_directory.c_str()) == 0) listed = true;
  }
  g_strfreev(search_path);
  if (!listed) gtk_icon_theme_append_search_path(theme, icon_directory.c_str());
  // With the id "main", the indicator is "com.voxalune.app.main" and its icon "voxalune-main",
  // found as voxalune-main.png.
  self->indicator_ = adopt(app_indicator_new_with_path(("com.voxalune.app." + tray.id).c_str(), icon_name.c_str(),
                                                       APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                       icon_directory.c_str()));
  if (!self->indicator_) return std::unexpected("cannot create the tray icon \"" + tray.id + "\"");
  app_indicator_set_menu(self->indicator_.get(), GTK_MENU(self->menu_));
  app_indicator_set_title(self->indicator_.get(), tray.tooltip.c_str());
  // An id that matches no entry leaves the indicator without a middle-click target.
  if (auto it = self->items_.find(tray.secondary_item); it != self->items_.end())
    app_indicator_set_secondary_activate_target(self->indicator_.get(), it->second);
  // An indicator starts passive, thus hidden; it is activated last, once menu and title are in
  // place.
  app_indicator_set_status(self->indicator_.get(), APP_INDICATOR_STATUS_ACTIVE);
  return self;
}

Tray::~Tray() {
  // This comes first, while the menu still keeps the items alive: items_ holds no references of
  // its own.
  for (auto& [id, item] : items_) g_signal_handlers_disconnect_by_data(item, this);
  indicator_.reset();
  if (menu_) g_object_unref(menu_);
}

void Tray::on_activate(GtkMenuItem* item, gpointer data) {
  auto* self = static_cast<Tray*>(data);
  if (self->quiet_ || !self->on_menu_) return;
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "voxalune-item-id"));
  if (id) self->on_menu_(id);
}

void Tray::set_tooltip(std::string_view text) {
  app_indicator_set_title(indicator_.get(), std::string(text).c_str());
}

std::string Tray::tooltip() const {
  const char* title = app_indicator_get_title(indicator_.get());
  return title ? title : "";
}

// An unknown id or an entry without a check mark is ignored. GTK emits the signal within the call,
// so quiet_ needs to cover only that line.
void Tray::set_checked(std::string_view item_id, bool checked) {
  auto it = items_.find(item_id);
  if (it == items_.end() || !GTK_IS_CHECK_MENU_ITEM(it->second)) return;
  quiet_ = true;  // setting the state emits "activate" as a click would
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(it->second), checked);
  quiet_ = false;
}

std::vector<std::string> Tray::menu_texts() const {
  std::vector<std::string> texts;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu_));
  for (GList* child = children; child; child = child->next) {
    GtkWidget* item = GTK_WIDGET(child->data);
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
      texts.push_back("-");
      continue;
    }
    // A checked entry "Mute" gives "Mute [x]", an unchecked one "Mute [ ]".
    std::string text = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
    if (GTK_IS_CHECK_MENU_ITEM(item))
      text += gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) ? " [x]" : " [ ]";
    texts.push_back(text);
  }
  // Frees the list only; the items still belong to the menu.
  g_list_free(children);
  return texts;
}

bool Tray::choose(std::string_view item_id) {
  auto it = items_.find(item_id);
  if (it == items_.end()) return false;
  // Runs on_activate before returning; a check item also flips its mark first.
  gtk_menu_item_activate(GTK_MENU_ITEM(it->second));
  return true;
}

}  // namespace voxalune::shell
