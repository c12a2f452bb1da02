/*
 * Builds a WebKit scheme response from a body string it owns. The body is wrapped in GBytes
 * without a copy and streamed to WebKit with its exact length. The response gets no-cache, its
 * content type and any extra headers. finish_error reuses it and sends the message encoded as a
 * JSON string.
 */
#include "gtk_scheme_response.h"

#include <libsoup/soup.h>

#include "answer_pieces.h"

namespace pell {

void finish(WebKitURISchemeRequest* request, guint status, const std::string& content_type, std::string body,
            const HeaderList& extra_headers) {
  // The string moves to the heap so that its buffer lives as long as the GBytes does. The free
  // function deletes it when the last reference to the bytes goes, which can be after this
  // function returns.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  // Given headers replace the response's own, so the type must be one of them
  // for `fetch` to see it (Response.headers, Blob.type).
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  for (const auto& [name, value] : extra_headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop only the references taken by the three constructors above.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void finish_error(WebKitURISchemeRequest* request, const std::string& message, guint status) {
  // For example, the message `bad id` is sent as the JSON string "bad id", with status 400 unless
  // another is given.
  finish(request, status, "application/json", encode_json(Json(message)));
}

}  // namespace pell
