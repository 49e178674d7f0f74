// Model management against a loopback model hub and account service: the load, download,
// presence and delete commands, their progress events and the model catalogue.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "lib/models.h"
#include "gguf_model_gen/model_gen.h"
#include "net_fixture.h"
#include "speech_model.h"

namespace voxalune::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using state::LlmModel;
using state::WhisperModel;
using testing::LoopbackServer;
using testing::RawServer;
using testing::read_file;
using testing::write_file;

// The language-model files of the default selection (SmolLM2TinyQ8).
constexpr const char* kLlmFile = "smollm2-135m-q8.gguf";
constexpr const char* kTokenizerFile = "smollm2-135m-tokenizer.json";
// The tokenizer is saved under a name of its own, because every tokenizer address ends in the same
// tokenizer.json.
constexpr const char* kSpeechFile = "ggml-base.en.bin";

// Holds the contents of the two files, not their paths, so a test can serve them from the hub or
// write them straight into its models directory.
struct LanguageFiles {
  std::string model;
  std::string tokenizer;
};

// A small synthetic chat model and its tokenizer, made once for the whole test program.
const LanguageFiles& language_files() {
  // The initialiser of a function-local static runs once, on the first call, even with several
  // threads calling. Both files are read into strings before `dir` goes out of scope, so the
  // result does not depend on the temporary folder.
  static const LanguageFiles files = [] {
    testing::TempDir dir("voxalune-llm-fixture");
    fixtures::ModelSpec recipe;
    auto written = fixtures::write_model(recipe, dir.path() / "m.gguf", dir.path() / "t.json");
    // EXPECT rather than ASSERT: the lambda returns a value, and a fatal assertion can only return
    // from a void function.
    EXPECT_TRUE(written) << written.error();
    return LanguageFiles{read_file(dir.path() / "m.gguf"), read_file(dir.path() / "t.json")};
  }();
  return files;
}

// The model hub: each path answers with its bytes, with or without an announced length.
class Hub {
 public:
  // Only a reference is kept, so the server has to outlive the hub and the handlers registered
  // through it.
  explicit Hub(LoopbackServer& server) : server_(server) {}

  void serve(const std::string& path, std::string bytes, bool announce_length = true) {
    // The handlers run on the server's threads long after this call has returned. Shared ownership
    // keeps the bytes alive for them, and every request reads the same copy.
    auto body = std::make_shared<std::string>(std::move(bytes));
    server_.server.Get(path, [this, path, body, announce_length](const httplib::Request&, httplib::Response& res) {
      // Counted before the answer is sent, so a client that has its reply already finds its
      // request in the total.
      count(path);
      // set_content sends a Content-Length header, which is what a downloader needs to work out a
      // percentage. The chunked answer below has no such header, so the client learns the size
      // only when the body ends.
      if (announce_length) {
        res.set_content(*body, "application/octet-stream");
        return;
      }
      // The library calls this provider again and again with the number of bytes sent so far,
      // until done() is called; returning true means carry on. A body of 150000 bytes goes out as
      // 65536, 65536 and 18928 bytes, and a fourth call at offset 150000 ends it. The provider
      // outlives the handler call, so it holds its own reference to the body.
      res.set_chunked_content_provider("application/octet-stream", [body](size_t offset, httplib::DataSink& sink) {
        if (offset >= body->size()) {
          sink.done();
          return true;
        }
        const size_t n = std::min<size_t>(64 * 1024, body->size() - offset);
        sink.write(body->data() + offset, n);
        return true;
      });
    });
  }
  // Answers with an HTML page as well as the 404, so a downloader that ignored the status would
  // store the page as a model and the checks on the models directory would show it.
  void missing(const std::string& path) {
    server_.server.Get(path, [this, path](const httplib::Request&, httplib::Response& res) {
      count(path);
      res.status = 404;
      res.set_content("<!DOCTYPE html><html><body>Entry not found</body></html>", "text/html");
    });
  }
  void redirect(const std::string& from, const std::string& to) {
    server_.server.Get(from, [this, from, to](const httplib::Request&, httplib::Response& res) {
      count(from);
      // The absolute address is built when the request arrives, not when the route is registered.
      res.set_redirect(server_.url(to));
    });
  }
  // Gives 0 for a path that was never asked for. The lookup uses find because operator[] would
  // insert an entry, which a const method cannot do. The lock is needed since handlers may be
  // counting on server threads at the same moment.
  int requests(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = requests_.find(path);
    return it == requests_.end() ? 0 : it->second;
  }

 private:
  void count(const std::string& path) {
    std::lock_guard lock(mutex_);
    ++requests_[path];
  }
  LoopbackServer& server_;
  // Mutable so that the const requests() can lock it. It guards requests_ alone.
  mutable std::mutex mutex_;
  std::map<std::string, int> requests_;
};

// The addresses that the default selection leads to when no override is given. Tests count
// requests on them to tell a built-in download from an override or from no download at all.
const std::string kSpeechPath = "/kelvaroth/whisper.cpp/resolve/main/ggml-base.en.bin";
const std::string kLlmPath = "/dunmarrow/SmolLM2-135M-Instruct-GGUF/resolve/main/SmolLM2-135M-Instruct-Q8_0.gguf";
const std::string kTokenizerPath = "/HuggingFaceTB/SmolLM2-135M-Instruct/resolve/main/tokenizer.json";

class ModelsTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    server.start();
    // The hub and the account service share one loopback server; the /api prefix keeps their
    // routes apart. The server is started first because both addresses carry its port.
    app->model_hub_url = "http://127.0.0.1:" + std::to_string(server.port());
    app->api_base_url = app->model_hub_url + "/api";
  }

  // The lock is taken for this one expression and released before the value is used, so a test can
  // call a command straight afterwards.
  bool model_loaded() { return app->state->lock()->model_loaded; }
  bool llm_loaded() { return app->state->lock()->llm_loaded; }

  // Nothing but these names in the models directory (no part file left behind).
  std::vector<std::string> model_files() const {
    std::vector<std::string> names;
    // A directory_iterator throws on a missing directory. Here that case counts as no files, which
    // is what a failed first download may leave.
    if (!fs::exists(models())) return names;
    for (const auto& entry : fs::directory_iterator(models())) names.push_back(entry.path().filename());
    // Directory order is unspecified; sorting lets the tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Declared before the hub, which takes a reference to it: members are built in this order and
  // destroyed in reverse.
  LoopbackServer server;
  Hub hub{server};
};

// Checks a progress series: {40, 80, 100} passes for a last value of 100, while {40, 80, 99.9}
// fails, as the end must match exactly. Equal neighbours are allowed, because is_sorted accepts
// them. The emptiness check comes first since front() and back() need an element; when it fails,
// only this helper returns and the calling test goes on.
void expect_rising_to(const std::vector<double>& values, double first_at_most, double last) {
  ASSERT_FALSE(values.empty());
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  EXPECT_LE(values.front(), first_at_most);
  EXPECT_EQ(values.back(), last);
}

TEST(ModelAddresses, EveryModelHasItsFixedPathUnderTheHub) {
  const std::pair<WhisperModel, const char*> speech[] = {
      {WhisperModel::TinyEn, "/kelvaroth/whisper.cpp/resolve/main/ggml-tiny.en.bin"},
      {WhisperModel::BaseEn, "/kelvaroth/whisper.cpp/resolve/main/ggml-base.en.bin"},
      {WhisperModel::SmallEn, "/kelvaroth/whisper.cpp/resolve/main/ggml-small.en.bin"},
      {WhisperModel::MediumEn, "/kelvaroth/whisper.cpp/resolve/main/ggml-medium.en.bin"},
      {WhisperModel::LargeV3Turbo, "/kelvaroth/whisper.cpp/resolve/main/ggml-large-v3-turbo.bin"},
      {WhisperModel::LargeV3, "/kelvaroth/whisper.cpp/resolve/main/ggml-large-v3.bin"},
  };
  for (const auto& [model, path] : speech) {
    EXPECT_EQ(model_download_url("https://hub.test", model), std::string("https://hub.test") + path);
    // Speech models are saved under the last segment of their address.
    EXPECT_EQ(fs::path(path).filename(), state::file_name(model));
  }
  // The tokenizer belongs to the model size and not to its quantisation, so the Q4 and Q8 entries
  // of one size expect the same tokenizer address.
  const std::tuple<LlmModel, const char*, const char*> language[] = {
      {LlmModel::SmolLM2TinyQ4, "/dunmarrow/SmolLM2-135M-Instruct-GGUF/resolve/main/SmolLM2-135M-Instruct-Q4_K_M.gguf",
       "/HuggingFaceTB/SmolLM2-135M-Instruct/resolve/main/tokenizer.json"},
      {LlmModel::SmolLM2TinyQ8, "/dunmarrow/SmolLM2-135M-Instruct-GGUF/resolve/main/SmolLM2-135M-Instruct-Q8_0.gguf",
       "/HuggingFaceTB/SmolLM2-135M-Instruct/resolve/main/tokenizer.json"},
      {LlmModel::SmolLM2SmallQ4, "/dunmarrow/SmolLM2-360M-Instruct-GGUF/resolve/main/SmolLM2-360M-Instruct-Q4_K_M.gguf",
       "/HuggingFaceTB/SmolLM2-360M-Instruct/resolve/main/tokenizer.json"},
      {LlmModel::SmolLM2SmallQ8, "/dunmarrow/SmolLM2-360M-Instruct-GGUF/resolve/main/SmolLM2-360M-Instruct-Q8_0.gguf",
       "/HuggingFaceTB/SmolLM2-360M-Instruct/resolve/main/tokenizer.json"},
      {LlmModel::Qwen25_05BQ4, "/Qwen/Qwen2.5-0.5B-Instruct-GGUF/resolve/main/qwen2.5-0.5b-instruct-q4_k_m.gguf",
       "/Qwen/Qwen2.5-0.5B-Instruct/resolve/main/tokenizer.json"},
  };
  for (const auto& [model, path, tokenizer] : language) {
    EXPECT_EQ(model_download_url("https://hub.test", model), std::string("https://hub.test") + path);
    EXPECT_EQ(tokenizer_download_url("https://hub.test", model), std::string("https://hub.test") + tokenizer);
  }
}

TEST_F(ModelsTest, LoadModelNeedsTheFileAndLoadsAgainEachTime) {
  auto missing = invoke("load_model");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Model not downloaded yet: ggml-base.en.bin");
  EXPECT_FALSE(model_loaded());

  write_file(models() / kSpeechFile, testing::speech_model_bytes());
  // The second pass runs with a model already loaded and must give the same reply, so being loaded
  // is no reason for the command to answer differently.
  for (int i = 0; i < 2; ++i) {
    auto loaded = invoke("load_model");
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, "Model loaded from cache");
  }
  EXPECT_TRUE(model_loaded());
  EXPECT_EQ(app->stt->lock()->model_path(), models() / kSpeechFile);
}

TEST_F(ModelsTest, DownloadModelFetchesTheBuiltInAddressThenLoads) {
  hub.serve(kSpeechPath, testing::speech_model_bytes());
  // A null override means the built-in address, just as leaving the key out does further down. An
  // empty string is different: it is used as an address and fails.
  auto reply = invoke("download_model", {{"overrideUrl", nullptr}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, "downloaded");
  EXPECT_TRUE(model_loaded());
  EXPECT_EQ(read_file(models() / kSpeechFile), testing::speech_model_bytes());
  // Comparing the whole listing, not just the presence of the model, also shows that no temporary
  // file is left.
  EXPECT_EQ(model_files(), std::vector<std::string>{kSpeechFile});
  expect_rising_to(testing::values(shell, "download-progress"), 100.0, 100.0);

  // Present now: loaded again, nothing fetched, no progress.
  const auto events_before = shell.events().size();
  auto again = invoke("download_model", json::object());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, "already_exists");
  EXPECT_EQ(hub.requests(kSpeechPath), 1);
  EXPECT_EQ(shell.events().size(), events_before);
}

TEST_F(ModelsTest, DownloadModelWithAnUnusableFilePresentDownloadsNothing) {
  // The hub could serve a good model here, so a count of 0 shows that no request was made, not
  // that one failed. A speech file that exists is tried as it is and never replaced by this
  // command, unlike a corrupt tokenizer.
  hub.serve(kSpeechPath, testing::speech_model_bytes());
  write_file(models() / kSpeechFile, "<html>not a model</html>");
  auto reply = invoke("download_model", json::object());
  ASSERT_FALSE(reply);
  EXPECT_FALSE(reply.error().empty());
  EXPECT_EQ(hub.requests(kSpeechPath), 0);
  EXPECT_FALSE(model_loaded());
  EXPECT_TRUE(shell.events().empty());
}

TEST_F(ModelsTest, DownloadModelFailuresLeaveNoFileAndTheFlagAsItWas) {
  hub.missing("/missing.bin");
  // Announces 100000 bytes but holds only 40000, so the transfer breaks after data has already
  // arrived. This is the case in which a partly written file could be left behind.
  RawServer cut("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(40000, 'c'));
  struct Case {
    std::string url;
    std::string error_part;
  };
  // "onnect" matches the client's message whether it starts with a capital or not. Port 1 on the
  // loopback address stands for a server that refuses the connection.
  const Case cases[] = {
      {server.url("/missing.bin"), "404"},
      {cut.url("/cut.bin"), "transfer closed"},
      {"", "URL"},  // an empty override is used as it is: the client refuses it
      {"http://127.0.0.1:1/refused.bin", "onnect"},
  };
  // The cases share one app and one models directory. Each has to leave the directory empty, or
  // the next would find a file and answer without downloading.
  for (const auto& c : cases) {
    auto reply = invoke("download_model", {{"overrideUrl", c.url}});
    ASSERT_FALSE(reply) << c.url;
    EXPECT_NE(reply.error().find(c.error_part), std::string::npos) << c.url << ": " << reply.error();
    EXPECT_FALSE(model_loaded());
    EXPECT_TRUE(model_files().empty()) << c.url;
  }
}

TEST_F(ModelsTest, DownloadModelOverrideWithoutLengthOrThroughRedirects) {
  hub.serve("/mirror/unannounced.bin", testing::speech_model_bytes(), false);
  hub.redirect("/hop/1", "/hop/2");
  hub.redirect("/hop/2", "/mirror/unannounced.bin");

  // The request goes from /hop/1 to /hop/2 to the mirror. The result is still saved under the
  // selected model's file name, not under a name taken from any of these addresses.
  auto reply = invoke("download_model", {{"overrideUrl", server.url("/hop/1")}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, "downloaded");
  EXPECT_EQ(read_file(models() / kSpeechFile), testing::speech_model_bytes());
  EXPECT_EQ(hub.requests(kSpeechPath), 0);
  // No announced length: no progress at all.
  EXPECT_TRUE(shell.payloads("download-progress").empty());
}

TEST_F(ModelsTest, SlowProgressConsumerLosesNoValue) {
  hub.serve(kSpeechPath, testing::speech_model_bytes());  // some megabytes: hundreds of chunks
  testing::SlowShell slow(std::chrono::microseconds(300));
  // The commands report to whatever shell this points at, so it is switched before the download
  // starts and the values are read from `slow` below. It points at a local, so no event may be
  // sent through it once the test body has ended.
  app->platform.shell = &slow;
  auto reply = invoke("download_model", json::object());
  ASSERT_TRUE(reply) << reply.error();
  const auto values = testing::values(slow, "download-progress");
  // Far more values than the channel has room for, all of them in order, the last exactly 100.
  EXPECT_GT(values.size(), 100u);
  expect_rising_to(values, 100.0, 100.0);
  // The rising check lets equal neighbours through, so a value delivered twice is looked for
  // separately.
  EXPECT_EQ(std::adjacent_find(values.begin(), values.end()), values.end());  // each chunk once
}

TEST_F(ModelsTest, TwoDownloadsOfOneModelFetchItOnce) {
  hub.serve(kSpeechPath, testing::speech_model_bytes());
  // Sized in advance so that each thread writes its own element and needs no lock. The elements
  // are read only after both joins.
  std::vector<CommandResult> replies(2);
  std::thread first([&] { replies[0] = invoke("download_model", json::object()); });
  std::thread second([&] { replies[1] = invoke("download_model", json::object()); });
  first.join();
  second.join();
  ASSERT_TRUE(replies[0]) << replies[0].error();
  ASSERT_TRUE(replies[1]) << replies[1].error();
  // One fetches; the other waits for it (or starts later) and finds the file there.
  std::multiset<std::string> texts{replies[0]->get<std::string>(), replies[1]->get<std::string>()};
  // Either thread may win, so the replies are compared as a multiset, without regard to which call
  // gave which.
  EXPECT_EQ(texts, (std::multiset<std::string>{"downloaded", "already_exists"}));
  EXPECT_EQ(hub.requests(kSpeechPath), 1);
  EXPECT_EQ(model_files(), std::vector<std::string>{kSpeechFile});
}

TEST_F(ModelsTest, DownloadLlmModelWithNothingPresentMapsBothFilesOntoOneBar) {
  hub.serve(kTokenizerPath, language_files().tokenizer);
  hub.serve(kLlmPath, language_files().model);
  testing::LogCapture log;
  auto reply = invoke("download_llm_model", {{"overrideUrl", nullptr}, {"overrideTokUrl", nullptr}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, "downloaded");
  EXPECT_TRUE(llm_loaded());
  EXPECT_TRUE(app->llm->lock()->has_model());
  EXPECT_EQ(model_files(), (std::vector<std::string>{kLlmFile, kTokenizerFile}));

  const auto values = testing::values(shell, "llm-download-progress");
  ASSERT_FALSE(values.empty());
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  // The tokenizer fills 0 to 5, the model 5 to 100.
  const auto five = std::find(values.begin(), values.end(), 5.0);
  // The exact value 5 has to appear, as the end of the tokenizer's share. The distance below
  // counts that element too, so more than 2 means at least two later values: {2.5, 5, 52.5, 100}
  // passes with 3, while a jump from 5 straight to 100 gives 2 and fails.
  ASSERT_NE(five, values.end());
  EXPECT_GT(values.end() - five, 2);
  EXPECT_EQ(values.back(), 100.0);
  EXPECT_TRUE(log.contains("info: Tokenizer downloaded: \"" + (models() / kTokenizerFile).string() + "\""));
}

TEST_F(ModelsTest, DownloadLlmModelFetchesOnlyWhatIsMissing) {
  hub.serve(kTokenizerPath, language_files().tokenizer);
  hub.serve(kLlmPath, language_files().model);

  // Only the model file missing: 0 to 100 for it alone.
  write_file(models() / kTokenizerFile, language_files().tokenizer);
  auto reply = invoke("download_llm_model", json::object());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, "downloaded");
  EXPECT_EQ(hub.requests(kTokenizerPath), 0);
  expect_rising_to(testing::values(shell, "llm-download-progress"), 100.0, 100.0);

  // Both present and valid: loaded, no event.
  const auto events_before = shell.events().size();
  // With both files in place the command goes straight to loading. The unchanged event count and
  // the single model request show that neither file was fetched again.
  auto again = invoke("download_llm_model", json::object());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, "already_exists");
  EXPECT_EQ(shell.events().size(), events_before);
  EXPECT_EQ(hub.requests(kLlmPath), 1);
}

TEST_F(ModelsTest, DownloadLlmModelReplacesACorruptTokenizer) {
  // Only the tokenizer is served. A request for the model would get a 404 and fail the command, so
  // success shows that the valid model file was kept.
  hub.serve(kTokenizerPath, language_files().tokenizer);
  write_file(models() / kLlmFile, language_files().model);
  write_file(models() / kTokenizerFile, "<!DOCTYPE html><html>rate limited</html>");
  testing::LogCapture log;
  auto reply = invoke("download_llm_model", json::object());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, "downloaded");
  EXPECT_TRUE(log.contains("warning: Corrupt tokenizer file detected, removing: \"" +
                           (models() / kTokenizerFile).string() + "\""));
  EXPECT_EQ(read_file(models() / kTokenizerFile), language_files().tokenizer);
  expect_rising_to(testing::values(shell, "llm-download-progress"), 100.0, 100.0);
}

TEST_F(ModelsTest, DownloadLlmModelFailures) {
  // The steps of this test build on each other: the first leaves the directory empty, the second
  // leaves a tokenizer, and the third uses that tokenizer and fetches only a model.
  hub.missing("/nothing");
  hub.serve(kTokenizerPath, language_files().tokenizer);

  // The tokenizer fails: prefixed, nothing stored, the model not even asked for.
  auto tokenizer = invoke("download_llm_model", {{"overrideTokUrl", server.url("/nothing")}});
  ASSERT_FALSE(tokenizer);
  EXPECT_TRUE(tokenizer.error().starts_with("Tokenizer download failed: ")) << tokenizer.error();
  EXPECT_NE(tokenizer.error().find("404"), std::string::npos);
  EXPECT_EQ(hub.requests(kLlmPath), 0);
  EXPECT_TRUE(model_files().empty());

  // The model fails after the tokenizer came: unprefixed, the tokenizer stays.
  auto model = invoke("download_llm_model", {{"overrideUrl", server.url("/nothing")}});
  ASSERT_FALSE(model);
  EXPECT_NE(model.error().find("404"), std::string::npos);
  EXPECT_FALSE(model.error().starts_with("Tokenizer"));
  EXPECT_EQ(model_files(), std::vector<std::string>{kTokenizerFile});
  EXPECT_FALSE(llm_loaded());

  // An engine that cannot load what arrived: its error, the files stay.
  hub.serve("/broken.gguf", "GGUF but not really");
  // The download itself succeeds and the file is stored under the selected model's name; the
  // failure comes from loading it. Both files are therefore still there afterwards, though the
  // loaded flag stays false.
  auto broken = invoke("download_llm_model", {{"overrideUrl", server.url("/broken.gguf")}});
  ASSERT_FALSE(broken);
  EXPECT_FALSE(llm_loaded());
  EXPECT_EQ(model_files(), (std::vector<std::string>{kLlmFile, kTokenizerFile}));
}

TEST_F(ModelsTest, DownloadLlmModelCannotCreateTheModelsDirectory) {
  // The data directory is a plain file, so nothing can be created below it.
  write_file(data_home() / "com.voxalune.app", "a file");
  auto reply = invoke("download_llm_model", json::object());
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Failed to create model dir: Not a directory");
}

TEST_F(ModelsTest, LoadLlmModelNamesTheModelFileWhicheverIsMissing) {
  write_file(models() / kLlmFile, language_files().model);
  auto reply = invoke("load_llm_model");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), std::string("LLM model not downloaded yet: ") + kLlmFile);

  write_file(models() / kTokenizerFile, language_files().tokenizer);
  auto loaded = invoke("load_llm_model");
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, "LLM loaded from cache");
  EXPECT_TRUE(llm_loaded());
}

TEST_F(ModelsTest, IsLlmModelDownloadedNeedsBothFilesAndATokenizerOfJson) {
  // nullopt means that no tokenizer file is written, while an empty string writes an empty one.
  // Both must give false, but by different routes: the file is absent, or its text is not JSON. A
  // bare 42 is enough, since any complete JSON value counts, and white space around the value is
  // allowed but other trailing text is not.
  struct Case {
    bool model;
    std::optional<std::string> tokenizer;
    bool expected;
  };
  const Case cases[] = {
      {false, std::nullopt, false},
      {true, std::nullopt, false},
      {false, "{}", false},
      {true, "", false},
      {true, "42", true},
      {true, " {\"model\": {}}\n\t ", true},
      {true, "{} trailing", false},
      {true, "<html>", false},
      {true, "{\"a\": \"\xff\"}", false},  // not UTF-8
  };
  for (const auto& c : cases) {
    // Clears what the previous case wrote. In the first case nothing is written afterwards, so the
    // command also has to cope with a missing models directory.
    fs::remove_all(models());
    if (c.model) write_file(models() / kLlmFile, "model bytes are not examined");
    if (c.tokenizer) write_file(models() / kTokenizerFile, *c.tokenizer);
    auto reply = invoke("is_llm_model_downloaded");
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, c.expected) << c.model << " " << c.tokenizer.value_or("(none)");
  }

  // Present but unreadable: a directory opens as a file, yet reading it fails.
  fs::remove_all(models());
  write_file(models() / kLlmFile, "model bytes are not examined");
  fs::create_directories(models() / kTokenizerFile);
  auto unreadable = invoke("is_llm_model_downloaded");
  ASSERT_TRUE(unreadable);
  EXPECT_EQ(*unreadable, false);
}

TEST_F(ModelsTest, DeleteLlmModelEmptiesTheEngineEvenWhenTheDeleteFails) {
  write_file(models() / kLlmFile, language_files().model);
  write_file(models() / kTokenizerFile, language_files().tokenizer);
  // The engine has to hold a model first, or the checks that the delete empties it would prove
  // nothing.
  ASSERT_TRUE(invoke("load_llm_model"));
  testing::LogCapture log;

  auto deleted = invoke("delete_llm_model");
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_TRUE(deleted->is_null());
  EXPECT_FALSE(llm_loaded());
  EXPECT_FALSE(app->llm->lock()->has_model());
  // The tokenizer survives the delete, so downloading the same model again has just one file to
  // fetch.
  EXPECT_EQ(model_files(), std::vector<std::string>{kTokenizerFile});
  EXPECT_TRUE(log.contains("info: Deleted LLM model: \"" + (models() / kLlmFile).string() + "\""));

  // Absent: still null.
  auto absent = invoke("delete_llm_model");
  ASSERT_TRUE(absent);
  EXPECT_TRUE(absent->is_null());

  // A directory in its place cannot be deleted as a file.
  fs::create_directories(models() / kLlmFile / "inside");
  // The earlier delete has already cleared the flag. It is set by hand so that finding it false
  // after the failed delete shows that this call cleared it.
  app->state->lock()->llm_loaded = true;
  auto failed = invoke("delete_llm_model");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Failed to delete LLM model: Is a directory");
  EXPECT_FALSE(llm_loaded());
  EXPECT_TRUE(fs::exists(models() / kTokenizerFile));
}

TEST_F(ModelsTest, AppModelsListsTheCatalogueNamesSorted) {
  // Atomic because the test thread changes it while the handler reads it on a server thread. The
  // handler captures it by reference, so it must live until the last request is answered.
  std::atomic<int> variant{0};
  server.server.Get("/api/app/models", [&](const httplib::Request& req, httplib::Response& res) {
    // The catalogue is requested without credentials.
    EXPECT_FALSE(req.has_header("Authorization"));
    switch (variant.load()) {
      case 0:
        res.set_content(R"({"success":true,"data":{"whisper":{"TinyEn":{"url":"a"},"BaseEn":{},"LargeV3":{}},
                            "llm":{"SmolLM2TinyQ8":{},"Qwen25_05BQ4":{}}}})",
                        "application/json");
        break;
      case 1:
        res.set_content(R"({"success":true,"data":{"whisper":{"BaseEn":1},"llm":["SmolLM2TinyQ8"]}})",
                        "application/json");
        break;
      case 2:
        res.status = 500;
        res.set_content(R"({"success":false,"message":"down for maintenance"})", "application/json");
        break;
      default:
        res.status = 502;
        res.set_content("<html>Bad gateway</html>", "text/html");
    }
  });

  auto listed = invoke("get_app_models");
  ASSERT_TRUE(listed) << listed.error();
  // The served names are out of order, so this exact text checks the sorting too. The llm key
  // comes first because the JSON library keeps object keys in alphabetical order.
  EXPECT_EQ(listed->dump(), R"({"llm":["Qwen25_05BQ4","SmolLM2TinyQ8"],"whisper":["BaseEn","LargeV3","TinyEn"]})");

  variant = 1;  // llm is not an object
  // Each list is judged on its own: an llm part of the wrong type gives an empty list and leaves
  // the whisper names intact. Only the keys matter, so the plain number under BaseEn does no harm.
  EXPECT_EQ(invoke("get_app_models")->dump(), R"({"llm":[],"whisper":["BaseEn"]})");
  variant = 2;  // an error envelope
  // An error status does not fail the command as long as the body is JSON; without a data part
  // both lists are empty. A body that cannot be parsed is what turns into an error, as the next
  // variant shows.
  EXPECT_EQ(invoke("get_app_models")->dump(), R"({"llm":[],"whisper":[]})");
  variant = 3;  // not JSON
  auto html = invoke("get_app_models");
  ASSERT_FALSE(html);
  EXPECT_TRUE(html.error().starts_with("error decoding response body: ")) << html.error();

  app->api_base_url = "http://127.0.0.1:1";
  auto unreachable = invoke("get_app_models");
  ASSERT_FALSE(unreachable);
  EXPECT_NE(unreachable.error().find("onnect"), std::string::npos) << unreachable.error();
}

}  // namespace
}  // namespace voxalune::app
