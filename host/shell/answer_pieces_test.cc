// An answer cut into pieces: each piece is a JSON array, the pieces together
// hold the elements in order, no piece of several elements is over the size,
// and anything that fits (or is no array) travels as one text, as before.
#include "answer_pieces.h"

#include <gtest/gtest.h>

namespace pell {
namespace {

struct Case {
  const char* name;
  Json value;
  size_t piece_bytes;
  std::vector<std::string> pieces;
};

// Builds `count` objects with ids 0 to count-1 and the same title, so large arrays of alike
// elements are easy to make.
Json rows(int count, const std::string& text) {
  Json out = Json::array();
  for (int i = 0; i < count; ++i) out.push_back(Json{{"id", i}, {"title", text}});
  return out;
}

// In "one byte over", "[1,2" has 4 bytes, and ",3]" would bring it to 7, which is more than 6. So
// "[1,2]" closes and 3 starts a new piece. An oversized element still goes into an empty piece,
// hence "[[1,2,3,4,5]]". Each two-character string in the unicode row is 6 UTF-8 bytes, so ["待办"]
// alone takes 10 of the 12.
TEST(EncodeInPieces, CutsOnlyLargeArraysBetweenElements) {
  const Case cases[] = {
      {"empty array", Json::array(), 4, {"[]"}},
      {"one element", Json::array({"abcdefgh"}), 4, {R"(["abcdefgh"])"}},
      {"an array that fits", Json::array({1, 2, 3}), 7, {"[1,2,3]"}},
      {"one byte over", Json::array({1, 2, 3}), 6, {"[1,2]", "[3]"}},
      {"small elements", Json::array({1, 2, 3, 4, 5}), 5, {"[1,2]", "[3,4]", "[5]"}},
      {"mixed sizes", Json::array({1, "long text", 2, 3}), 8, {"[1]", R"(["long text"])", "[2,3]"}},
      {"an element over the size goes alone", Json::array({1, Json::array({1, 2, 3, 4, 5}), 2}), 6,
       {"[1]", "[[1,2,3,4,5]]", "[2]"}},
      {"unicode counts its bytes", Json::array({"待办", "日程", "x"}), 12, {R"(["待办"])", R"(["日程"])", R"(["x"])"}},
      {"nested arrays are elements", Json::array({Json::array({1, 2}), Json::array({3, 4})}), 8, {"[[1,2]]", "[[3,4]]"}},
      {"an object is never cut", Json{{"a", "0123456789"}, {"b", "0123456789"}}, 4,
       {R"({"a":"0123456789","b":"0123456789"})"}},
      {"a string is never cut", Json("0123456789"), 4, {R"("0123456789")"}},
      {"null", Json(nullptr), 1, {"null"}},
      {"a number", Json(12345678), 2, {"12345678"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode_in_pieces(c.value, c.piece_bytes), c.pieces) << c.name;
  }
}

// With 2000 rows at 4096 bytes there must be more than ten pieces. Each must be within the size
// and non-empty, and their elements joined must equal the input, escapes and multibyte text
// included.
TEST(EncodeInPieces, PiecesTogetherAreTheAnswer) {
  const Json value = rows(2000, "日程 «näive» \u00e9 \U0001F600 \"quoted\"\n");
  const auto pieces = encode_in_pieces(value, 4096);
  ASSERT_GT(pieces.size(), 10u);
  Json joined = Json::array();
  for (const std::string& piece : pieces) {
    EXPECT_LE(piece.size(), 4096u);
    Json part = Json::parse(piece);
    ASSERT_TRUE(part.is_array());
    EXPECT_FALSE(part.empty());
    for (Json& element : part) joined.push_back(std::move(element));
  }
  EXPECT_EQ(joined, value);
}

// 100 short rows stay far under the default 512 KiB, so the single piece must be encode_json
// itself. That in turn matches dump()'s default compact form.
TEST(EncodeInPieces, OnePieceIsTheWholeText) {
  const Json value = rows(100, "待办");
  EXPECT_EQ(encode_in_pieces(value), std::vector<std::string>{encode_json(value)});
  EXPECT_EQ(encode_json(value), value.dump());
}

TEST(EncodeJson, ReplacesInvalidUtf8) {
  EXPECT_EQ(encode_json(Json::array({std::string("a\xff") + "b"})), "[\"a\xEF\xBF\xBD" "b\"]");
  EXPECT_EQ(encode_in_pieces(Json::array({std::string("\xff"), "x"}), 6),
            (std::vector<std::string>{"[\"\xEF\xBF\xBD\"]", "[\"x\"]"}));
}

}  // namespace
}  // namespace pell
