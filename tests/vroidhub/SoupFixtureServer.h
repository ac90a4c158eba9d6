#pragma once

#include <libsoup/soup.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// A loopback HTTP server for the VRoid Hub tests: scripted answers by path, every request recorded.
class SoupFixtureServer {
 public:
  struct Request {
    std::string method;
    std::string path;   // as sent, percent-escapes kept
    std::string query;  // as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string header(const std::string& name) const {
      for (const auto& [key, value] : headers) {
        if (g_ascii_strcasecmp(key.c_str(), name.c_str()) == 0) return value;
      }
      return {};
    }
    bool hasHeader(const std::string& name) const {
      for (const auto& header : headers) {
        if (g_ascii_strcasecmp(header.first.c_str(), name.c_str()) == 0) return true;
      }
      return false;
    }
  };
  struct Response {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string contentType = "application/json";
  };
  using Handler = std::function<Response(const Request&)>;

  SoupFixtureServer() {
    // Raw paths, so that a test sees whether a segment was escaped.
    server_ = soup_server_new("raw-paths", TRUE, nullptr);
    soup_server_add_handler(server_, nullptr, &SoupFixtureServer::onRequest, this, nullptr);
    GError* error = nullptr;
    soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
    if (error != nullptr) g_error("fixture server: %s", error->message);
    GSList* uris = soup_server_get_uris(server_);
    port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~SoupFixtureServer() {
    for (auto& held : held_) g_object_unref(held.message);
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void on(const std::string& method, const std::string& path, Handler handler) { handlers_[{method, path}] = std::move(handler); }
  const std::vector<Request>& requests() const { return requests_; }
  // Requests to `path` get their answer only when released, so a test can let a later request
  // overtake an earlier one.
  void holdAnswers(const std::string& path) { heldPaths_.insert(path); }
  size_t heldCount() const { return held_.size(); }
  // Answers the held requests to `path` (in arrival order) and stops holding that path.
  void releaseAnswers(const std::string& path) {
    heldPaths_.erase(path);
    std::vector<Held> still;
    for (auto& held : held_) {
      if (held.path != path) {
        still.push_back(std::move(held));
        continue;
      }
      answer(held.message, held.response);
      soup_server_message_unpause(held.message);
      g_object_unref(held.message);
    }
    held_ = std::move(still);
  }
  std::vector<Request> requestsTo(const std::string& path) const {
    std::vector<Request> matching;
    for (const auto& request : requests_) {
      if (request.path == path) matching.push_back(request);
    }
    return matching;
  }

 private:
  static void onRequest(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
    auto* self = static_cast<SoupFixtureServer*>(data);
    Request request;
    request.method = soup_server_message_get_method(message);
    GUri* uri = soup_server_message_get_uri(message);
    request.path = g_uri_get_path(uri);
    if (g_uri_get_query(uri) != nullptr) request.query = g_uri_get_query(uri);
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(message));
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) request.headers.emplace_back(name, value);
    SoupMessageBody* body = soup_server_message_get_request_body(message);
    if (body->length > 0) request.body.assign(body->data, static_cast<size_t>(body->length));
    self->requests_.push_back(request);

    Response response{404, "not found", {}, "text/plain"};
    auto found = self->handlers_.find({request.method, request.path});
    if (found != self->handlers_.end()) response = found->second(request);
    if (self->heldPaths_.contains(request.path)) {
      soup_server_message_pause(message);
      self->held_.push_back({request.path, SOUP_SERVER_MESSAGE(g_object_ref(message)), response});
      return;
    }
    answer(message, response);
  }

  static void answer(SoupServerMessage* message, const Response& response) {
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    for (const auto& [key, text] : response.headers) soup_message_headers_append(headers, key.c_str(), text.c_str());
    soup_server_message_set_status(message, static_cast<guint>(response.status), nullptr);
    soup_server_message_set_response(message, response.contentType.c_str(), SOUP_MEMORY_COPY, response.body.data(), response.body.size());
  }

  struct Held {
    std::string path;
    SoupServerMessage* message;
    Response response;
  };

  SoupServer* server_ = nullptr;
  guint port_ = 0;
  std::map<std::pair<std::string, std::string>, Handler> handlers_;
  std::vector<Request> requests_;
  std::set<std::string> heldPaths_;
  std::vector<Held> held_;
};
