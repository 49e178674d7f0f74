// The account's own record: /me, the profile change and the avatar picture.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <system_error>

#include "account_server/credentials.h"
#include "account_server/envelope.h"
#include "account_server/image_header.h"
#include "account_server/server.h"
#include "util/atomic_file.h"

namespace voxalune::account {

namespace {

using Method = Routes::Method;
namespace fs = std::filesystem;

// Reads and changes the account's own record and looks after its avatar, which is split between a
// file name in the users table and a picture in the avatars directory. An upload writes the file
// first, then points the row at it, then deletes the picture it replaces. Whatever is left over
// when that sequence breaks off is removed by remove_unnamed_avatars. Record changes and the
// record sent back share one lock and one transaction.
constexpr std::size_t kNameLimit = 255;
constexpr std::size_t kEmailLimit = 255;

// Larger pictures cost the page's web process gigabytes to decode, and an avatar needs nothing near it.
constexpr std::uint32_t kMaxAvatarSide = 4096;

// Goes by the ending of the name alone, in lower case, and gives nothing for any other ending.
std::optional<std::string> mime_of_stored(const std::string& file) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".jpg", "image/jpeg"}, {".png", "image/png"}, {".gif", "image/gif"}, {".webp", "image/webp"}};
  for (const auto& [extension, mime] : kTypes)
    if (file.ends_with(extension)) return mime;
  return std::nullopt;
}

fs::path avatar_dir(const Routes& routes) { return routes.options().data_dir / "avatars"; }

// Takes no lock itself, so the caller must hold it. A token whose account row is gone is answered
// as not signed in.
ordered_json user_record(Routes& routes, std::int64_t user) {
  auto query = routes.db().prepare("SELECT id, name, email, avatar, created_at FROM users WHERE id = ?");
  query.bind(user);
  if (!query.step()) fail(401, "Unauthenticated.");
  ordered_json data{{"id", query.integer(0)}, {"name", query.text(1)}, {"email", query.text(2)}};
  // The row holds the bare file name and the address is put in front on each read, so a changed
  // public address needs no change to the rows. Without a picture the key is left out.
  if (auto avatar = query.optional_text(3)) data["avatar"] = routes.public_url() + "/avatars/" + *avatar;
  data["created_at"] = query.text(4);
  return data;
}

void read_me(Routes& routes, const httplib::Request&, httplib::Response& res, std::int64_t user) {
  auto lock = routes.db().lock();
  send_data(res, user_record(routes, user));
}

void update_profile(Routes& routes, const httplib::Request& req, httplib::Response& res, std::int64_t user) {
  json body = object_body(req);
  auto name = optional_text(body, "name", kNameLimit);
  auto email = optional_text(body, "email", kEmailLimit);
  if (name) name = trimmed(*name);
  if (email) email = trimmed(*email);
  // Tested after trimming, so a name of blanks is refused too. A field that was not sent stays
  // unset and its column is left alone.
  if (name && name->empty()) fail(422, "The name field must not be empty.");
  if (email && !plausible_email(*email)) fail(422, "The email must be a valid email address.");
  Database& db = routes.db();
  auto lock = db.lock();
  Transaction transaction(db);
  if (email) {
    // Leaving out the account's own row lets a client send its current address again unchanged.
    auto taken = db.prepare("SELECT 1 FROM users WHERE email = ? AND id != ?");
    taken.bind(*email).bind(user);
    if (taken.step()) fail(422, "The email has already been taken.");
    db.prepare("UPDATE users SET email = ? WHERE id = ?").bind(*email).bind(user).run();
  }
  if (name) db.prepare("UPDATE users SET name = ? WHERE id = ?").bind(*name).bind(user).run();
  // Read after the updates and before the commit, so the reply shows the new values.
  ordered_json data = user_record(routes, user);
  transaction.commit();
  send_data(res, data);
}

void upload_avatar(Routes& routes, const httplib::Request& req, httplib::Response& res, std::int64_t user) {
  if (!req.is_multipart_form_data() || !req.has_file("avatar")) fail(422, "The avatar field is required.");
  httplib::MultipartFormData file = req.get_file_value("avatar");
  if (file.content.empty()) fail(422, "The avatar field is required.");
  // The limit is named in whole kilobytes: 2097152 bytes are reported as 2048.
  if (file.content.size() > routes.options().max_avatar_bytes)
    fail(422, "The avatar must not be greater than " + std::to_string(routes.options().max_avatar_bytes / 1024) +
                  " kilobytes.");
  // The type from the picture's own header, whatever the upload claims to be.
  auto type = read_image_header(file.content);
  if (!type) fail(422, "The avatar must be a file of type: jpeg, png, gif, webp.");
  // Each side is bounded on its own: 4096 by 4096 passes, 4097 by 1 does not.
  if (type->width > kMaxAvatarSide || type->height > kMaxAvatarSide)
    fail(422, "The avatar must not be larger than " + std::to_string(kMaxAvatarSide) + " × " +
                  std::to_string(kMaxAvatarSide) + " pixels.");

  // Written under a new random name, then swapped in: the old picture goes only once the new one is in place.
  std::string name = random_name() + "." + type->extension;
  fs::path path = avatar_dir(routes) / name;
  // The file has to exist before the row names it, or readers of the record would be given an
  // address that answers 404.
  if (!files::replace_file(path, file.content, files::Access::Private)) fail(500, "The avatar could not be stored.");

  Database& db = routes.db();
  std::optional<std::string> previous;
  {
    // The old name is read and replaced under one lock, so of two uploads at once the later one
    // sees the earlier one's file as its previous picture and removes it.
    auto lock = db.lock();
    auto old = db.prepare("SELECT avatar FROM users WHERE id = ?");
    old.bind(user);
    if (old.step()) previous = old.optional_text(0);
    db.prepare("UPDATE users SET avatar = ? WHERE id = ?").bind(name).bind(user).run();
  }
  std::error_code error;
  // A failed removal is ignored: the new picture is already in use, and the stray file goes at the
  // next clean-up.
  if (previous) fs::remove(avatar_dir(routes) / *previous, error);
  send_data(res, ordered_json{{"avatar", routes.public_url() + "/avatars/" + name}});
}

// Pictures are served to anyone who has the address: an <img> sends no bearer token, and the
// random name cannot be guessed. Only names the service itself gives are looked up.
void serve_avatar(Routes& routes, const httplib::Request& req, httplib::Response& res) {
  // The route's pattern admits 32 hex digits and one of four endings, so the name holds no slash
  // and cannot lead out of the avatars directory.
  std::string name = req.matches[1];
  auto mime = mime_of_stored(name);
  fs::path path = avatar_dir(routes) / name;
  std::ifstream in(path, std::ios::binary);
  if (!mime || !in) fail(404, "Not found.");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A day of caching does no harm to a changed avatar, since each upload gets a new name and with
  // it a new address.
  res.set_header("Cache-Control", "public, max-age=86400");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(bytes, mime->c_str());
}

}  // namespace

// Must run while no upload can be under way: a file that is written but not yet named in its row
// would be taken for a stray one and deleted. AccountServer::create calls it before the server
// exists.
void remove_unnamed_avatars(Database& db, const fs::path& avatar_dir) {
  std::set<std::string> named;
  {
    auto lock = db.lock();
    auto query = db.prepare("SELECT avatar FROM users WHERE avatar IS NOT NULL");
    while (query.step()) named.insert(query.text(0));
  }
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(avatar_dir, error)) {
    std::string name = entry.path().filename().string();
    // Subdirectories are left alone, and an error on one entry does not stop the rest.
    if (entry.is_regular_file(error) && !named.contains(name)) fs::remove(entry.path(), error);
  }
}

void add_profile_routes(Routes& routes) {
  routes.signed_in(Method::Get, "/me", read_me);
  routes.signed_in(Method::Put, "/profile", update_profile);
  routes.signed_in(Method::Post, "/profile/avatar", upload_avatar);
  // The endings here and those in mime_of_stored have to agree; a new picture type needs both. The
  // outer group is what serve_avatar reads as matches[1].
  routes.open(Method::Get, R"(/avatars/([0-9a-f]{32}\.(?:jpg|png|gif|webp)))", serve_avatar);
}

}  // namespace voxalune::account
