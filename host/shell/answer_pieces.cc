/*
 * Produces compact JSON wire text and cuts large arrays into pieces. Elements are appended to an
 * open "[" piece, which is closed and pushed when it already holds an element and the next one
 * would take it past piece_bytes.
 */
#include "answer_pieces.h"

namespace pell {

std::string encode_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::vector<std::string> encode_in_pieces(const Json& value, size_t piece_bytes) {
  // With fewer than two elements there is nothing to cut between.
  if (!value.is_array() || value.size() < 2) return {encode_json(value)};
  std::vector<std::string> pieces;
  std::string piece = "[";
  for (const Json& element : value) {
    std::string text = encode_json(element);
    // The piece so far, a comma, the element and the closing bracket.
    if (piece.size() > 1 && piece.size() + 1 + text.size() + 1 > piece_bytes) {
      piece += ']';
      pieces.push_back(std::move(piece));
      piece.assign(1, '[');
    }
    if (piece.size() > 1) piece += ',';
    piece += text;
  }
  piece += ']';
  pieces.push_back(std::move(piece));
  return pieces;
}

}  // namespace pell
