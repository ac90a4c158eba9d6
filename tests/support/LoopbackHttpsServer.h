#pragma once

#include "support/TempDir.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>

namespace kanvel::testing {

// An HTTPS server on 127.0.0.1 with a self-signed certificate made for this test run by openssl.
// A client trusts it only when it is told to trust certificatePath() explicitly.
class LoopbackHttpsServer {
 public:
  struct Answer {
    unsigned status = 200;
    std::string body;
  };

  LoopbackHttpsServer() {
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                                "-addext subjectAltName=IP:127.0.0.1 -keyout '" + (dir_ / "key.pem").string() +
                                "' -out '" + certificatePath().string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
    GError* error = nullptr;
    GTlsCertificate* certificate =
        g_tls_certificate_new_from_files(certificatePath().c_str(), (dir_ / "key.pem").c_str(), &error);
    if (certificate == nullptr) throw std::runtime_error(error ? error->message : "certificate unreadable");
    server_ = soup_server_new("tls-certificate", certificate, nullptr);
    g_object_unref(certificate);
    soup_server_add_handler(server_, nullptr, handle, this, nullptr);
    if (!soup_server_listen_local(server_, 0, SoupServerListenOptions(SOUP_SERVER_LISTEN_IPV4_ONLY | SOUP_SERVER_LISTEN_HTTPS),
                                  &error)) {
      throw std::runtime_error(error ? error->message : "listen failed");
    }
    GSList* uris = soup_server_get_uris(server_);
    port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~LoopbackHttpsServer() {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
  LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

  std::filesystem::path certificatePath() const { return dir_ / "cert.pem"; }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  void answer(const std::string& path, Answer answer) { answers_[path] = std::move(answer); }
  int requestCount(const std::string& path) const {
    auto found = counts_.find(path);
    return found == counts_.end() ? 0 : found->second;
  }

 private:
  static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<LoopbackHttpsServer*>(data);
    ++self->counts_[path];
    auto found = self->answers_.find(path);
    if (found == self->answers_.end()) {
      soup_server_message_set_status(message, 404, nullptr);
      return;
    }
    soup_server_message_set_status(message, found->second.status, nullptr);
    if (!found->second.body.empty()) {
      soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, found->second.body.data(),
                                       found->second.body.size());
    }
  }

  TempDir dir_;
  SoupServer* server_ = nullptr;
  int port_ = 0;
  std::map<std::string, Answer> answers_;
  std::map<std::string, int> counts_;
};

}  // namespace kanvel::testing
