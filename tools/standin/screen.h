// The add-on's result screen, drawn in a terminal the way Tally lays it out.
#pragma once

#include <string>
#include <vector>

namespace hisabot::standin {

// What AIB Result shows: the add-on's variables after a command, and the rows /rows gave.
struct ResultScreen {
  std::string command;
  std::string status;
  std::string title;
  std::string message;
  int cols = 1;
  std::string rowCount;
  std::vector<std::string> headings = std::vector<std::string>(10);
  std::vector<std::string> classes = std::vector<std::string>(10);
  std::vector<std::vector<std::string>> rows;  // C1 ... C10 of each ROW
};

inline constexpr int kScreenWidth = 118;

// Width of one column class: S 12, M 18, L 28, K 11, N 17; 0 for F (the rest) and for an unknown letter.
int classWidth(const std::string& cls);

struct Column {
  int index;  // 0-based
  std::string cls;
  int width;  // the border of columns 2 to 10 is drawn inside it
};

// Column 1 always shows; columns 2 to 10 while COLS reaches them; each only when its class is a known
// letter. The F columns share what the others leave of `screenWidth`.
std::vector<Column> visibleColumns(const ResultScreen& s, int screenWidth);

// The screen as text lines: command, title, message wrapped at the screen width,
// the grid with each visible column at its class width (K and N right-aligned,
// columns after the first behind a thin left border drawn inside their width), and the footer.
std::string drawScreen(const ResultScreen& s);

}  // namespace hisabot::standin
