// Fuzz target: any body decodes to leaves and rows without a crash; the
// streaming decoder gets the same rows and the same verdict on unclosed
// elements wherever the chunks are cut, and the whole-body oracle's rows and
// leaves when the body has none of the bytes that make the oracle weigh other
// encodings; the oracle's lean row path agrees with splitting its leaf list;
// and a closing tag after any body ends it outside an element while an
// opening tag does not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "intake/body.h"
#include "intake/body_stream.h"
#include "testing/body_oracle.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void checkSame(const hisabot::intake::datasetRows& a, const hisabot::intake::datasetRows& b) {
  check(a.size() == b.size());
  for (const auto& [name, rows] : a) {
    const hisabot::intake::Rows& other = b.at(name);
    check(rows.size() == other.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      for (std::string_view tag : rows.dataset().tags) {
        check(rows[i][tag] == other[i][tag] && rows[i].has(tag) == other[i].has(tag));
      }
    }
  }
}

// Chunk sizes drawn from the body's own bytes, so a run repeats.
hisabot::intake::datasetRows streamedInPieces(std::string_view body, bool& inside, bool& closed) {
  hisabot::intake::BodyDecoder decoder;
  uint32_t state = 2166136261u;
  for (char c : body) state = (state ^ static_cast<unsigned char>(c)) * 16777619u;
  for (size_t at = 0; at < body.size();) {
    state = state * 1103515245u + 12345u;
    size_t len = (state >> 16) % 7 == 0 ? (state >> 8) % 300 : (state >> 16) % 5;
    decoder.feed(body.substr(at, len));
    at += len;
  }
  inside = decoder.endsInsideElement();
  hisabot::intake::datasetRows rows = decoder.finish();
  closed = decoder.closesEveryElement();
  return rows;
}

void checkSameLeaves(const std::vector<hisabot::intake::leaf>& a, const std::vector<hisabot::intake::leaf>& b) {
  check(a.size() == b.size());
  for (size_t i = 0; i < a.size(); ++i) check(a[i].tag == b[i].tag && a[i].text == b[i].text);
}

bool plainForEveryDecoder(std::string_view body) {
  return body.find('\0') == std::string_view::npos && body.find('%') == std::string_view::npos &&
         body.substr(0, 2) != "\xFF\xFE" && body.substr(0, 2) != "\xFE\xFF";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::vector<hisabot::intake::leaf> oracleLeaves = hisabot::oracle::leaves(body);
  hisabot::intake::datasetRows lean = hisabot::oracle::bodyRows(body);
  checkSame(lean, hisabot::oracle::splitRows(oracleLeaves));

  hisabot::intake::BodyDecoder whole;
  whole.feed(body);
  const bool wholeInside = whole.endsInsideElement();
  hisabot::intake::datasetRows streamed = whole.finish();
  bool inside = false, closed = false;
  checkSame(streamed, streamedInPieces(body, inside, closed));
  check(inside == wholeInside && inside == hisabot::intake::endsInsideElement(body));
  check(closed == whole.closesEveryElement());
  const std::vector<hisabot::intake::leaf> streamedLeaves = hisabot::intake::leaves(body);
  if (plainForEveryDecoder(body)) {
    checkSame(streamed, lean);
    checkSameLeaves(streamedLeaves, oracleLeaves);
  }

  hisabot::intake::diag(body);
  std::string text(body);
  check(!hisabot::intake::endsInsideElement(text + "</X>") && hisabot::intake::endsInsideElement(text + "<X>"));
  return 0;
}
