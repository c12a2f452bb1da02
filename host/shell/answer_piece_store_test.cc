// The kept pieces of large answers: each given once and only to its own page,
// and nothing left behind by a page that went or stopped reading.
#include "answer_piece_store.h"

#include <gtest/gtest.h>

namespace pell {
namespace {

using namespace std::chrono_literals;
using Clock = AnswerPieceStore::Clock;

const Clock::time_point t0 = Clock::time_point() + 1000s;
constexpr AnswerPieceStore::PageId kPage = 7;
constexpr AnswerPieceStore::PageId kOtherPage = 8;

TEST(AnswerPieceStore, GivesEachPieceOnceToItsPageAndFreesIt) {
  AnswerPieceStore store(60s);
  // 3 + 5 bytes are kept: 8.
  auto id = store.keep(kPage, {"[2]", "[3,4]"}, t0);
  EXPECT_EQ(store.bytes(), 8u);
  // Pieces may be taken out of order.
  auto second = store.take(kPage, id, 2, t0);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(*second, "[3,4]");
  // After piece 2 goes, 8 − 5 = 3 bytes are left.
  EXPECT_EQ(store.bytes(), 3u);
  EXPECT_FALSE(store.take(kPage, id, 2, t0).ok()) << "given already";
  auto first = store.take(kPage, id, 1, t0);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(*first, "[2]");
  EXPECT_TRUE(store.empty());
  EXPECT_EQ(store.bytes(), 0u);
  EXPECT_FALSE(store.take(kPage, id, 1, t0).ok()) << "the answer is read out";
}

TEST(AnswerPieceStore, RefusesWhatIsNotTheCallersAlike) {
  AnswerPieceStore store(60s);
  auto id = store.keep(kPage, {"[2]", "[3]"}, t0);
  struct Case {
    const char* name;
    AnswerPieceStore::PageId page;
    std::uint64_t id;
    std::size_t index;
  };
  const Case refused[] = {
      {"another page", kOtherPage, id, 1},
      {"an unknown id", kPage, id + 1, 1},
      {"piece 0 (the response itself)", kPage, id, 0},
      {"a piece past the last", kPage, id, 3},
  };
  for (const Case& c : refused) {
    auto taken = store.take(c.page, c.id, c.index, t0);
    ASSERT_FALSE(taken.ok()) << c.name;
    EXPECT_EQ(taken.error(),
              "no piece " + std::to_string(c.index) + " of answer " + std::to_string(c.id) + " for this page")
        << c.name;
  }
  // Both 3-byte pieces stay: 6 bytes.
  EXPECT_EQ(store.bytes(), 6u) << "a refused request takes nothing";
  EXPECT_TRUE(store.take(kPage, id, 1, t0).ok());
}

// Answer a is fully read and erased, yet the next answer still gets a new id.
TEST(AnswerPieceStore, IdsAreNeverReused) {
  AnswerPieceStore store(60s);
  auto a = store.keep(kPage, {"[1]"}, t0);
  ASSERT_TRUE(store.take(kPage, a, 1, t0).ok());
  auto b = store.keep(kPage, {"[1]"}, t0);
  EXPECT_NE(a, b);
  EXPECT_FALSE(store.take(kPage, a, 1, t0).ok());
}

TEST(AnswerPieceStore, DropsAllOfAPageThatWent) {
  AnswerPieceStore store(60s);
  auto a = store.keep(kPage, {"[1]", "[2]"}, t0);
  auto b = store.keep(kPage, {"[3]"}, t0);
  auto c = store.keep(kOtherPage, {"[4]"}, t0);
  store.drop_page(kPage);
  EXPECT_FALSE(store.take(kPage, a, 1, t0).ok());
  EXPECT_FALSE(store.take(kPage, b, 1, t0).ok());
  EXPECT_EQ(store.bytes(), 3u);
  EXPECT_TRUE(store.take(kOtherPage, c, 1, t0).ok());
  EXPECT_TRUE(store.empty());
}

// At t0+60s the unread answer is exactly 60s old, not over the limit, so it goes only at 61s. The
// other was last read at t0+50s, so it lasts until t0+111s. The 12 bytes drop to 9 after the take,
// then to 3 when the unread answer goes.
TEST(AnswerPieceStore, DropsWhatWasNotReadForLongerThanTheLimit) {
  AnswerPieceStore store(60s);
  auto unread = store.keep(kPage, {"[1]", "[2]"}, t0);
  auto reading = store.keep(kPage, {"[3]", "[4]"}, t0);
  ASSERT_TRUE(store.take(kPage, reading, 1, t0 + 50s).ok());
  store.drop_unread(t0 + 60s);
  EXPECT_EQ(store.bytes(), 9u) << "nothing is over the limit yet";
  store.drop_unread(t0 + 61s);
  EXPECT_FALSE(store.take(kPage, unread, 1, t0 + 61s).ok());
  EXPECT_EQ(store.bytes(), 3u);
  store.drop_unread(t0 + 111s);
  EXPECT_TRUE(store.empty());
  EXPECT_EQ(store.bytes(), 0u);
}

// An answer of one piece goes out whole in the response, so keep gets no rest and stores nothing.
TEST(AnswerPieceStore, KeepsNothingForAnAnswerOfOnePiece) {
  AnswerPieceStore store(60s);
  store.keep(kPage, {}, t0);
  EXPECT_TRUE(store.empty());
}

}  // namespace
}  // namespace pell
