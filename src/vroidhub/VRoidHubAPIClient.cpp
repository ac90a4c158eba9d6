#include "vroidhub/VRoidHubAPIClient.h"

#include "platform/log/Log.h"
#include "vroidhub/VRoidHubDecoding.h"
#include "vroidhub/VRoidHubPKCE.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <charconv>

namespace kanvel {
namespace {

using vroidhub_pkce::percentEncode;

bool isSuccess(int status) { return status >= 200 && status <= 299; }

std::string decimal(int value) {
  char buffer[16];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

// A reply outside 2xx: the rate limit keeps its own message; otherwise an envelope error with a
// code says more than the status alone.
VRoidHubError statusError(const VRoidHubHTTPReply& reply) {
  if (reply.status != 429) {
    if (auto error = vroidhub_decoding::decodeEnvelopeError(reply.body); error && error->code) {
      // The status stays with it: it decides the message, and a refused token (401) is renewed.
      VRoidHubError refused = VRoidHubError::api(*error->code, error->message.value_or(*error->code));
      refused.status = reply.status;
      return refused;
    }
  }
  return VRoidHubError::http(reply.status, reply.body);
}

// An error object with a code wins over data; one without a code is disregarded.
template <class T>
Result<T, VRoidHubError> requireData(VRoidHubEnvelope<T> envelope) {
  if (envelope.error && envelope.error->code) {
    VRoidHubError declined = VRoidHubError::api(*envelope.error->code, envelope.error->message.value_or(*envelope.error->code));
    // Only successful replies get here: the service declined, it did not refuse the token.
    declined.status = 200;
    return Result<T, VRoidHubError>::failure(std::move(declined));
  }
  if (!envelope.data) return Result<T, VRoidHubError>::failure(VRoidHubError::of(VRoidHubError::Kind::decoding));
  return Result<T, VRoidHubError>::success(std::move(*envelope.data));
}

// Sends, checks the status, decodes the envelope with `decode` and takes its data.
template <class T, class Decode, class Then>
void exchange(VRoidHubHTTPClient& http, const VRoidHubHTTPRequest& request, Decode decode, Then then) {
  http.send(request, [decode, then](Result<VRoidHubHTTPReply, VRoidHubError> reply) {
    using Envelope = decltype(*decode(std::string_view()));
    using Outcome = Result<std::decay_t<Envelope>, VRoidHubError>;
    if (!reply.ok()) return then(Outcome::failure(reply.error()));
    if (!isSuccess(reply.value().status)) return then(Outcome::failure(statusError(reply.value())));
    auto envelope = decode(reply.value().body);
    if (!envelope) return then(Outcome::failure(VRoidHubError::of(VRoidHubError::Kind::decoding)));
    then(Outcome::success(std::move(*envelope)));
  });
}

}  // namespace

VRoidHubAPIClient::VRoidHubAPIClient(ConfigSource config, VRoidHubDownloadLimits limits) : config_(std::move(config)), limits_(limits) {}

VRoidHubHTTPRequest VRoidHubAPIClient::request(const VRoidHubConfig& config, const std::string& method, const std::string& pathAndQuery,
                                               const std::string& accessToken) const {
  VRoidHubHTTPRequest request;
  request.method = method;
  request.url = config.baseURL + pathAndQuery;
  request.headers = {{"X-Api-Version", "11"}, {"Authorization", "Bearer " + accessToken}};
  return request;
}

void VRoidHubAPIClient::fetchAccount(const std::string& accessToken, Done<VRoidHubCurrentUser> done) {
  const VRoidHubConfig config = config_();
  if (auto problem = config.checkForRequests()) return done(Result<VRoidHubCurrentUser, VRoidHubError>::failure(*problem));
  exchange<VRoidHubCurrentUser>(http_, request(config, "GET", "/api/account", accessToken), vroidhub_decoding::decodeAccountEnvelope,
                                [done](auto envelope) {
                                  if (!envelope.ok()) return done(Result<VRoidHubCurrentUser, VRoidHubError>::failure(envelope.error()));
                                  done(requireData(std::move(envelope).value()));
                                });
}

void VRoidHubAPIClient::fetchAccountCharacterModels(const std::string& accessToken, const std::optional<std::string>& maxId, int count,
                                                    const std::string& publication, Done<ModelPage> done) {
  const VRoidHubConfig config = config_();
  if (auto problem = config.checkForRequests()) return done(Result<ModelPage, VRoidHubError>::failure(*problem));
  std::string path = "/api/account/character_models?count=" + decimal(count) + "&publication=" + percentEncode(publication);
  if (maxId) path += "&max_id=" + percentEncode(*maxId);
  fetchModelPage(config, path, accessToken, std::move(done));
}

void VRoidHubAPIClient::fetchHeartCharacterModels(const std::string& accessToken, const std::optional<std::string>& maxId, int count,
                                                  Done<ModelPage> done) {
  const VRoidHubConfig config = config_();
  if (auto problem = config.checkForRequests()) return done(Result<ModelPage, VRoidHubError>::failure(*problem));
  // The hearted list is filtered by the registered application; without one there is no list.
  if (config.clientId.empty()) return done(Result<ModelPage, VRoidHubError>::failure(VRoidHubError::of(VRoidHubError::Kind::notConfigured)));
  std::string path = "/api/hearts?application_id=" + percentEncode(config.clientId) + "&count=" + decimal(count);
  if (maxId) path += "&max_id=" + percentEncode(*maxId);
  fetchModelPage(config, path, accessToken, std::move(done));
}

void VRoidHubAPIClient::fetchModelPage(const VRoidHubConfig& config, const std::string& pathAndQuery, const std::string& accessToken,
                                       Done<ModelPage> done) {
  const std::string baseURL = config.baseURL;
  exchange<std::vector<VRoidHubCharacterModel>>(
      http_, request(config, "GET", pathAndQuery, accessToken), vroidhub_decoding::decodeModelListEnvelope, [baseURL, done](auto envelope) {
        if (!envelope.ok()) return done(Result<ModelPage, VRoidHubError>::failure(envelope.error()));
        auto links = envelope.value().links;
        auto models = requireData(std::move(envelope).value());
        if (!models.ok()) return done(Result<ModelPage, VRoidHubError>::failure(models.error()));
        done(Result<ModelPage, VRoidHubError>::success({std::move(models).value(), nextMaxId(links, baseURL)}));
      });
}

std::optional<std::string> VRoidHubAPIClient::nextMaxId(const std::optional<VRoidHubLinks>& links, const std::string& baseURL) {
  if (!links || !links->next || !links->next->href || links->next->href->empty()) return std::nullopt;
  g_autoptr(GUri) base = g_uri_parse(baseURL.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (base == nullptr) return std::nullopt;
  g_autoptr(GUri) resolved = g_uri_parse_relative(base, links->next->href->c_str(), G_URI_FLAGS_ENCODED_QUERY, nullptr);
  if (resolved == nullptr || g_uri_get_query(resolved) == nullptr) return std::nullopt;
  const std::string query = g_uri_get_query(resolved);
  size_t start = 0;
  while (start <= query.size()) {
    const size_t end = std::min(query.find('&', start), query.size());
    const std::string item = query.substr(start, end - start);
    const size_t equals = item.find('=');
    g_autofree char* name = g_uri_unescape_string(item.substr(0, equals).c_str(), nullptr);
    if (name != nullptr && std::string_view(name) == "max_id") {
      if (equals == std::string::npos) return std::nullopt;
      g_autofree char* value = g_uri_unescape_string(item.substr(equals + 1).c_str(), nullptr);
      // An empty cursor would ask for the first page again, forever.
      if (value == nullptr || *value == '\0') return std::nullopt;
      return std::string(value);
    }
    start = end + 1;
  }
  return std::nullopt;
}

void VRoidHubAPIClient::createLicense(const VRoidHubConfig& config, const std::string& characterModelId, const std::string& accessToken,
                                      Done<VRoidHubDownloadLicense> done) {
  VRoidHubHTTPRequest post = request(config, "POST", "/api/download_licenses", accessToken);
  post.headers.emplace_back("Content-Type", "application/json");
  post.body = nlohmann::json{{"character_model_id", characterModelId}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  exchange<VRoidHubDownloadLicense>(http_, post, vroidhub_decoding::decodeLicenseEnvelope, [done](auto envelope) {
    if (!envelope.ok()) return done(Result<VRoidHubDownloadLicense, VRoidHubError>::failure(envelope.error()));
    done(requireData(std::move(envelope).value()));
  });
}

void VRoidHubAPIClient::downloadVRM(const std::string& characterModelId, const std::string& accessToken, Done<VRoidHubDownloadedFile> done) {
  using Outcome = Result<VRoidHubDownloadedFile, VRoidHubError>;
  const VRoidHubConfig config = config_();
  if (auto problem = config.checkForRequests()) return done(Outcome::failure(*problem));
  auto weak = weakFactory_.weak();
  createLicense(config, characterModelId, accessToken, [weak, config, accessToken, done](Result<VRoidHubDownloadLicense, VRoidHubError> license) {
    if (!weak) return;
    if (!license.ok()) return done(Outcome::failure(license.error()));
    const std::string licenseId = license.value().id;
    // The service chooses the id; as one escaped path segment it cannot reach another endpoint.
    VRoidHubHTTPRequest get = weak->request(config, "GET", "/api/download_licenses/" + percentEncode(licenseId) + "/download", accessToken);
    get.headers.emplace_back("Accept-Encoding", "gzip");
    weak->http_.download(get, weak->limits_, [weak, config, licenseId, accessToken, done](Outcome file) {
      if (!weak) return;
      if (file.ok()) weak->deleteLicense(config, licenseId, accessToken);
      done(std::move(file));
    });
  });
}

void VRoidHubAPIClient::deleteLicense(const VRoidHubConfig& config, const std::string& licenseId, const std::string& accessToken) {
  http_.send(request(config, "DELETE", "/api/download_licenses/" + percentEncode(licenseId), accessToken),
             [](Result<VRoidHubHTTPReply, VRoidHubError> reply) {
               if (!reply.ok() || !isSuccess(reply.value().status)) log::info("vroidhub", "A VRoid Hub download licence could not be deleted");
             });
}

}  // namespace kanvel
