/*
 * Drives fetch and fetch_stream over real sockets on 127.0.0.1. The fixture registers its routes
 * on a LoopbackServer and starts it before the test body, so handlers run on the server's side
 * while the test waits in the client. Several routes send back what arrived, which lets a test
 * compare the request as the server saw it. The tests without the fixture use RawServer for
 * malformed or truncated replies, or need no server at all.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "net/http.h"
#include "net/loopback.h"

namespace voxalune::net {
namespace {

using testing::LoopbackServer;
using testing::RawServer;

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.server.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
      // An absent header reads as an empty string, so a request with neither field gives "accept=
      // agent=", and a default added by the client would show up here.
      std::string seen = "accept=" + req.get_header_value("Accept") + " agent=" + req.get_header_value("User-Agent");
      res.set_content(seen, "text/plain");
    });
    server.server.Post("/post", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
    });
    server.server.Post("/headers", [](const httplib::Request& req, httplib::Response& res) {
      std::string names;
      for (const auto& [name, value] : req.headers) names += name + ";";
      res.set_content(names, "text/plain");
    });
    // /hop/n costs n redirects: /hop/2 leads to /hop/1, then to /hop/0, which answers. The URL is
    // built per request because the port is not yet known while the routes are registered.
    server.server.Get(R"(/hop/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      int left = std::stoi(req.matches[1]);
      if (left == 0) return res.set_content("arrived", "text/plain");
      res.set_redirect(server.url("/hop/" + std::to_string(left - 1)));
    });
    server.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("<html><body>nope</body></html>", "text/html");
    });
    server.server.Get("/unannounced", [](const httplib::Request&, httplib::Response& res) {
      // A chunked reply carries no Content-Length. The provider is called with the offset reached
      // so far: 0, 1000 and 2000 each send a block, and 3000 ends the body.
      res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
        if (offset >= 3000) {
          sink.done();
          return true;
        }
        std::string block(1000, 'x');
        sink.write(block.data(), block.size());
        return true;
      });
    });
    // Comes last so that no request can meet a half-filled route table; url() has no usable port
    // before this.
    server.start();
  }
  LoopbackServer server;
};

TEST_F(HttpTest, GetSendsOnlyTheCallersHeaders) {
  auto response = fetch({"GET", server.url("/echo"), {{"Accept", "application/json"}}, ""});
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->head.status, 200);
  EXPECT_EQ(response->head.reason, "OK");
  EXPECT_EQ(response->body, "accept=application/json agent=");
}

TEST_F(HttpTest, PostCarriesBodyAndHeaders) {
  auto response = fetch({"POST", server.url("/post"), {{"Content-Type", "application/json"}}, R"({"a":1})"});
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->body, R"(application/json|{"a":1})");
}

TEST_F(HttpTest, PostAddsNoHeadersOfTheClientsOwn) {
  // A body above 1 KiB would make libcurl announce "Expect: 100-continue" and wait for it.
  auto response = fetch({"POST", server.url("/headers"), {{"Authorization", "Bearer k"}}, std::string(5000, 'b')});
  ASSERT_TRUE(response) << response.error();
  // cpp-httplib adds the peer's address fields itself; everything else came from the request.
  EXPECT_EQ(response->body, "Authorization;Content-Length;Host;LOCAL_ADDR;LOCAL_PORT;REMOTE_ADDR;REMOTE_PORT;");
}

// /hop/10 takes ten redirects and arrives with the eleventh request. One redirect more must give
// an error instead of handing over the last redirect reply.
TEST_F(HttpTest, FollowsTenRedirectsButNotEleven) {
  auto ten = fetch({"GET", server.url("/hop/10"), {}, ""});
  ASSERT_TRUE(ten) << ten.error();
  EXPECT_EQ(ten->body, "arrived");
  auto eleven = fetch({"GET", server.url("/hop/11"), {}, ""});
  ASSERT_FALSE(eleven);
  EXPECT_NE(eleven.error().find("redirect"), std::string::npos) << eleven.error();
}

// A 404 is a completed transfer, so the result holds a value and the server's page is kept.
TEST_F(HttpTest, ErrorStatusIsAResponseWithItsReason) {
  auto response = fetch({"GET", server.url("/missing"), {}, ""});
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->head.status, 404);
  EXPECT_EQ(response->head.reason, "Not Found");
  EXPECT_EQ(response->body, "<html><body>nope</body></html>");
}

TEST_F(HttpTest, StreamsChunksAndReportsTheAnnouncedLength) {
  std::optional<Head> head;
  std::string body;
  std::size_t chunks = 0;
  StreamHandlers handlers{[&](const Head& h) {
                            EXPECT_TRUE(body.empty()) << "head comes before the first chunk";
                            head = h;
                            return true;
                          },
                          [&](std::string_view chunk) {
                            body.append(chunk);
                            ++chunks;
                            return true;
                          }};
  ASSERT_TRUE(fetch_stream({"GET", server.url("/unannounced"), {}, ""}, handlers));
  ASSERT_TRUE(head);
  EXPECT_EQ(head->length, std::nullopt);
  EXPECT_EQ(body, std::string(3000, 'x'));
  // How the 3000 bytes are split among callbacks depends on the transport, so just a lower bound
  // can be checked.
  EXPECT_GE(chunks, 1u);

  // The handlers capture these by reference, and the head handler expects an empty body, so both
  // are cleared before the second transfer.
  head.reset();
  body.clear();
  ASSERT_TRUE(fetch_stream({"GET", server.url("/echo"), {}, ""}, handlers));
  EXPECT_EQ(head->length, std::optional<std::uint64_t>(std::string("accept= agent=").size()));
}

TEST_F(HttpTest, StoppingFromACallbackEndsTheTransfer) {
  // The 404 makes the head handler return false. The exact kStopped text lets a caller tell its
  // own stop from a broken transfer.
  StreamHandlers refuse_head{[](const Head& h) { return h.status == 200; }, [](std::string_view) { return true; }};
  auto stopped = fetch_stream({"GET", server.url("/missing"), {}, ""}, refuse_head);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), kStopped);
}

TEST(Http, ClientErrorsAreTheClientsTexts) {
  // Promises 1000 bytes, sends 500 and closes. Those 500 must reach the chunk handler even though
  // the transfer ends in an error.
  RawServer cut("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(500, 'y'));
  std::string received;
  StreamHandlers keep{nullptr, [&](std::string_view chunk) {
                        received.append(chunk);
                        return true;
                      }};
  auto broken = fetch_stream({"GET", cut.url("/file"), {}, ""}, keep);
  ASSERT_FALSE(broken);
  EXPECT_EQ(received.size(), 500u);
  EXPECT_FALSE(broken.error().empty());

  auto refused = fetch({"GET", "http://127.0.0.1:1/", {}, ""});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("connect"), std::string::npos) << refused.error();
  // One wording: the transfer's own text, without the code's general text said before it.
  std::vector<std::string> parts;
  for (std::string rest = refused.error();;) {
    auto colon = rest.find(": ");
    parts.push_back(rest.substr(0, colon));
    if (colon == std::string::npos) break;
    rest.erase(0, colon + 2);
  }
  // adjacent_find compares neighbours, so equal parts have to be sorted together: "a: b: a" splits
  // into a, b, a and becomes a, a, b, which fails the check.
  std::sort(parts.begin(), parts.end());
  EXPECT_TRUE(std::adjacent_find(parts.begin(), parts.end()) == parts.end()) << refused.error();

  for (const char* url : {"", "not a url", "ftp://127.0.0.1/x"}) {
    auto bad = fetch({"GET", url, {}, ""});
    EXPECT_FALSE(bad) << url;
  }

  // The status line stops after the code, so the client has to supply the phrase from the number.
  RawServer reasonless("HTTP/1.1 502\r\nContent-Length: 0\r\n\r\n");
  auto gateway = fetch({"GET", reasonless.url("/"), {}, ""});
  ASSERT_TRUE(gateway) << gateway.error();
  EXPECT_EQ(gateway->head.reason, "Bad Gateway");
}

// Codes without a standard phrase, here 299 and 599, give an empty text.
TEST(Http, StandardReasonPhrases) {
  const std::pair<long, std::string_view> cases[] = {
      {200, "OK"},      {203, "Non Authoritative Information"}, {207, "Multi-Status"}, {208, "Already Reported"},
      {226, "IM Used"}, {305, "Use Proxy"},                     {418, "I'm a teapot"}, {299, ""},
      {599, ""},
  };
  for (const auto& [status, reason] : cases) EXPECT_EQ(canonical_reason(status), reason) << status;
}

}  // namespace
}  // namespace voxalune::net
