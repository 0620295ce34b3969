// Fuzz target: any body decodes to leaves and rows without a crash, the
// lean row path agrees with splitting the leaf list, and a closing tag after
// any body ends it outside an element while an opening tag does not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "intake/body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  datasetRows lean = bodyRows(body);
  datasetRows listed = splitRows(leaves(body));
  if (lean.size() != listed.size()) std::abort();
  for (const auto& [name, rows] : lean) {
    const Rows& other = listed.at(name);
    if (rows.size() != other.size()) std::abort();
    for (size_t i = 0; i < rows.size(); ++i) {
      for (std::string_view tag : rows.dataset().tags) {
        if (rows[i][tag] != other[i][tag] || rows[i].has(tag) != other[i].has(tag)) std::abort();
      }
    }
  }
  diag(body);
  std::string text(body);
  (void)endsInsideElement(text);
  if (endsInsideElement(text + "</X>") || !endsInsideElement(text + "<X>")) std::abort();
  return 0;
}
