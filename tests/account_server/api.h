#pragma once
// Calls to the account service under test, as the page makes them: JSON with a method, a path,
// an optional body and bearer token, and the avatar upload; the status and the parsed envelope
// come back.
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

// The service's answer to a request sent some other way; `what` names the request when it got none.
inline Reply reply_of(const httplib::Result& res, const std::string& what) {
  Reply reply;
  if (!res) {
    ADD_FAILURE() << what << ": no answer (" << httplib::to_string(res.error()) << ")";
    return reply;
  }
  reply.status = res->status;
  reply.headers = res->headers;
  reply.body = res->body.empty() ? nlohmann::json() : nlohmann::json::parse(res->body, nullptr, false);
  return reply;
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
    return reply_of(http.send(req), method + " " + path);
  }
  Reply get(const std::string& path, const std::string& token = {}) const { return call("GET", path, {}, token); }
  Reply post(const std::string& path, const nlohmann::json& body, const std::string& token = {}) const {
    return call("POST", path, body.dump(), token);
  }
  Reply put(const std::string& path, const nlohmann::json& body, const std::string& token = {}) const {
    return call("PUT", path, body.dump(), token);
  }
  Reply del(const std::string& path, const std::string& token = {}) const { return call("DELETE", path, {}, token); }

  // The picture as the account's avatar, in a multipart form as the page sends it: the single
  // field "avatar" (or `field`), claiming `type`.
  Reply upload_avatar(const std::string& token, const std::string& bytes, const std::string& type = "image/png",
                      const std::string& field = "avatar") const {
    httplib::MultipartFormDataItems items = {{field, bytes, "picture", type}};
    httplib::Headers headers = {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}};
    return reply_of(service_.client().Post("/profile/avatar", headers, items), "avatar upload");
  }
  // An upload that must be stored: the picture's address ("" after a failure when it was not).
  std::string store_avatar(const std::string& token, const std::string& bytes, const std::string& type = "image/png") const {
    Reply reply = upload_avatar(token, bytes, type);
    if (reply.status != 200) {
      ADD_FAILURE() << "avatar upload: " << reply;
      return {};
    }
    return reply.data().at("avatar").get<std::string>();
  }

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
