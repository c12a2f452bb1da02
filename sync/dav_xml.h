// What the synchronisation reads from a WebDAV multistatus answer (PROPFIND of
// a file's length and ETag, or of the folder's locks), parsed with expat in
// one pass: time linear in the answer's length, elements at most kMaxDepth
// deep, no document type (so no entity is declared, expanded or fetched),
// nothing read from the network. Pure; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/result.h"

namespace pell {

// One `activelock` of a lock listing, each text trimmed; empty when left out.
struct DavActiveLock {
  std::string owner;    // the text inside `owner`, child elements' text included
  std::string token;    // the `href` inside `locktoken`
  std::string timeout;  // "Second-120", "Infinite", ...
};

struct DavProperties {
  // The first non-empty `getcontentlength` and `getetag` texts: an empty
  // element is how a server says it withholds a property.
  std::optional<std::string> length;
  std::optional<std::string> etag;
  std::vector<DavActiveLock> locks;  // at most kMaxLocks, in the answer's order
  size_t locks_listed = 0;           // how many the answer named, kept or not
};

inline constexpr size_t kDavXmlMaxDepth = 64;
inline constexpr size_t kDavXmlMaxLocks = 32;

// Elements are matched by local name in the "DAV:" namespace or in none.
// Error: a text for the console ("not well-formed (invalid token) at line 3",
// "nested deeper than 64 elements", "a document type is not accepted").
Result<DavProperties> parse_dav_multistatus(std::string_view xml);

}  // namespace pell
