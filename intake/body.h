// Decoding of the XML bodies the add-on posts, for every endpoint: leaf elements,
// unescaping, the diagnostic, and whether a body was cut inside an element.
#pragma once

#include <string>
#include <string_view>
#include <vector>


namespace hisabot::intake {

// One leaf element of a body: its tag (upper-cased name, or the tag fieldTags
// gives for it) and its unescaped, trimmed content.
struct leaf {
  std::string tag;
  std::string text;
};

// Character references and the five named entities resolved, white space trimmed.
std::string unescape(std::string_view text);

// The leaf elements of a body in document order, as the streaming decoder
// reads them. Never fails: what cannot be decoded yields fewer leaves.
std::vector<leaf> leaves(std::string_view body);

// A one-line description of a body for error messages:
// "received N bytes; tags: A,B,..." (at most 12 distinct tags). A body without
// tags adds "; body starts: ..." unless `excerpt` is leaveOut, for bodies that
// may hold a secret.
enum class Excerpt { keep, leaveOut };
std::string diag(std::string_view body, Excerpt excerpt = Excerpt::keep);

// Whether a body stops inside an element: its last markup is an opening tag,
// or text follows the last tag. Every encoding alike (zero bytes are skipped);
// an empty body does not.
bool endsInsideElement(std::string_view body);

}  // namespace hisabot::intake
