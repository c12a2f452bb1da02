#include "sync/dav_xml.h"

#include <expat.h>

#include <cstring>

namespace pell {

namespace {

// Separates a namespace from a local name in the names expat hands over.
constexpr char kNamespaceSeparator = '\x01';
// A property's text worth keeping: an ETag, a token or an owner is far shorter.
constexpr size_t kMaxText = 4096;

std::string trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The local name of a "DAV:" element or of one without a namespace; empty for any other.
std::string_view dav_name(const XML_Char* name) {
  std::string_view full(name);
  size_t separator = full.find(kNamespaceSeparator);
  if (separator == std::string_view::npos) return full;
  if (full.substr(0, separator) != "DAV:") return {};
  return full.substr(separator + 1);
}

struct Scan {
  XML_Parser parser;
  DavProperties found;
  std::string failure;
  std::vector<std::string> open;  // the DAV names of the open elements; empty for others
  // The element whose text is being gathered (its depth in `open`), and the text.
  size_t gathering_at = 0;
  std::string gathering;  // its name; empty when none
  std::string text;
  DavActiveLock lock;  // the activelock being read
  bool in_lock = false;

  void stop(std::string why) {
    if (failure.empty()) failure = std::move(why);
    XML_StopParser(parser, XML_FALSE);
  }
  bool inside(std::string_view name) const {
    for (const std::string& n : open) {
      if (n == name) return true;
    }
    return false;
  }

  void start(const XML_Char* raw) {
    if (open.size() >= kDavXmlMaxDepth) return stop("nested deeper than " + std::to_string(kDavXmlMaxDepth) + " elements");
    std::string name(dav_name(raw));  // expat's text lasts only for the call
    open.push_back(name);
    if (name == "activelock") {
      in_lock = true;
      lock = {};
    }
    if (!gathering.empty()) return;  // an owner's children add to its text
    bool wanted = name == "getcontentlength" || name == "getetag" ||
                  (in_lock && (name == "owner" || name == "timeout" || (name == "href" && inside("locktoken"))));
    if (wanted) {
      gathering = name;
      gathering_at = open.size();
      text.clear();
    }
  }

  void end() {
    if (open.empty()) return;
    const std::string& name = open.back();
    if (!gathering.empty() && gathering_at == open.size()) {
      std::string value = trimmed(text);
      if (gathering == "getcontentlength") {
        if (!found.length && !value.empty()) found.length = value;
      } else if (gathering == "getetag") {
        if (!found.etag && !value.empty()) found.etag = value;
      } else if (gathering == "owner") {
        lock.owner = value;
      } else if (gathering == "timeout") {
        lock.timeout = value;
      } else if (gathering == "href") {
        lock.token = value;
      }
      gathering.clear();
    }
    if (name == "activelock" && in_lock) {
      in_lock = false;
      ++found.locks_listed;
      if (found.locks.size() < kDavXmlMaxLocks) found.locks.push_back(std::move(lock));
    }
    open.pop_back();
  }

  void characters(const XML_Char* data, int size) {
    if (gathering.empty()) return;
    size_t room = kMaxText > text.size() ? kMaxText - text.size() : 0;
    text.append(data, std::min(room, static_cast<size_t>(size)));
  }
};

}  // namespace

Result<DavProperties> parse_dav_multistatus(std::string_view xml) {
  XML_Parser parser = XML_ParserCreateNS(nullptr, kNamespaceSeparator);
  if (!parser) return make_error("the XML parser could not be created");
  Scan scan{parser, {}, {}, {}, 0, {}, {}, {}, false};
  XML_SetUserData(parser, &scan);
  XML_SetElementHandler(
      parser, [](void* user, const XML_Char* name, const XML_Char**) { static_cast<Scan*>(user)->start(name); },
      [](void* user, const XML_Char*) { static_cast<Scan*>(user)->end(); });
  XML_SetCharacterDataHandler(parser, [](void* user, const XML_Char* data, int size) {
    static_cast<Scan*>(user)->characters(data, size);
  });
  // A multistatus never has a document type: refusing one refuses every
  // entity declaration with it, so nothing can be expanded or fetched.
  XML_SetStartDoctypeDeclHandler(parser, [](void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<Scan*>(user)->stop("a document type is not accepted");
  });
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);

  bool parsed = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK;
  std::string failure = scan.failure;
  if (!parsed && failure.empty()) {
    failure = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
              std::to_string(XML_GetCurrentLineNumber(parser));
  }
  DavProperties found = std::move(scan.found);
  XML_ParserFree(parser);
  if (!failure.empty()) return make_error(failure);
  return found;
}

}  // namespace pell
