// Saves what our pages hand the web view as a download (the exported to-do
// files) in the user's download folder, without asking, as the system's web
// view does: XDG's download directory, else ~/Downloads, made when missing.
// A name already taken gets a number (download_name.h). Downloads that no page
// of ours started are refused. A failure (a full disk, a folder that cannot be
// written) is printed and told to the page that started the download, as the
// event "download-failed" with the file's name and the system's text: the page
// has handed over its data and would otherwise hear nothing back.
#include <glib/gstdio.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include <string>

#include "download_name.h"
#include "host/core/app.h"
#include "host/core/console.h"
#include "host/core/user_folders.h"
#include "gtk_shell_impl.h"

namespace pell {

namespace {

std::string download_folder() { return user_special_dir("DOWNLOAD", "Downloads").string(); }

std::string in_folder(const std::string& folder, const std::string& name) {
  gchar* path = g_build_filename(folder.c_str(), name.c_str(), nullptr);
  std::string joined = path;
  g_free(path);
  return joined;
}

// Why we cancelled a download ourselves, kept on it for the failure report.
constexpr const char* kRefusalKey = "pell-refusal";

void refuse(WebKitDownload* download, const std::string& why) {
  g_object_set_data_full(G_OBJECT(download), kRefusalKey, g_strdup(why.c_str()), g_free);
  webkit_download_cancel(download);
}

gboolean decide_destination(WebKitDownload* download, const gchar* suggested, gpointer) {
  std::string folder = download_folder();
  if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) {
    std::string why = g_strerror(errno);
    stderr_line("[Shell] the download folder " + folder + " cannot be made: " + why);
    refuse(download, why);
    return TRUE;
  }
  std::string name = free_download_name(suggested ? suggested : "", [&](const std::string& candidate) {
    return g_file_test(in_folder(folder, candidate).c_str(), G_FILE_TEST_EXISTS) == TRUE;
  });
  std::string path = in_folder(folder, name);
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) {
    stderr_line("[Shell] the download " + name + " has no usable file name");
    refuse(download, "the file name cannot be used");
    return TRUE;
  }
  // A file that appeared since the check makes the download fail rather than
  // be overwritten.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

constexpr const char* kDownloadFailedEvent = "download-failed";

// The file's path, or its suggested name while it has none yet.
std::string download_file_text(WebKitDownload* download) {
  if (const char* destination = webkit_download_get_destination(download)) {
    gchar* path = g_filename_from_uri(destination, nullptr, nullptr);
    if (path != nullptr) {
      std::string text = path;
      g_free(path);
      return text;
    }
    return destination;
  }
  WebKitURIResponse* response = webkit_download_get_response(download);
  const char* suggested = response ? webkit_uri_response_get_suggested_filename(response) : nullptr;
  return suggested ? suggested : "";
}

// What keeps `file` from being written, as the system says it, when the
// folder shows it: the web view reports a failed write only as a cancelled load.
std::optional<std::string> folder_failure(const std::string& file) {
  gchar* folder = g_path_get_dirname(file.c_str());
  struct statvfs facts;
  int probed = ::statvfs(folder, &facts);
  bool writable = ::access(folder, W_OK) == 0;
  g_free(folder);
  if (probed != 0) return std::string(g_strerror(errno));
  if (facts.f_flag & ST_RDONLY) return std::string(g_strerror(EROFS));
  if (!writable) return std::string(g_strerror(EACCES));
  if (facts.f_bavail == 0) return std::string(g_strerror(ENOSPC));
  return std::nullopt;
}

void on_failed(WebKitDownload* download, GError* error, gpointer data) {
  auto* shell = static_cast<GtkShell::Impl*>(data);
  std::string file = download_file_text(download);
  std::string why = error ? error->message : "unknown error";
  if (const auto* refusal = static_cast<const char*>(g_object_get_data(G_OBJECT(download), kRefusalKey))) {
    why = refusal;
  } else if (webkit_download_get_destination(download) != nullptr) {
    if (auto cause = folder_failure(file)) why = *cause;
  }
  stderr_line("[Shell] saving the download " + (file.empty() ? std::string("(no file yet)") : file) + " failed: " + why);
  ShellWindow* w = shell->find_by_view(webkit_download_get_web_view(download));
  if (w == nullptr || !w->shows_own_page) return;
  std::string script = event_script(kDownloadFailedEvent, Json{{"file", file}, {"message", why}});
  webkit_web_view_evaluate_javascript(w->view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

bool started_by_our_page(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* raw = request ? webkit_uri_request_get_uri(request) : nullptr;
  std::string_view uri = raw ? raw : "";
  if (uri.substr(0, 5) == "blob:") uri.remove_prefix(5);
  return is_own_page(uri);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer shell) {
  if (!started_by_our_page(download)) {
    stderr_line("[Shell] a download that no page of ours started was refused");
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), shell);
}

}  // namespace

void save_downloads(GtkShell::Impl* shell) {
  g_signal_connect(shell->context, "download-started", G_CALLBACK(on_download_started), shell);
}

}  // namespace pell
