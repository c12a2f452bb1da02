// The pieces of large answers that their pages have yet to read (the first
// piece of each went out as the call's response). A piece is given once, to
// the page that made the call, and freed then; whatever a page leaves unread
// is freed when the page goes or after a while unread. Main thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/core/result.h"

namespace pell {

class AnswerPieceStore {
 public:
  using Clock = std::chrono::steady_clock;
  // Ids of the pages of our windows: each page a window commits gets a new one.
  using PageId = std::uint64_t;

  explicit AnswerPieceStore(Clock::duration unread_limit) : unread_limit_(unread_limit) {}

  // Keeps pieces 1 .. rest.size() of an answer to `page` (JSON texts, none
  // empty); its id for the page to ask them by.
  std::uint64_t keep(PageId page, std::vector<std::string> rest, Clock::time_point now);
  // Piece `index` of answer `id`, taken out of the store. The same error for
  // an unknown id, a piece given already and another page's answer, so a page
  // learns nothing of answers that are not its own.
  Result<std::string> take(PageId page, std::uint64_t id, std::size_t index, Clock::time_point now);
  // Frees everything of a page that is gone.
  void drop_page(PageId page);
  // Frees the answers whose pieces were not read for longer than the limit.
  void drop_unread(Clock::time_point now);

  bool empty() const { return answers_.empty(); }
  std::size_t bytes() const { return bytes_; }  // of the pieces kept

 private:
  struct Kept {
    PageId page;
    std::vector<std::string> pieces;  // pieces[i] is piece i + 1; given ones are empty
    std::size_t left;  // pieces not given yet
    Clock::time_point last_read;
  };
  void erase(std::map<std::uint64_t, Kept>::iterator it);

  Clock::duration unread_limit_;
  std::map<std::uint64_t, Kept> answers_;
  std::uint64_t next_id_ = 1;
  std::size_t bytes_ = 0;
};

}  // namespace pell
