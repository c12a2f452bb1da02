// Keeps every window on the program's own pages. A window's top page may only
// be one of ours: a navigation of the top frame to any other origin is refused
// (before its page commits, or, for the few loads that skip the response check
// such as about:blank, by loading the window's own page again), and a link the
// user follows to the web opens in the default browser instead. Frames inside
// our pages may show other origins; they only ever talk to us through window
// messages, since events and channel messages go to the top page alone and
// only while it is ours.
#include <string_view>

#include "gtk_shell_impl.h"
#include "host/core/console.h"

namespace pell {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool is_web_address(std::string_view uri) { return starts_with(uri, "http://") || starts_with(uri, "https://"); }

// Our origin, including the blob: addresses our pages make (a file download).
bool is_own_origin(std::string_view uri) {
  if (starts_with(uri, "blob:")) uri.remove_prefix(5);
  return is_own_page(uri);
}

// Hands a followed link to the shell's `open`, which opens web addresses only.
void open_in_browser(ShellWindow* w, const std::string& uri) {
  if (!w->shell->router) return;
  w->shell->router(CommandCall("shell", "open", Json{{"path", uri}}, Caller{w->label, w->label, true},
                               [](const Answer& answer) {
                                 if (!answer.ok()) stderr_line("[Shell] a followed link could not be opened");
                               }));
}

gboolean decide_navigation(ShellWindow* w, WebKitNavigationPolicyDecision* decision, bool new_window) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string uri = raw ? raw : "";
  if (is_own_origin(uri)) return FALSE;  // WebKit's own handling
  bool followed = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                  (new_window && webkit_navigation_action_is_user_gesture(action));
  if (followed && is_web_address(uri)) {
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    open_in_browser(w, uri);
    return TRUE;
  }
  if (new_window) {
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return TRUE;
  }
  // Any other navigation may be a frame's; the top frame's is checked when
  // its answer arrives.
  return FALSE;
}

gboolean decide_response(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return FALSE;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const char* raw = response ? webkit_uri_response_get_uri(response) : nullptr;
  if (raw == nullptr) raw = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
  if (raw != nullptr && is_own_origin(raw)) return FALSE;
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return decide_navigation(w, WEBKIT_NAVIGATION_POLICY_DECISION(decision), false);
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      return decide_navigation(w, WEBKIT_NAVIGATION_POLICY_DECISION(decision), true);
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return decide_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
  }
  return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* w = static_cast<ShellWindow*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  w->shows_own_page = uri != nullptr && is_own_page(uri);
  // A new page: the pieces the page before left unread go with it.
  w->shell->answer_pieces.drop_page(w->page_id);
  w->page_id = ++w->shell->last_page_id;
  if (w->shows_own_page) return;
  // A load that skipped the response check: the window gets its own page back.
  std::string own = window_url(w->options.url);
  if (!is_own_page(own)) return;
  stderr_line("[Shell] window " + w->label + " left the program's pages; showing its own page again");
  GtkShell::Impl* shell = w->shell;
  std::string label = w->label;
  shell->post_to_main([shell, label, own] {
    if (ShellWindow* again = shell->find(label); again && !again->shows_own_page) {
      webkit_web_view_load_uri(again->view, own.c_str());
    }
  });
}

}  // namespace

bool is_under_origin(std::string_view uri, std::string_view origin) {
  return uri == origin || (starts_with(uri, origin) && uri[origin.size()] == '/');
}

bool is_own_page(std::string_view uri) { return is_under_origin(uri, kOrigin); }

void guard_navigation(ShellWindow* w) {
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w);
}

}  // namespace pell
