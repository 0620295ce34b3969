// Request bodies as TallyPrime writes a report's XML export, and the reply records it reads back.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>


namespace hisabot::standin {

// How Tally lays out one export. The default is Tally's plain XML: CRLF line
// ends, tab indentation, UTF-8 without a mark or declaration.
struct BodyStyle {
  bool indent = true;
  bool utf16 = false;  // UTF-16LE
  bool bom = false;
  bool declaration = false;
};

// A report's XML export as Tally lays it out: elements opened and closed in
// order, values escaped, and reserved names (a primary group's parent) with Tally's U+0004 mark.
class XmlOut {
 public:
  explicit XmlOut(const BodyStyle& style) : style_(style) {}
  void open(std::string_view name);
  void close(std::string_view name);
  void leaf(std::string_view name, std::string_view value);
  // The whole body in the style's encoding, with its mark and declaration.
  std::string finish();

 private:
  void newline();
  const BodyStyle& style_;
  std::string out_;
  int depth_ = 0;
};

// The elements named `record` under the reply's ENVELOPE, each as its child
// elements' names (upper case) and unescaped texts, as Tally's XML Object Path reads them.
using Record = std::map<std::string, std::string>;
std::vector<Record> replyRecords(std::string_view reply, std::string_view record);

}  // namespace hisabot::standin
