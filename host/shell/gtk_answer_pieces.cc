// The pieces of large answers after the first: kept here until their page asks
// for them one by one (POST /__ipc_piece__/<id>/<index>), so that no answer of
// tens of megabytes fills the way to the shared web process at once.
#include <charconv>
#include <chrono>

#include "gtk_scheme_response.h"
#include "gtk_shell_impl.h"

namespace pell {

namespace {

// The response header of a cut answer: "<id> <count of pieces>".
constexpr const char* kPiecesHeader = "Pell-Answer-Pieces";
constexpr guint kSweepSeconds = 10;

bool parse_number(std::string_view text, std::uint64_t& out) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

gboolean sweep(gpointer data) {
  auto* shell = static_cast<GtkShell::Impl*>(data);
  shell->answer_pieces.drop_unread(AnswerPieceStore::Clock::now());
  if (!shell->answer_pieces.empty()) return G_SOURCE_CONTINUE;
  shell->answer_pieces_sweep = 0;
  return G_SOURCE_REMOVE;
}

}  // namespace

HeaderList GtkShell::Impl::keep_answer_pieces(AnswerPieceStore::PageId page, std::vector<std::string> rest) {
  std::size_t count = rest.size() + 1;
  std::uint64_t id = answer_pieces.keep(page, std::move(rest), AnswerPieceStore::Clock::now());
  if (answer_pieces_sweep == 0 && !answer_pieces.empty()) {
    answer_pieces_sweep = g_timeout_add_seconds(kSweepSeconds, sweep, this);
  }
  return {{kPiecesHeader, std::to_string(id) + " " + std::to_string(count)}};
}

void GtkShell::Impl::serve_answer_piece(WebKitURISchemeRequest* request, AnswerPieceStore::PageId page,
                                        std::string_view which) {
  std::uint64_t id = 0, index = 0;
  auto slash = which.find('/');
  if (slash == std::string_view::npos || !parse_number(which.substr(0, slash), id) ||
      !parse_number(which.substr(slash + 1), index)) {
    return finish_error(request, "an answer piece is asked for as " + std::string(kAnswerPiecePrefix) + "<id>/<index>");
  }
  auto piece = answer_pieces.take(page, id, index, AnswerPieceStore::Clock::now());
  if (!piece) return finish_error(request, piece.error(), 404);
  finish(request, 200, "application/json", std::move(piece).value());
}

void GtkShell::Impl::stop_answer_piece_sweep() {
  if (answer_pieces_sweep != 0) g_source_remove(answer_pieces_sweep);
  answer_pieces_sweep = 0;
}

}  // namespace pell
