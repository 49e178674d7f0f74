#include "shell/downloads.h"

#include <webkit2/webkit2.h>

#include <system_error>

#include "shell/application.h"
#include "shell/gobject.h"
#include "util/log.h"

namespace voxalune::shell {

namespace {

auto logger() { return log::get("voxalune_lib::shell"); }

using Saved = std::function<void(const std::filesystem::path&)>;

// A download's own content comes from the page itself: a blob or data URL, or one of our files.
bool from_our_page(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  // A download that belongs to no view has no page address, so it is refused.
  const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
  if (!page || !is_page_url(page)) return false;
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  std::string_view source = uri ? uri : "";
  return source.starts_with("blob:") || source.starts_with("data:") || is_page_url(source);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  std::filesystem::path dir = download_dir();
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  std::filesystem::path path = free_download_path(dir, safe_download_name(suggested ? suggested : ""));
  // Covers the gap between the search for a free name and the write: if a file appears at the path
  // meanwhile, WebKit fails the download instead of replacing it.
  webkit_download_set_allow_overwrite(download, FALSE);
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (!uri) {
    logger()->error("download not saved: no file URI for {}", path.string());
    webkit_download_cancel(download);
    // TRUE ends the signal here, so WebKit's default handler does not choose a destination.
    return TRUE;
  }
  webkit_download_set_destination(download, uri.get());
  return TRUE;
}

void on_finished(WebKitDownload* download, gpointer data) {
  const char* destination = webkit_download_get_destination(download);
  if (!destination) return;
  GCharPtr file(g_filename_from_uri(destination, nullptr, nullptr));
  std::filesystem::path path = file ? std::filesystem::path(file.get()) : std::filesystem::path(destination);
  // A link planted at the name after it was chosen sends the bytes elsewhere: that is no save.
  if (!is_saved_in(download_dir(), path)) {
    logger()->error("download not saved in the download folder: {}", path.string());
    return;
  }
  logger()->info("download saved: {}", path.string());
  (*static_cast<Saved*>(data))(path);
}

void on_failed(WebKitDownload*, GError* error, gpointer) {
  logger()->error("download failed: {}", error && error->message ? error->message : "");
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  if (!from_our_page(download)) {
    logger()->warn("refused a download that does not come from our own pages");
    webkit_download_cancel(download);
    return;
  }
  // Connected only after the origin check, so a refused download leaves one warning and does not
  // reach these handlers.
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), data);
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  std::size_t cut = suggested.find_last_of("/\\");
  std::string name(cut == std::string_view::npos ? suggested : suggested.substr(cut + 1));
  // Taken as unsigned char so that the bytes of UTF-8 letters, 0x80 and up, do not compare as
  // negative and get erased with the control characters.
  std::erase_if(name, [](unsigned char c) { return c < 0x20 || c == 0x7f; });
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

std::filesystem::path free_download_path(const std::filesystem::path& dir, std::string_view name) {
  std::filesystem::path path = dir / std::string(name);
  // Taken is anything that stands at the name, a link that points nowhere included.
  auto free = [](const std::filesystem::path& candidate) {
    std::error_code error;
    return std::filesystem::symlink_status(candidate, error).type() == std::filesystem::file_type::not_found;
  };
  if (free(path)) return path;
  // "notes.json" → "notes (1).json"; a name starting with a dot keeps it as its stem.
  std::string stem = path.stem().string(), extension = path.extension().string();
  for (int n = 1;; ++n) {
    std::filesystem::path numbered = dir / (stem + " (" + std::to_string(n) + ")" + extension);
    if (free(numbered)) return numbered;
  }
}

bool is_saved_in(const std::filesystem::path& dir, const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error))) return false;
  const std::filesystem::path real_dir = std::filesystem::canonical(dir, error);
  if (error) return false;
  const std::filesystem::path real_file = std::filesystem::canonical(file, error);
  return !error && real_file.parent_path() == real_dir;
}

std::filesystem::path download_dir() {
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (special && *special) return special;
  return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

void handle_downloads(WebKitWebContext* context, Saved saved) {
  auto* kept = new Saved(std::move(saved));
  // The context frees the callback when it goes away. Call this once per context: setting the same
  // key again frees the callback that the first connection still points to.
  g_object_set_data_full(G_OBJECT(context), "voxalune-downloads", kept,
                         [](gpointer data) { delete static_cast<Saved*>(data); });
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), kept);
}

}  // namespace voxalune::shell
