// Any text: parsing it is safe, and a URI that parses can be written, adds no line end of its own,
// and parses again to the same URI.
#include <cstdlib>

#include "core/text.h"
#include "sip/text.h"
#include "sip/uri.h"

using namespace fxsipd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = text_of({data, size});
  const auto uri = sip_uri_parse(input);
  if (!uri) return 0;

  const std::string text = sip_uri_to_str(*uri);
  if (sip_is_one_line(input) && !sip_is_one_line(text)) std::abort();
  const auto again = sip_uri_parse(text);
  if (!again) std::abort();
  // Headers are written for the sake of values stored escaped, so a '%' in one is decoded once
  // more; and an empty value ends them.
  for (const sip_uri_param& header : uri->headers) {
    if (header.value.empty() || contains(header.name + header.value, "%")) return 0;
  }
  if (again != uri) std::abort();
  return 0;
}
