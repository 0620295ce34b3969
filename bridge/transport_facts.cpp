// Describing a request's transport: headers as sent, the body's encoding, elements and line ends.
#include "bridge/transport_facts.h"

namespace hisabot::bridge {
namespace {

struct Encoding {
  std::string name;
  size_t bomBytes = 0;
};

Encoding encodingOf(std::string_view b) {
  if (b.substr(0, 3) == "\xEF\xBB\xBF") return {"UTF-8 with BOM", 3};
  if (b.substr(0, 2) == "\xFF\xFE") return {"UTF-16LE with BOM", 2};
  if (b.substr(0, 2) == "\xFE\xFF") return {"UTF-16BE with BOM", 2};
  if (b.size() >= 2 && b[0] != 0 && b[1] == 0) return {"UTF-16LE without BOM", 0};
  if (b.size() >= 2 && b[0] == 0 && b[1] != 0) return {"UTF-16BE without BOM", 0};
  return {b.empty() ? "no body" : "UTF-8 without BOM", 0};
}

// The ASCII of the text: UTF-16's zero bytes dropped, which is enough to read element names.
std::string asciiOf(std::string_view b, size_t from) {
  std::string out;
  for (size_t i = from; i < b.size(); ++i) {
    if (b[i] != 0) out += b[i];
  }
  return out;
}

// The first elements opened before any text: the root, then each wrapper inside it.
std::string elementPath(const std::string& text) {
  std::string path;
  size_t pos = 0;
  for (int depth = 0; depth < 4; ++depth) {
    size_t open = text.find('<', pos);
    while (open != std::string::npos && open + 1 < text.size() && (text[open + 1] == '?' || text[open + 1] == '!')) {
      pos = text.find('>', open);  // a declaration or comment before the root
      if (pos == std::string::npos) return "none";
      open = text.find('<', ++pos);
    }
    if (open == std::string::npos || text.substr(pos, open - pos).find_first_not_of(" \t\r\n") != std::string::npos) break;
    size_t end = text.find_first_of(" \t\r\n/>", open + 1);
    if (end == std::string::npos || text[open + 1] == '/') break;
    path += (path.empty() ? "" : " > ") + text.substr(open + 1, end - open - 1);
    pos = text.find('>', end);
    if (pos == std::string::npos || text[pos - 1] == '/') break;
    ++pos;
  }
  return path.empty() ? "none" : path;
}

std::string lineEnds(const std::string& text) {
  size_t lf = text.find('\n');
  if (lf == std::string::npos) return text.find('\r') == std::string::npos ? "no line breaks" : "CR";
  return lf > 0 && text[lf - 1] == '\r' ? "CRLF" : "LF";
}

}  // namespace

std::string transportFacts(const WireRequest& r) {
  Encoding enc = encodingOf(r.head);
  std::string text = asciiOf(r.head, enc.bomBytes);
  std::string length = r.chunked ? "chunked" : r.contentLength.empty() ? "no length" : "Content-Length " + std::string(r.contentLength);
  return "  transport " + std::string(r.path) + ": " + std::string(r.method) + ", Content-Type " +
         (r.contentType.empty() ? std::string("none") : std::string(r.contentType)) + ", " + length + ", " + enc.name +
         ", elements " + elementPath(text) + ", line ends " + lineEnds(text);
}

bool FirstRequests::first(const std::string& path) {
  MutexLock lock(mutex_);
  return seen_.insert(path).second;
}

}  // namespace hisabot::bridge
