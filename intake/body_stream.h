// Bodies decoded while they arrive: chunk by chunk, without holding the body.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "intake/body_parts.h"
#include "intake/rows.h"

namespace hisabot::intake {

// What a LeafReader hands on as it reads.
class LeafSink {
 public:
  // One leaf: its name as written, the name's entry (nullptr for a name of
  // no dataset and no field tag) and its raw content, still escaped.
  virtual void take(std::string_view name, const TagInfo* info, std::string_view raw) = 0;
  // The next piece of the text as decoded (encoding and percent escapes
  // undone, nothing dropped yet).
  virtual void decoded(std::string_view) {}

 protected:
  ~LeafSink() = default;
};

// Reads the leaves of a body fed in any cut into chunks. The encoding is taken
// from the first bytes: a byte-order mark, else the zero bytes of UTF-16, else
// UTF-8; the text is percent-decoded when "%3C" comes before any "<". The sink
// is passed with every call, so that the reader and its owner can be moved.
class LeafReader {
 public:
  void feed(std::string_view chunk, LeafSink& sink);
  // Ends the body; the reader is spent.
  void finish(LeafSink& sink);

  // Bytes fed so far.
  size_t size() const { return bytes_; }
  // endsInsideElement of the body fed so far.
  bool endsInsideElement() const;
  // Whether every element the text opened was closed again (its root too), and
  // no tag, comment or CDATA section was left open. Read after finish().
  bool closesEveryElement() const { return depth_.closed(); }

 private:
  enum class Form { undecided, utf8, utf16le, utf16be };
  enum class Percent { undecided, no, yes };
  // Finds the first position at or after `pos` holding `c` in the growing
  // text, searching no byte twice while the answer stands.
  struct Finder {
    char c;
    size_t from = 0, at = 0, searchedTo = 0;
    bool valid = false;
    size_t find(std::string_view text, size_t pos);
    void shift(size_t dropped);
  };

  // Elements still open in the decoded text: a body cut between two rows ends
  // with whole leaves, and only its unclosed root tells.
  class ElementDepth {
   public:
    void feed(std::string_view text);
    // Reads a leaf "<name ...>text</name>" whose opening tag ends in
    // `beforeOpenGt` and ">", as feed would; false, reading nothing, when
    // the text before it left a tag open.
    bool passLeaf(char beforeOpenGt);
    bool outsideTags() const { return state_ == State::text; }
    bool closed() const { return state_ == State::text && open_ == 0 && !strayClose_; }

   private:
    enum class State { text, afterLt, openTag, closeTag, markup };
    static State entered(char c);
    static void leave(State state, char beforeGt, size_t& open, bool& strayClose);

    State state_ = State::text;
    char last_ = 0;  // the last byte fed, for a "/>" cut between two pieces
    size_t open_ = 0;
    bool strayClose_ = false;
  };

  // Bytes of a character cut by a chunk's end wait for the next chunk.
  struct Mender {
    std::string carry, joined, out;
  };

  void decide(bool final);
  void decode(std::string_view bytes, bool final);
  std::string_view fromUtf16(std::string_view bytes, bool final);
  void percentStage(std::string_view text, bool final);
  void unpercent(std::string_view text, bool final);
  void clean(std::string_view text, bool final);
  void unwrapCdata(std::string_view text, bool final);
  void emit(std::string_view piece);
  size_t scan(std::string_view t, bool final);
  const TagInfo* entryOf(std::string_view name);
  void countElements(std::string_view t, size_t from, size_t p, size_t gt, size_t to);
  void keepTail(std::string_view chunk);

  Form form_ = Form::undecided;
  Percent percent_ = Percent::undecided;
  size_t bytes_ = 0;
  std::string head_;         // the first bytes, until the encoding is known
  Mender raw_;               // UTF-8 as received: invalid bytes dropped
  Mender unpercented_;       // UTF-8 from percent escapes: invalid bytes replaced
  std::string utf16Carry_;   // a cut unit, or a high surrogate waiting for its pair
  std::string utf16Out_;     // text from UTF-16: its first utf16Held_ bytes wait for more
  size_t utf16Held_ = 0;
  std::string pctHold_;      // text before the percent rule is decided, or a cut escape
  std::string pctOut_;
  std::string filtered_;     // text without its dropped controls
  std::string escaped_;      // a CDATA section made text
  std::string cdata_;        // an open CDATA section, or a cut "<![CDATA["
  size_t cdataChecked_ = 0;  // no "]]>" starts in cdata_ before this
  std::string text_;         // decoded text from the first place a leaf may still start
  size_t pos_ = 0;
  Finder gt_{'>'}, lt_{'<'};
  std::string tail_, blanks_;  // the body's last bytes before trailing blanks, and those blanks
  ElementDepth depth_;
  size_t depthAt_ = 0;  // how much of the text the scan reads depth_ has read
  LeafSink* sink_ = nullptr;  // the sink of the call under way
  // The name last seen after a leaf of some dataset's column, with its entry.
  struct Guess {
    std::array<char, 32> name{};
    size_t length = SIZE_MAX;
    const TagInfo* info = nullptr;
  };
  static constexpr size_t kGuesses = 64;
  std::array<Guess, kGuesses> guesses_{};
  size_t guessAfter_ = 0;
};

// The rows of a data body fed in any cut into chunks.
class BodyDecoder final : LeafSink {
 public:
  // With the body's announced size, each dataset's values get their room at
  // once (a UTF-8 body is never shorter than its values); untouched room costs
  // no memory.
  explicit BodyDecoder(size_t announcedBytes = 0) : announced_(announcedBytes) {}

  void feed(std::string_view chunk) { reader_.feed(chunk, *this); }
  // Ends the body and hands over its rows; the decoder is spent.
  datasetRows finish();

  size_t size() const { return reader_.size(); }
  bool endsInsideElement() const { return reader_.endsInsideElement(); }
  bool closesEveryElement() const { return reader_.closesEveryElement(); }

 private:
  void take(std::string_view name, const TagInfo* info, std::string_view raw) override;

  LeafReader reader_;
  RowSplitter rows_;
  size_t announced_;
  std::array<bool, datasets.size()> reserved_{};
};

}  // namespace hisabot::intake
