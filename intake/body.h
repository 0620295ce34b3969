// Decoding of the XML bodies the add-on posts: encodings, leaf elements and rows per dataset.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "intake/rows.h"

namespace hisabot::intake {

// One leaf element of a body: its tag (upper-cased name, or the tag fieldTags
// gives for it) and its unescaped, trimmed content.
struct leaf {
  std::string tag;
  std::string text;
};

// The body as text, decoded by its byte-order mark (UTF-8 without one);
// invalid UTF-8 is dropped.
std::string decodeBody(std::string_view body);

// The best of three decodings (as marked, UTF-16LE, UTF-16BE): the one with
// the most leaf elements, the earlier on a tie; percent-encoded bodies decoded.
std::string bodyText(std::string_view body);

// Character references and the five named entities resolved, white space trimmed.
std::string unescape(std::string_view text);

// The leaf elements of a body in document order. Never fails: what cannot be
// decoded yields fewer leaves.
std::vector<leaf> leaves(std::string_view body);

// A one-line description of a body for error messages:
// "received N bytes; tags: A,B,..." (at most 12 distinct tags). A body without
// tags adds "; body starts: ..." unless `excerpt` is leaveOut, for bodies that
// may hold a secret.
enum class Excerpt { keep, leaveOut };
std::string diag(std::string_view body, Excerpt excerpt = Excerpt::keep);

// Cuts leaves into rows per dataset: a dataset's first tag starts a row, a
// repeated tag overwrites, tags of no dataset are skipped.
datasetRows splitRows(const std::vector<leaf>& ls);

// Whether a body stops inside an element: its last markup is an opening tag,
// or text follows the last tag. Every encoding alike (zero bytes are skipped);
// an empty body does not.
bool endsInsideElement(std::string_view body);

// splitRows(leaves(body)) without the intermediate list of leaves; the form
// to use for data bodies, which can be hundreds of megabytes.
datasetRows bodyRows(std::string_view body);

}  // namespace hisabot::intake
