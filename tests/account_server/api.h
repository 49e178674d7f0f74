/*
 * Turns a method call in a test into one HTTP request and reduces the answer to a Reply that can
 * be checked without further parsing. The get, post, put and del shortcuts go through Api::call,
 * which builds the headers, sends the request and records a test failure if no answer comes.
 * expect_refusals runs a table of bad requests through the same path. An Api holds no state
 * between calls besides its reference to the service.
 */
#pragma once
// JSON calls to the account service under test, as the page makes them: a method, a path, an
// optional body and bearer token; the status and the parsed envelope come back.
#include <gtest/gtest.h>

#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/account_service.h"

namespace voxalune::testing {

struct Reply {
  int status = 0;
  nlohmann::json body;  // discarded (is_discarded()) when not JSON
  httplib::Headers headers;

  bool success() const { return body.is_object() && body.value("success", false); }
  // Throws if the envelope has no data member, so check success() first where a refusal is
  // possible. The reference lives as long as this Reply.
  const nlohmann::json& data() const { return body.at("data"); }
  std::string message() const { return body.is_object() ? body.value("message", std::string()) : std::string(); }
};

inline std::ostream& operator<<(std::ostream& out, const Reply& reply) {
  return out << reply.status << " " << reply.body.dump();
}

class Api {
 public:
  explicit Api(const AccountServiceProcess& service) : service_(service) {}

  Reply call(const std::string& method, const std::string& path, const std::string& body = {},
             const std::string& token = {}, const httplib::Headers& extra = {}) const {
    auto http = service_.client();
    httplib::Headers headers = extra;
    headers.emplace("Accept", "application/json");
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    httplib::Request req;
    req.method = method;
    req.path = path;
    req.headers = headers;
    req.body = body;
    if (!body.empty()) req.set_header("Content-Type", "application/json");
    auto res = http.send(req);
    Reply reply;
    // The Reply returned here keeps status 0 and a null body, so success() is false and the caller
    // can go on.
    if (!res) {
      ADD_FAILURE() << method << " " << path << ": no answer (" << httplib::to_string(res.error()) << ")";
      return reply;
    }
    reply.status = res->status;
    reply.headers = res->headers;
    // Parsing with exceptions off yields a discarded value for bad JSON. An empty body, as with a
    // 204, becomes null instead.
    reply.body = res->body.empty() ? nlohmann::json() : nlohmann::json::parse(res->body, nullptr, false);
    return reply;
  }
  Reply get(const std::string& path, const std::string& token = {}) const { return call("GET", path, {}, token); }
  Reply post(const std::string& path, const nlohmann::json& body, const std::string& token = {}) const {
    return call("POST", path, body.dump(), token);
  }
  Reply put(const std::string& path, const nlohmann::json& body, const std::string& token = {}) const {
    return call("PUT", path, body.dump(), token);
  }
  Reply del(const std::string& path, const std::string& token = {}) const { return call("DELETE", path, {}, token); }

 private:
  // Held by reference, so the service must outlive the Api.
  const AccountServiceProcess& service_;
};

// A call that the service must refuse with this status and message.
struct Refusal {
  std::string method;
  std::string path;
  nlohmann::json body;  // null: no body
  int status;
  std::string message;
};

// The values printed with a failure identify the table row.
inline void expect_refusals(const Api& api, const std::string& token, std::initializer_list<Refusal> refusals) {
  for (const Refusal& r : refusals) {
    Reply reply = api.call(r.method, r.path, r.body.is_null() ? std::string() : r.body.dump(), token);
    EXPECT_EQ(reply.status, r.status) << r.method << " " << r.path << " " << r.body;
    EXPECT_FALSE(reply.success()) << r.method << " " << r.path << " " << r.body;
    EXPECT_EQ(reply.message(), r.message) << r.method << " " << r.path << " " << r.body;
  }
}

}  // namespace voxalune::testing
