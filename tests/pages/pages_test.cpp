/*
 * Checks the pages embedded in the program against the build's ui-dist folder, and the path rules
 * against a small table made by hand. The first tests read the real pages, so that folder has to
 * be built before they run. The later ones compress their own entries and put them in a PageTable,
 * which lets them include damaged data and missing index pages. Throughout, lookup answers only
 * for an exact stored path, while find_page and PageTable::find take a request path, decode it and
 * may fall back to an index page.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "pages/pages.h"
#include "pages/table.h"

namespace voxalune::pages {
namespace {

namespace fs = std::filesystem;
const fs::path kDist = fs::path(VOXALUNE_BINARY_DIR) / "ui-dist";

// Binary mode keeps the bytes unchanged for the comparison. A file that cannot be opened reads as
// an empty string, not as an error.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Builds the quoted form that a Content-Security-Policy uses. The 32-byte digest becomes 44 base64
// characters; with the 8 of the opening part and the closing quote that makes 53, the size checked
// further down.
std::string sha256_record(const std::string& plain) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), digest);
  unsigned char base64[64];
  // The returned count leaves out the closing zero byte that is also written, so 45 of the 64
  // bytes are used.
  const int n = EVP_EncodeBlock(base64, digest, sizeof digest);
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64), n) + "'";
}

// The served path of the one built script named PREFIX-<hash>.js.
std::string script_path(const std::string& prefix) {
  std::string found;
  for (std::string_view path : page_paths()) {
    // The dash after the prefix keeps longer words out: "main" does not match /assets/mainly-1.js.
    // The hash changes with the script's content, so tests search by prefix and do not spell the
    // name out.
    if (path.starts_with("/assets/" + prefix + "-") && path.ends_with(".js")) {
      EXPECT_TRUE(found.empty()) << "two scripts for " << prefix;
      found = path;
    }
  }
  EXPECT_FALSE(found.empty()) << prefix;
  return found;
}

TEST(EmbeddedPages, TableHoldsEveryBuiltFileUnchanged) {
  std::vector<std::string> on_disk;
  for (const auto& entry : fs::recursive_directory_iterator(kDist)) {
    // Turns a disk path into a table key: assets/a.js below the folder becomes /assets/a.js.
    if (entry.is_regular_file()) on_disk.push_back("/" + fs::relative(entry.path(), kDist).generic_string());
  }
  // The directory walk has no fixed order. The table's paths are compared as they come, so
  // page_paths() has to be sorted already.
  std::sort(on_disk.begin(), on_disk.end());
  const auto paths = page_paths();
  ASSERT_EQ(std::vector<std::string>(paths.begin(), paths.end()), on_disk);
  for (const std::string& path : on_disk) {
    auto bytes = lookup(path);
    ASSERT_TRUE(bytes) << path;
    // The leading slash must go, because joining an absolute path would replace kDist instead of
    // extending it.
    EXPECT_EQ(*bytes, read(kDist / path.substr(1))) << path;
  }
  for (const char* path : {"/index.html", "/overlay.html", "/logo.svg", "/bundle.svg", "/favicon.svg"}) {
    EXPECT_TRUE(lookup(path)) << path;
  }
  // No slash is added and no ending is guessed here; such leniency belongs to find_page.
  EXPECT_FALSE(lookup("index.html"));
  EXPECT_FALSE(lookup("/overlay"));
}

TEST(EmbeddedPages, RequestPathsFollowTheServingRules) {
  const std::string index = *lookup("/index.html");
  const std::string overlay = *lookup("/overlay.html");
  const auto paths = page_paths();
  const std::string css(*std::find_if(paths.begin(), paths.end(), [](std::string_view p) {
    return p.starts_with("/assets/main-") && p.ends_with(".css");
  }));
  struct Case {
    std::string request;
    std::string bytes;
    std::string mime;
  };
  // An unknown path gets the index page even when it looks like a picture. The type therefore
  // follows the file that was found, not the request: /no/such/file.png is served as text/html.
  // Decoding comes before matching, so %6F counts as the letter o.
  const Case cases[] = {
      {"/", index, "text/html"},
      {"", index, "text/html"},
      {"/index.html", index, "text/html"},
      {"/overlay", overlay, "text/html"},
      {"/overlay/", overlay, "text/html"},
      {"/overlay.html", overlay, "text/html"},
      {"/%6Fverlay.html", overlay, "text/html"},
      {"/no/such/file.png", index, "text/html"},
      {"/assets/", index, "text/html"},
      {"/%FF%FE", index, "text/html"},
      {"/logo.svg", *lookup("/logo.svg"), "image/svg+xml"},
      {css, *lookup(css), "text/css"},
      {script_path("main"), *lookup(script_path("main")), "text/javascript"},
      {script_path("useBridge"), *lookup(script_path("useBridge")), "text/javascript"},
  };
  for (const Case& c : cases) {
    auto file = find_page(c.request);
    ASSERT_TRUE(file) << c.request;
    EXPECT_EQ(file->bytes, c.bytes) << c.request;
    EXPECT_EQ(file->mime, c.mime) << c.request;
  }
}

TEST(EmbeddedPages, ScriptHashRecordsMatchThePlainScripts) {
  const auto records = script_hashes();
  // The order matters: record i has to belong to script i. The hash covers the decompressed text,
  // since a browser hashes the script it is about to run.
  const std::string scripts[] = {script_path("main"), script_path("useBridge"), script_path("overlay")};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(records[i].kind, "script");
    EXPECT_EQ(records[i].hash.size(), 53u);
    EXPECT_EQ(records[i].hash, sha256_record(*lookup(scripts[i]))) << scripts[i];
  }
}

TEST(EmbeddedPages, PagesHaveTheirStructure) {
  const std::string index = *lookup("/index.html");
  const std::string overlay = *lookup("/overlay.html");
  const std::string shared = script_path("useBridge");
  for (const std::string* page : {&index, &overlay}) {
    EXPECT_NE(page->find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(page->find("<meta charset=\"UTF-8\" />"), std::string::npos);
    EXPECT_NE(page->find("<div id=\"root\"></div>"), std::string::npos);
    EXPECT_NE(page->find("<link rel=\"modulepreload\" crossorigin href=\"" + shared + "\">"), std::string::npos);
    // The lookahead reads up to the end of the tag, so a script tag is reported only when no src
    // attribute stands in it.
    EXPECT_EQ(std::regex_search(*page, std::regex("<script(?![^>]*\\bsrc=)")), false) << "inline script";
  }
  EXPECT_NE(index.find("content=\"width=device-width, initial-scale=1.0, viewport-fit=cover\""), std::string::npos);
  EXPECT_NE(index.find("<title>Voxalune</title>"), std::string::npos);
  EXPECT_NE(index.find("<link rel=\"icon\" type=\"image/svg+xml\" href=\"/bundle.svg\" />"), std::string::npos);
  EXPECT_NE(index.find("<script type=\"module\" crossorigin src=\"" + script_path("main") + "\"></script>"),
            std::string::npos);
  // A pattern is needed because the stylesheet's name contains a hash that changes with its
  // content.
  EXPECT_TRUE(std::regex_search(index, std::regex("<link rel=\"stylesheet\" crossorigin href=\"/assets/main-[^\"]+\\.css\">")));

  EXPECT_NE(overlay.find("content=\"width=device-width, initial-scale=1.0\""), std::string::npos);
  EXPECT_NE(overlay.find("<title>Voxalune Overlay</title>"), std::string::npos);
  EXPECT_NE(overlay.find("<script type=\"module\" crossorigin src=\"" + script_path("overlay") + "\"></script>"),
            std::string::npos);
  // The shorthand gives only a position, which resets the background colour to transparent and the
  // image to none.
  EXPECT_NE(overlay.find("background:0 0!important"), std::string::npos);
  EXPECT_NE(overlay.find("#root{"), std::string::npos);

  // Both scripts reach the shared chunk by its relative path.
  const std::string relative = "./" + shared.substr(shared.rfind('/') + 1);
  EXPECT_NE(lookup(script_path("main"))->find(relative), std::string::npos);
  EXPECT_NE(lookup(script_path("overlay"))->find(relative), std::string::npos);
}

std::string brotli(const std::string& plain) {
  std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 16, '\0');
  // Goes in as the capacity of the buffer and comes back as the number of bytes written, to which
  // the string is then cut.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                    reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// The span only borrows the bytes, so the string has to outlive it. That is why the compressed
// texts below are named variables and not temporaries.
std::span<const unsigned char> bytes_of(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

TEST(PageTable, FallbacksAndFilesThatDoNotDecode) {
  const std::string home = brotli("<!doctype html><p>home</p>");
  const std::string docs = brotli("<!doctype html><p>docs</p>");
  const std::string blob = brotli("<svg xmlns='http://www.w3.org/2000/svg'/>");
  const std::string broken = "not brotli at all";
  const std::string euro = brotli("euro");
  // The last value is the plain size before compression: the doctype takes 15 characters and the
  // paragraph 11, which makes 26.
  const EmbeddedFile files[] = {
      {"/index.html", bytes_of(home), 26},
      {"/docs/index.html", bytes_of(docs), 26},
      {"/picture", bytes_of(blob), 41},
      {"/broken.js", bytes_of(broken), 10},
      {"/short.js", bytes_of(home), 27},  // the plain size recorded does not match
      {"/pri\xE2\x82\xAC.txt", bytes_of(euro), 4},
  };
  const PageTable table(files);

  // /docs and /docs/ both lead to /docs/index.html, which comes before the fallback to the root
  // page.
  EXPECT_EQ(table.find("/docs")->bytes, "<!doctype html><p>docs</p>");
  EXPECT_EQ(table.find("/docs/")->bytes, "<!doctype html><p>docs</p>");
  // The path has no ending, so the type is taken from the content.
  EXPECT_EQ(table.find("/picture")->mime, "image/svg+xml");
  EXPECT_FALSE(table.lookup("/broken.js"));
  EXPECT_FALSE(table.lookup("/short.js"));
  // An entry that fails to decode, or whose size differs from the recorded one, counts as absent.
  // The request then ends at the root index like any unknown path.
  EXPECT_EQ(table.find("/broken.js")->bytes, "<!doctype html><p>home</p>");
  EXPECT_EQ(table.find("/pri%E2%82%AC.txt")->bytes, "euro");
  EXPECT_EQ(table.find("/pri%E2%82%AC.txt")->mime, "text/plain");

  const EmbeddedFile no_index[] = {{"/docs/index.html", bytes_of(docs), 26}};
  // Without a root index there is nothing to fall back to, so the result is empty.
  EXPECT_FALSE(PageTable(no_index).find("/elsewhere"));
  EXPECT_TRUE(PageTable(no_index).find("/docs"));
}

TEST(PageTable, PercentDecoding) {
  EXPECT_EQ(percent_decode("/a%20b"), "/a b");
  EXPECT_EQ(percent_decode("/%E2%82%ac"), "/\xE2\x82\xAC");
  // Bytes that are not valid UTF-8 become U+FFFD, written EF BF BD. E2 82 is the start of a real
  // character and gets one mark for both bytes; after ED the byte A0 is not allowed, so ED, A0 and
  // 80 get one mark each.
  EXPECT_EQ(percent_decode("/%FF"), "/\xEF\xBF\xBD");
  EXPECT_EQ(percent_decode("/%E2%82"), "/\xEF\xBF\xBD");  // one cut-short character
  EXPECT_EQ(percent_decode("/%ED%A0%80"), "/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
  // A percent sign without two hex digits after it stays as plain text.
  EXPECT_EQ(percent_decode("/%zz%4"), "/%zz%4");
  // Both cases of hex digits are accepted, and dot segments are decoded but not resolved.
  EXPECT_EQ(percent_decode("/%2e%2E/x"), "/../x");
}

TEST(PageTable, MimeTypes) {
  EXPECT_EQ(mime_type("/a.html", ""), "text/html");
  EXPECT_EQ(mime_type("/a.JS", ""), "text/javascript");
  EXPECT_EQ(mime_type("/a.css", ""), "text/css");
  EXPECT_EQ(mime_type("/sounds/beep-start.wav", ""), "audio/wav");
  // The dot belongs to a folder, so it gives no file ending and the RIFF header decides. The
  // length 16 is passed because the text contains zero bytes; without it the view would stop after
  // 5.
  EXPECT_EQ(mime_type("/x.dir/file", std::string_view("RIFF\x10\0\0\0WAVEfmt ", 16)), "audio/wav");
  EXPECT_EQ(mime_type("/page", "\n  <!DOCTYPE html><html>"), "text/html");
  EXPECT_EQ(mime_type("/data", "\x01\x02"), "application/octet-stream");
}

}  // namespace
}  // namespace voxalune::pages
