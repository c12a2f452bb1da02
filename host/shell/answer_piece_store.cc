/*
 * Holds the unread pieces of large answers in a map keyed by answer id. keep records the pieces
 * and adds their size to bytes_, take hands one piece out and empties its slot, and the drop
 * functions erase whole answers, subtracting whatever is still held.
 */
#include "answer_piece_store.h"

#include <iterator>
#include <utility>

namespace pell {

std::uint64_t AnswerPieceStore::keep(PageId page, std::vector<std::string> rest, Clock::time_point now) {
  // The id is used up even when nothing is kept, so ids never repeat.
  std::uint64_t id = next_id_++;
  if (rest.empty()) return id;
  for (const std::string& piece : rest) bytes_ += piece.size();
  std::size_t count = rest.size();
  answers_.emplace(id, Kept{page, std::move(rest), count, now});
  return id;
}

Result<std::string> AnswerPieceStore::take(PageId page, std::uint64_t id, std::size_t index, Clock::time_point now) {
  auto it = answers_.find(id);
  Kept* kept = it == answers_.end() ? nullptr : &it->second;
  // A piece is a JSON array, never empty; an empty one was given already.
  if (kept == nullptr || kept->page != page || index < 1 || index > kept->pieces.size() ||
      kept->pieces[index - 1].empty()) {
    return make_error("no piece " + std::to_string(index) + " of answer " + std::to_string(id) + " for this page");
  }
  // Emptying the slot marks the piece as given, which the empty check above relies on because real
  // pieces are never empty.
  std::string piece = std::exchange(kept->pieces[index - 1], std::string());
  kept->last_read = now;
  bytes_ -= piece.size();
  if (--kept->left == 0) answers_.erase(it);
  return piece;
}

void AnswerPieceStore::drop_page(PageId page) {
  // The next iterator is taken before erase invalidates the current one.
  for (auto it = answers_.begin(); it != answers_.end();) {
    auto next = std::next(it);
    if (it->second.page == page) erase(it);
    it = next;
  }
}

void AnswerPieceStore::drop_unread(Clock::time_point now) {
  for (auto it = answers_.begin(); it != answers_.end();) {
    auto next = std::next(it);
    // Only ages strictly over the limit are dropped; an age exactly equal to it is kept.
    if (now - it->second.last_read > unread_limit_) erase(it);
    it = next;
  }
}

void AnswerPieceStore::erase(std::map<std::uint64_t, Kept>::iterator it) {
  for (const std::string& piece : it->second.pieces) bytes_ -= piece.size();
  answers_.erase(it);
}

}  // namespace pell
