// Answers to requests of our scheme, shared by the asset, command and answer
// piece routes. Main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <utility>
#include <vector>

namespace pell {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Answers `request` with `body` (kept until WebKit has read it) and never cached.
void finish(WebKitURISchemeRequest* request, guint status, const std::string& content_type, std::string body,
            const HeaderList& extra_headers = {});
// Answers with `message` as a JSON string, the page's error text.
void finish_error(WebKitURISchemeRequest* request, const std::string& message, guint status = 400);

}  // namespace pell
