// Drawing the result screen: column widths by class, wrapping, alignment, footer.
#include "tools/standin/screen.h"

#include <algorithm>
#include <cstring>

#include "base/utf8.h"

namespace hisabot::standin {
namespace {

// Lays out the add-on's result screen as fixed-width text. visibleColumns picks the columns and
// gives each its class width, with F columns sharing what is left. gridLine pads each cell into
// those widths, and drawScreen stacks the header, the wrapped message, the heading and data rows
// and the footer between dashed rules. Widths and padding count code points through decodeRune
// rather than bytes, so multi-byte text lines up; kClasses holds the class letters a column may
// carry.
constexpr const char* kClasses = "SMLKNF";

// Counts code points by stepping through s one decoded rune at a time, each step being the rune's
// byte width.
size_t runeCount(const std::string& s) {
  size_t n = 0;
  for (size_t pos = 0; pos < s.size(); ++n) pos += decodeRune(s, pos).width;
  return n;
}

// The first `width` characters of `s`, padded to `width`: left, right or centred.
enum class Align { left, right, centre };
// Takes whole runes until width of them are taken, so a multi-byte character is never split;
// centring puts the odd space on the right, e.g. pad 5 gives 2 spaces before and 3 after.
std::string fit(const std::string& s, int width, Align align) {
  std::string cut;
  size_t pos = 0;
  for (int n = 0; n < width && pos < s.size(); ++n) {
    size_t w = decodeRune(s, pos).width;
    cut += s.substr(pos, w);
    pos += w;
  }
  size_t pad = static_cast<size_t>(width) - runeCount(cut);
  if (align == Align::right) return std::string(pad, ' ') + cut;
  if (align == Align::centre) return std::string(pad / 2, ' ') + cut + std::string(pad - pad / 2, ' ');
  return cut + std::string(pad, ' ');
}

// Word wrapping as a multi-line Tally field does it; an over-long word is cut.
std::vector<std::string> wrap(const std::string& text, int width) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The <= test makes empty text yield one empty line and a trailing newline yield an empty last
  // line.
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string para = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    std::string line;
    size_t p = 0;
    while (p < para.size()) {
      size_t sp = para.find(' ', p);
      std::string word = para.substr(p, sp == std::string::npos ? std::string::npos : sp - p);
      p = sp == std::string::npos ? para.size() : sp + 1;
      if (!line.empty() && runeCount(line) + 1 + runeCount(word) > static_cast<size_t>(width)) {
        lines.push_back(line);
        line.clear();
      }
      line += (line.empty() ? "" : " ") + word;
      // A word longer than width is cut into width-rune pieces; fit returns exactly width runes
      // with no padding here, so its byte size is how much to drop from line.
      while (runeCount(line) > static_cast<size_t>(width)) {
        lines.push_back(fit(line, width, Align::left));
        line = line.substr(lines.back().size());
      }
    }
    lines.push_back(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

}  // namespace

std::vector<Column> visibleColumns(const ResultScreen& s, int screenWidth) {
  std::vector<Column> cols;
  for (int n = 0; n < 10; ++n) {
    const std::string& cls = s.classes[static_cast<size_t>(n)];
    // Column 1 skips the COLS test; every column also needs a one-character class that std::strchr
    // finds in kClasses.
    if ((n > 0 && s.cols < n + 1) || cls.size() != 1 || !std::strchr(kClasses, cls[0])) continue;
    cols.push_back({n, cls, classWidth(cls)});
  }
  int fixed = 0, flexible = 0;
  for (const auto& c : cols) {
    fixed += c.width;
    flexible += c.cls == "F";
  }
  // F columns split what the fixed classes leave by integer division, at least 2 each: F, S, N on
  // 118 gives F 118 - 29 = 89, while two F columns on 89 would get 44 each.
  int rest = std::max(2, (screenWidth - fixed) / std::max(1, flexible));
  for (auto& c : cols) {
    if (c.cls == "F") c.width = rest;
  }
  return cols;
}

namespace {

std::string gridLine(const std::vector<Column>& cols, const std::vector<std::string>& cells, bool heading) {
  std::string line;
  for (const auto& c : cols) {
    // The thin left border of columns 2 to 10 is drawn inside the column's width.
    int width = c.width;
    if (c.index > 0) {
      line += '|';
      --width;
    }
    const std::string empty;
    const std::string& cell = static_cast<size_t>(c.index) < cells.size() ? cells[static_cast<size_t>(c.index)] : empty;
    // Headings are centred whatever their class.
    Align align = heading ? Align::centre : (c.cls == "K" || c.cls == "N") ? Align::right : Align::left;
    line += fit(cell, width, align);
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line + "\n";
}

}  // namespace

// F returns 0, so it adds nothing to the fixed total that visibleColumns subtracts.
int classWidth(const std::string& cls) {
  if (cls == "S") return 12;
  if (cls == "K") return 11;
  if (cls == "M") return 18;
  if (cls == "L") return 28;
  if (cls == "N") return 17;
  return 0;
}

std::string drawScreen(const ResultScreen& s) {
  const std::string rule(kScreenWidth, '-');
  std::string out = fit("AI Assistant", kScreenWidth, Align::centre) + "\n" + rule + "\n";
  out += "Command : " + s.command + "\n";
  if (!s.title.empty()) out += s.title + "\n";
  if (!s.message.empty()) {
    for (const auto& line : wrap(s.message, kScreenWidth)) out += line + "\n";
  }
  out += rule + "\n";
  auto cols = visibleColumns(s, kScreenWidth);
  out += gridLine(cols, s.headings, true);
  out += rule + "\n";
  for (const auto& row : s.rows) out += gridLine(cols, row, false);
  out += rule + "\n";
  out += "Rows : " + s.rowCount + "     |     Esc = back     |     Alt+E = export     |     Ctrl+P = print\n";
  return out;
}

}  // namespace hisabot::standin
