// How a command's answer travels: its JSON text, and for a large array that
// text cut into pieces, each itself a JSON array of consecutive elements, so
// the page can read and parse one piece at a time while other windows' answers
// pass between them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/core/json.h"

namespace pell {

// Pieces of an answer are kept near this size (the JSON text of each).
inline constexpr size_t kAnswerPieceBytes = 512u << 10;

// The wire text of a value: compact, invalid UTF-8 replaced.
std::string encode_json(const Json& value);

// The answer's text as pieces of about `piece_bytes` each. One piece, equal to
// encode_json(value), unless the value is an array whose text is longer than
// `piece_bytes`; then each piece is an array of consecutive elements, together
// in order all of them, and an element longer than `piece_bytes` is a piece
// alone. Never empty.
std::vector<std::string> encode_in_pieces(const Json& value, size_t piece_bytes = kAnswerPieceBytes);

}  // namespace pell
