// The `pell://localhost` scheme: embedded assets for GET, command calls for POST
// to /__ipc__/<identifier>, and for POST to /__ipc_piece__/<id>/<index> the
// pieces of their large answers (gtk_answer_pieces.cc). A call's body is read
// asynchronously, its answer may come from any thread and is finished on the
// main thread; nothing here blocks the loop or ends the process on bad input.
#include <libsoup/soup.h>

#include <string_view>

#include "answer_pieces.h"
#include "gtk_scheme_response.h"
#include "gtk_shell_impl.h"
#include "host/core/command_body.h"
#include "host/core/json.h"

namespace pell {

namespace {

constexpr std::string_view kIpcPrefix = "/__ipc__/";
constexpr size_t kParseOnThreadAbove = 1u << 20;  // larger bodies are parsed off the main thread

// One command call while its body is read and its answer awaited.
struct PendingCall {
  GtkShell::Impl* shell;
  WebKitURISchemeRequest* request;  // owned reference
  GInputStream* body = nullptr;     // owned reference, or null
  std::string plugin;
  std::string command;
  Caller caller;
  AnswerPieceStore::PageId page = 0;  // the calling window's page; 0 when no window of ours
  std::string data;
  ~PendingCall() {
    g_clear_object(&body);
    g_object_unref(request);
  }
};

void dispatch(PendingCall* pending, Json args) {
  std::unique_ptr<PendingCall> owned(pending);
  GtkShell::Impl* shell = pending->shell;
  if (!shell->router) return finish_error(pending->request, "the application is not running");
  WebKitURISchemeRequest* request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(pending->request));
  auto respond = [shell, request, page = pending->page](Answer answer) {
    // Encoded (and the answer freed) on the answering thread: a large answer
    // would otherwise hold the main loop, and with it every window's calls.
    // A large array goes in pieces, to a window's page only (one that can ask
    // for the rest).
    guint status = answer.ok() ? 200 : 400;
    auto pieces = std::make_shared<std::vector<std::string>>(
        !answer.ok() ? std::vector<std::string>{encode_json(Json(answer.error()))}
        : page != 0  ? encode_in_pieces(answer.value())
                     : std::vector<std::string>{encode_json(answer.value())});
    auto complete = [shell, request, status, pieces, page] {
      // An answer is for our page only: not for a page that took its place.
      // The rest of a cut answer is kept only for the very page that asked.
      WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
      ShellWindow* w = view ? shell->find_by_view(view) : nullptr;
      bool cut = pieces->size() > 1;
      if ((w != nullptr && !w->shows_own_page) || (cut && (w == nullptr || w->page_id != page))) {
        finish_error(request, "the page that made the call is gone");
      } else {
        std::string first = std::move(pieces->front());
        pieces->erase(pieces->begin());
        HeaderList header = cut ? shell->keep_answer_pieces(page, std::move(*pieces)) : HeaderList{};
        finish(request, status, "application/json", std::move(first), header);
      }
      g_object_unref(request);
    };
    if (g_main_context_is_owner(g_main_context_default())) {
      complete();
    } else {
      shell->post_to_main(std::move(complete));
    }
  };
  shell->router(CommandCall(pending->plugin, pending->command, std::move(args), pending->caller, std::move(respond)));
}

void body_complete(PendingCall* pending) {
  if (pending->data.size() <= kParseOnThreadAbove) {
    auto args = parse_command_body(pending->data);
    if (!args) {
      finish_error(pending->request, args.error());
      delete pending;
      return;
    }
    return dispatch(pending, std::move(args).value());
  }
  // A large body is parsed on a worker thread and handed back to the main loop.
  GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
  g_task_set_task_data(task, pending, nullptr);
  g_task_run_in_thread(task, [](GTask*, gpointer, gpointer data, GCancellable*) {
    auto* p = static_cast<PendingCall*>(data);
    auto args = parse_command_body(p->data);
    std::string().swap(p->data);
    p->shell->post_to_main([p, args = std::move(args)]() mutable {
      if (!args) {
        finish_error(p->request, args.error());
        delete p;
        return;
      }
      dispatch(p, std::move(args).value());
    });
  });
  g_object_unref(task);
}

void read_body(PendingCall* pending);
bool append_chunk(PendingCall* pending, const char* data, size_t size);

void on_body_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<PendingCall*>(data);
  GError* error = nullptr;
  GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (chunk == nullptr) {
    finish_error(pending->request, std::string("cannot read the command body: ") + (error ? error->message : "?"));
    g_clear_error(&error);
    delete pending;
    return;
  }
  size_t size = g_bytes_get_size(chunk);
  if (size == 0) {
    g_bytes_unref(chunk);
    return body_complete(pending);
  }
  bool kept = append_chunk(pending, static_cast<const char*>(g_bytes_get_data(chunk, nullptr)), size);
  g_bytes_unref(chunk);
  if (kept) read_body(pending);
}

// Appends a chunk; false (with the call answered) when the body grows too large.
bool append_chunk(PendingCall* pending, const char* data, size_t size) {
  if (pending->data.size() + size > kMaxCommandBodyBytes) {
    finish_error(pending->request, "invalid command arguments: the body is larger than 64 MiB");
    delete pending;
    return false;
  }
  pending->data.append(data, size);
  return true;
}

void read_body(PendingCall* pending) {
  if (pending->body == nullptr) return body_complete(pending);
  // A body already in memory (the usual fetch) is read at once; anything that
  // would block is read asynchronously.
  if (G_IS_POLLABLE_INPUT_STREAM(pending->body) &&
      g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(pending->body))) {
    char buffer[64 * 1024];
    for (;;) {
      GError* error = nullptr;
      gssize n = g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(pending->body), buffer,
                                                          sizeof buffer, nullptr, &error);
      if (n == 0) return body_complete(pending);
      if (n < 0) {
        bool would_block = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
        g_error_free(error);
        if (would_block) break;
        finish_error(pending->request, "cannot read the command body");
        delete pending;
        return;
      }
      if (!append_chunk(pending, buffer, static_cast<size_t>(n))) return;
    }
  }
  g_input_stream_read_bytes_async(pending->body, 256 * 1024, G_PRIORITY_DEFAULT, nullptr, on_body_read, pending);
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

void finish_not_found(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve_asset(WebKitURISchemeRequest* request, const AssetTable& table, std::string_view path) {
  auto asset = lookup_asset(table, path);
  if (!asset) return finish_not_found(request, asset.error());
  finish(request, 200, asset->content_type, std::move(asset->bytes));
}

// WebKit sends no Origin on a same-origin request of this scheme, and always
// one on a cross-origin request ("null" from an opaque origin such as a
// sandboxed or data: frame). So a call is local when its Origin is absent or
// ours, its Referer (when sent) is one of our pages, and the view shows our page.
bool is_local_request(SoupMessageHeaders* headers, const char* page) {
  const std::string ours = std::string(kOrigin) + "/";
  if (page == nullptr || !starts_with(page, ours)) return false;
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  const char* referer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  if (origin != nullptr && std::string_view(origin) != kOrigin) return false;
  return referer == nullptr || starts_with(referer, ours);
}

}  // namespace

void GtkShell::Impl::handle_request(WebKitURISchemeRequest* request) {
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string_view path = raw_path ? raw_path : "/";
  // The chat page's origin serves its own files only: no command transport.
  if (is_under_origin(uri, kAiPageOrigin)) return serve_asset(request, *ai_page_assets, path);
  if (!is_own_page(uri)) return finish_not_found(request, "unknown host");
  const char* method = webkit_uri_scheme_request_get_http_method(request);

  bool piece = starts_with(path, kAnswerPiecePrefix);
  if (!piece && !starts_with(path, kIpcPrefix)) return serve_asset(request, *assets, path);

  if (method == nullptr || std::string_view(method) != "POST") {
    return finish_error(request, "commands are sent with POST");
  }
  // The caller: the window of the requesting view, local only for our own pages.
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  ShellWindow* w = view ? find_by_view(view) : nullptr;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  bool local = is_local_request(headers, view ? webkit_web_view_get_uri(view) : nullptr);
  AnswerPieceStore::PageId page = w != nullptr && local ? w->page_id : 0;
  if (piece) return serve_answer_piece(request, page, path.substr(kAnswerPiecePrefix.size()));

  gchar* decoded = g_uri_unescape_string(std::string(path.substr(kIpcPrefix.size())).c_str(), nullptr);
  std::string identifier = decoded ? decoded : "";
  g_free(decoded);
  auto parts = parse_command_identifier(identifier);
  if (!parts) return finish_error(request, parts.error());

  Caller caller;
  if (w != nullptr) caller.window_label = caller.webview_label = w->label;
  caller.local = local;

  auto* pending = new PendingCall{.shell = this,
                                  .request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                                  .body = webkit_uri_scheme_request_get_http_body(request),  // transfer full
                                  .plugin = parts->first,
                                  .command = parts->second,
                                  .caller = std::move(caller),
                                  .page = page,
                                  .data = {}};
  read_body(pending);
}

}  // namespace pell
