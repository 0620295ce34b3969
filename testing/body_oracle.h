// The whole-body decoder: the test oracle that the streaming decoder is compared against.
// It weighs three decodings of a body (as marked, UTF-16LE, UTF-16BE) and reads the leaves
// of the one with the most, where the streaming decoder decides from the first bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "intake/body.h"
#include "intake/rows.h"

namespace hisabot::oracle {

// The body as text, decoded by its byte-order mark (UTF-8 without one);
// invalid UTF-8 is dropped.
std::string decodeBody(std::string_view body);

// The best of three decodings (as marked, UTF-16LE, UTF-16BE): the one with
// the most leaf elements, the earlier on a tie; percent-encoded bodies decoded.
std::string bodyText(std::string_view body);

// The leaf elements of the best decoding in document order.
std::vector<intake::leaf> leaves(std::string_view body);

// Cuts leaves into rows per dataset: a dataset's first tag starts a row, a
// repeated tag overwrites, tags of no dataset are skipped.
intake::datasetRows splitRows(const std::vector<intake::leaf>& ls);

// splitRows(leaves(body)) without the intermediate list of leaves.
intake::datasetRows bodyRows(std::string_view body);

}  // namespace hisabot::oracle
