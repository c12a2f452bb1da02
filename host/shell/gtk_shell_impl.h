// Inside the GTK shell: the window records and the shared state that the
// window, transport and loop files work on. Main thread only, except the
// posted-work queue.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "answer_piece_store.h"
#include "gtk_scheme_response.h"
#include "gtk_shell.h"
#include "host/tray/tray_icon.h"

namespace pell {

struct ShellWindow {
  GtkShell::Impl* shell = nullptr;
  std::string label;
  WindowOptions options;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::vector<WindowEventListener> listeners;
  GdkWindowState state = GdkWindowState(0);
  bool configured = false;  // a configure-event has been seen
  PhysicalPosition last_position;
  PhysicalSize last_size;
  // Attributes GTK does not report back; kept as last set.
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool ignore_cursor_events = false;
  // The top page last committed is one of ours; events and channel messages
  // go only to such a page.
  bool shows_own_page = false;
  // The page last committed, unique in the shell; 0 before the first.
  AnswerPieceStore::PageId page_id = 0;
};

struct GtkShell::Impl {
  GtkShellOptions options;
  const AssetTable* assets = nullptr;
  const AssetTable* ai_page_assets = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitSettings* settings = nullptr;
  std::function<void(const CommandCall&)> router;
  std::map<std::string, std::unique_ptr<ShellWindow>> windows;
  bool automation_view_given = false;
  int exit_code = 0;
  bool quit_requested = false;
  std::unique_ptr<TrayIcon> tray;
  AnswerPieceStore::PageId last_page_id = 0;
  // The unread pieces of large answers, and the timer that frees those left
  // unread (0 while none are kept).
  AnswerPieceStore answer_pieces{std::chrono::seconds(60)};
  guint answer_pieces_sweep = 0;

  std::mutex posted_mu;
  std::deque<std::function<void()>> posted;  // guarded by posted_mu
  guint drain_source = 0;                    // guarded by posted_mu; 0 when none is scheduled

  // Thread-safe: runs `work` on the main loop, in posting order.
  void post_to_main(std::function<void()> work);
  ShellWindow* find(const std::string& label) const;
  ShellWindow* find_by_view(WebKitWebView* view) const;
  void fire(ShellWindow* w, WindowEvent& event);
  // Any live web view, for new views to share its web process.
  WebKitWebView* any_view() const;
  // The scheme's entry: embedded assets and command calls.
  void handle_request(WebKitURISchemeRequest* request);
  // Answer pieces (gtk_answer_pieces.cc): keeps pieces 1 .. of an answer to
  // `page`, answering the response header that names them; answers a piece
  // request of `page` for "<id>/<index>"; stops the timer.
  HeaderList keep_answer_pieces(AnswerPieceStore::PageId page, std::vector<std::string> rest);
  void serve_answer_piece(WebKitURISchemeRequest* request, AnswerPieceStore::PageId page, std::string_view which);
  void stop_answer_piece_sweep();
};

// Where a page asks for the pieces of a large answer after the first.
inline constexpr std::string_view kAnswerPiecePrefix = "/__ipc_piece__/";
// "pell://localhost", the origin of every page of ours.
inline constexpr const char* kOrigin = "pell://localhost";
// The origin of the AI window's chat page: another origin than our pages', so
// it holds no command grant and reaches the program only by window messages.
inline constexpr const char* kAiPageOrigin = "pell://ai";
// The URL a window opens for `url` (a path within the assets, or absolute).
std::string window_url(const std::string& url);
// Whether `uri` lies under `origin` exactly (not "pell://localhostx").
bool is_under_origin(std::string_view uri, std::string_view origin);
// Whether `uri` is a page of our origin, kOrigin.
bool is_own_page(std::string_view uri);
// Saves our pages' downloads in the user's download folder and tells the page
// whose download failed (gtk_downloads.cc).
void save_downloads(GtkShell::Impl* shell);
// Keeps the window's view on our pages (gtk_navigation.cc).
void guard_navigation(ShellWindow* w);
// The window record of a GTK shell, created in gtk_window.cc.
Result<std::unique_ptr<ShellWindow>> make_shell_window(GtkShell::Impl* shell, const WindowOptions& options);
Monitor monitor_info(GdkMonitor* monitor, int index);

}  // namespace pell
