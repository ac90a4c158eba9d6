/*
 * Sends HTTP requests through one libsoup session, either collecting the reply in memory (send) or
 * streaming it to a private temporary file (download). Each operation is a heap object that
 * travels through the GLib callbacks as a raw pointer until the last one frees it. A download goes
 * from sendStep to onHeaders, then either through followRedirect back to sendStep or into a loop
 * of readNext and onRead; finish ends it. Destroying the client cancels what is pending, and those
 * operations end without calling `done`.
 */
#include "vroidhub/VRoidHubHTTPClient.h"

#include "platform/files/AppPaths.h"
#include "platform/files/WriteAll.h"
#include "platform/gobject/ObjectRef.h"
#include "platform/log/Log.h"
#include "vroidhub/VRoidHubConfig.h"

#include <libsoup/soup.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kanvel {

// Shared by the client and its pending operations, so the session and the flag still exist when a
// callback arrives after the client has gone.
struct VRoidHubHTTPClient::Core {
  // "timeout" is the I/O time-out: a request that stays silent this long fails.
  gobject::ObjectRef<SoupSession> session{soup_session_new_with_options("timeout", 60u, "idle-timeout", 60u, nullptr),
                                          gobject::adopt};
  // Used by every request and never reset, so cancelling it ends them all; only the destructor
  // does so.
  gobject::ObjectRef<GCancellable> cancellable{g_cancellable_new(), gobject::adopt};
  // Needed beside the cancellable: a request that completed just before the cancel still reports
  // success to its callback.
  bool closed = false;
};

namespace {

using Core = VRoidHubHTTPClient::Core;
constexpr gsize kReadChunk = 64 * 1024;

bool wasCancelled(const GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

VRoidHubError transportError(const GError* error) {
  return VRoidHubError::transport(error != nullptr && error->message != nullptr ? error->message : "HTTP transport error");
}

// No body, an empty one and invalid UTF-8 all give empty text. With an explicit length,
// g_utf8_validate also rejects an embedded zero byte.
std::string utf8OrEmpty(GBytes* bytes) {
  if (bytes == nullptr) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  if (size == 0 || !g_utf8_validate(data, static_cast<gssize>(size), nullptr)) return {};
  return std::string(data, size);
}

gobject::ObjectRef<SoupMessage> makeMessage(const VRoidHubHTTPRequest& request) {
  gobject::ObjectRef<SoupMessage> message(soup_message_new(request.method.c_str(), request.url.c_str()), gobject::adopt);
  // libsoup returns null for a URL it cannot parse; both callers report that as a decoding error.
  if (!message) return nullptr;
  SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
  for (const auto& [name, value] : request.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  if (!request.body.empty()) {
    g_autoptr(GBytes) body = g_bytes_new(request.body.data(), request.body.size());
    // The Content-Type header, when the caller gave one, stays where the caller put it.
    soup_message_set_request_body_from_bytes(message.get(), nullptr, body);
  }
  return message;
}

// Released to libsoup as a raw pointer by send; onSent takes it back into a unique_ptr, so each of
// its return paths frees it.
struct SendOp {
  std::shared_ptr<Core> core;
  VRoidHubHTTPClient::ReplyDone done;
};

void onSent(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<SendOp> op(static_cast<SendOp*>(data));
  GError* raw = nullptr;
  g_autoptr(GBytes) body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &raw);
  g_autoptr(GError) error = raw;
  if (op->core->closed || wasCancelled(error)) return;
  if (error != nullptr) return op->done(Result<VRoidHubHTTPReply, VRoidHubError>::failure(transportError(error)));
  SoupMessage* message = soup_session_get_async_result_message(SOUP_SESSION(source), result);
  const int status = message != nullptr ? static_cast<int>(soup_message_get_status(message)) : 0;
  // Any HTTP status counts as success here, 404 and 500 included; the caller must look at it.
  op->done(Result<VRoidHubHTTPReply, VRoidHubError>::success({status, utf8OrEmpty(body)}));
}

// One download, from the first request through redirects to the last byte written.
struct DownloadOp {
  std::shared_ptr<Core> core;
  VRoidHubDownloadLimits limits;
  VRoidHubHTTPClient::DownloadDone done;
  // The current hop's message, kept because onHeaders reads its status and headers.
  gobject::ObjectRef<SoupMessage> message;
  gobject::ObjectRef<GInputStream> stream;
  int redirects = 0;
  int status = 0;
  int fd = -1;
  // Set only while the file is this operation's to delete.
  std::filesystem::path path;
  // Body bytes received so far, after content decoding.
  uint64_t size = 0;

  // Removes a partial file whenever the operation is freed, unless finish has cleared the path
  // first.
  ~DownloadOp() { discardFile(); }
  void discardFile() {
    if (fd >= 0) close(fd);
    fd = -1;
    if (!path.empty()) unlink(path.c_str());
    path.clear();
  }
};

// Takes ownership of `op` and frees it on return, so a caller must not touch `op` afterwards. The
// same holds for fail.
void finish(DownloadOp* op, Result<VRoidHubDownloadedFile, VRoidHubError> outcome) {
  std::unique_ptr<DownloadOp> owned(op);
  if (outcome.ok()) {
    // Closed before `done` runs, so the receiver gets a file that is no longer open here.
    close(op->fd);
    op->fd = -1;
    op->path.clear();  // handed over: no longer ours to remove
  }
  if (op->core->closed) return;
  op->done(std::move(outcome));
}

void fail(DownloadOp* op, VRoidHubError error) { finish(op, Result<VRoidHubDownloadedFile, VRoidHubError>::failure(std::move(error))); }

void sendStep(DownloadOp* op, const VRoidHubHTTPRequest& request);
void readNext(DownloadOp* op);

bool openPrivateFile(DownloadOp* op) {
  const auto folder = files::privateTemporaryDirectory();
  if (folder.empty()) return false;
  std::string pattern = (folder / "vroidhub-download-XXXXXX.vrm").string();
  // The X's are replaced in place, so `pattern` holds the real name only after this call. The path
  // is stored only on success, which keeps discardFile from unlinking a name that was not created.
  op->fd = g_mkstemp_full(pattern.data(), O_RDWR | O_CLOEXEC, 0600);
  if (op->fd < 0) return false;
  op->path = pattern;
  return true;
}

void followRedirect(DownloadOp* op) {
  const char* location = soup_message_headers_get_one(soup_message_get_response_headers(op->message.get()), "Location");
  // The count rises before the comparison: with maxRedirects at 3, three redirects are followed
  // and the fourth fails.
  if (location == nullptr || ++op->redirects > op->limits.maxRedirects) return fail(op, VRoidHubError::downloadFailed("redirect without a location, or too many"));
  g_autoptr(GUri) target = g_uri_parse_relative(soup_message_get_uri(op->message.get()), location, static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
  if (target == nullptr) return fail(op, VRoidHubError::downloadFailed("unparsable redirect location"));
  g_autofree char* text = g_uri_to_string(target);
  if (!isPermittedEndpoint(text)) return fail(op, VRoidHubError::downloadFailed("redirect to an insecure location"));
  VRoidHubHTTPRequest next;
  next.url = text;
  // Headers are set afresh, not copied, so an Authorization header on the first request would not
  // reach the redirect target.
  next.headers = {{"Accept-Encoding", "gzip"}};
  op->stream.reset();
  op->message.reset();
  sendStep(op, next);
}

void onHeaders(GObject* source, GAsyncResult* result, gpointer data) {
  auto* op = static_cast<DownloadOp*>(data);
  GError* raw = nullptr;
  op->stream = gobject::ObjectRef<GInputStream>(soup_session_send_finish(SOUP_SESSION(source), result, &raw), gobject::adopt);
  g_autoptr(GError) error = raw;
  if (error != nullptr) {
    if (wasCancelled(error)) return finish(op, Result<VRoidHubDownloadedFile, VRoidHubError>::failure(transportError(error)));
    return fail(op, transportError(error));
  }
  op->status = static_cast<int>(soup_message_get_status(op->message.get()));
  // The whole 3xx range lands here, so a 304 without a Location fails as a bad redirect.
  if (SOUP_STATUS_IS_REDIRECTION(op->status)) return followRedirect(op);
  if (!SOUP_STATUS_IS_SUCCESSFUL(op->status)) return fail(op, VRoidHubError::http(op->status, ""));
  const goffset declared = soup_message_headers_get_content_length(soup_message_get_response_headers(op->message.get()));
  // The declared length is the file's size only without a Content-Encoding, where it would count
  // compressed bytes; a chunked reply declares none. This test just fails early, and onRead counts
  // in every case.
  const bool identity = soup_message_headers_get_encoding(soup_message_get_response_headers(op->message.get())) == SOUP_ENCODING_CONTENT_LENGTH &&
                        soup_message_headers_get_one(soup_message_get_response_headers(op->message.get()), "Content-Encoding") == nullptr;
  if (identity && static_cast<uint64_t>(declared) > op->limits.maxBytes) return fail(op, VRoidHubError::downloadFailed("file larger than the limit"));
  // Created only now, so redirects, error replies and files declared too large leave nothing on
  // disk.
  if (!openPrivateFile(op)) return fail(op, VRoidHubError::downloadFailed("no private temporary file"));
  readNext(op);
}

void onRead(GObject* source, GAsyncResult* result, gpointer data) {
  auto* op = static_cast<DownloadOp*>(data);
  GError* raw = nullptr;
  g_autoptr(GBytes) chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &raw);
  g_autoptr(GError) error = raw;
  // Cancellation comes this way too; finish sees `closed` and keeps quiet.
  if (error != nullptr) return fail(op, transportError(error));
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk, &size));
  // Zero bytes mean the end of the stream. If nothing came at all, the caller gets an http error
  // with the reply's status, even a 200, instead of an empty file.
  if (size == 0) {
    if (op->size == 0) return fail(op, VRoidHubError::http(op->status, ""));
    // The result copies the path before finish clears it.
    return finish(op, Result<VRoidHubDownloadedFile, VRoidHubError>::success({op->path, op->size}));
  }
  // A file of exactly maxBytes passes; the chunk that goes over fails before it is written.
  op->size += size;
  // Counted after decoding, so a small compressed reply cannot unpack past the limit.
  if (op->size > op->limits.maxBytes) return fail(op, VRoidHubError::downloadFailed("file larger than the limit"));
  if (!files::writeAll(op->fd, std::string_view(bytes, size))) return fail(op, VRoidHubError::downloadFailed("the private file cannot be written"));
  readNext(op);
}

// The next read starts only after the last chunk is written, so there is one read at a time and
// the file keeps its order.
void readNext(DownloadOp* op) {
  g_input_stream_read_bytes_async(op->stream.get(), kReadChunk, G_PRIORITY_DEFAULT, op->core->cancellable.get(), onRead, op);
}

void sendStep(DownloadOp* op, const VRoidHubHTTPRequest& request) {
  op->message = makeMessage(request);
  if (!op->message) return fail(op, VRoidHubError::of(VRoidHubError::Kind::decoding));
  // Redirects are followed by hand, so that each hop is checked and carries no credentials.
  soup_message_add_flags(op->message.get(), SOUP_MESSAGE_NO_REDIRECT);
  // From here `op` belongs to onHeaders.
  soup_session_send_async(op->core->session.get(), op->message.get(), G_PRIORITY_DEFAULT, op->core->cancellable.get(),
                          onHeaders, op);
}

}  // namespace

VRoidHubHTTPClient::VRoidHubHTTPClient() : core_(std::make_shared<Core>()) {}

VRoidHubHTTPClient::~VRoidHubHTTPClient() {
  // Set before the cancel, so a callback set off by it already sees the flag.
  core_->closed = true;
  g_cancellable_cancel(core_->cancellable.get());
}

void VRoidHubHTTPClient::send(const VRoidHubHTTPRequest& request, ReplyDone done) {
  const gobject::ObjectRef<SoupMessage> message = makeMessage(request);
  // Here `done` runs before send returns; otherwise it runs later, from the main loop.
  if (!message) return done(Result<VRoidHubHTTPReply, VRoidHubError>::failure(VRoidHubError::of(VRoidHubError::Kind::decoding)));
  // Without the content decoder libsoup adds no Accept-Encoding of its own.
  soup_message_disable_feature(message.get(), SOUP_TYPE_CONTENT_DECODER);
  auto* op = new SendOp{core_, std::move(done)};
  // The local message reference ends with this method; libsoup holds its own until the request
  // completes.
  soup_session_send_and_read_async(core_->session.get(), message.get(), G_PRIORITY_DEFAULT, core_->cancellable.get(),
                                   onSent, op);
}

void VRoidHubHTTPClient::download(const VRoidHubHTTPRequest& request, const VRoidHubDownloadLimits& limits, DownloadDone done) {
  auto* op = new DownloadOp;
  op->core = core_;
  op->limits = limits;
  op->done = std::move(done);
  // An unparsable URL ends the operation inside this call, so `op` may already be freed when it
  // returns.
  sendStep(op, request);
}

}  // namespace kanvel
