// The name/value pairs of a URI and of every header that has parameters. Names are looked up whole
// and in any letter case, and the first match counts.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "sip/list.h"

namespace fxsipd {

struct sip_uri_param {
  std::string name;
  std::string value;  // empty for a flag such as ";lr"

  bool operator==(const sip_uri_param&) const = default;
};

using sip_params = sip_list<sip_uri_param>;

// The room that a parser makes in a list at its first parameter.
inline constexpr size_t sip_usual_param_count = 2;

// Appends a pair, both texts trimmed.
void sip_uri_param_add(sip_params& params, std::string_view name, std::string_view value = {});

// Gives the parameter of that name a new value, or appends it.
void sip_uri_param_set(sip_params& params, std::string_view name, std::string_view value = {});

const sip_uri_param* sip_uri_param_get_byname(const sip_params& params, std::string_view name);
sip_uri_param* sip_uri_param_get_byname(sip_params& params, std::string_view name);

// Empty when the parameter is missing or a flag.
std::string_view sip_uri_param_value(const sip_params& params, std::string_view name);

// Appends the header parameters of a text that is empty or begins with ';'. Percent escapes are
// not decoded. After a failure the pairs before the bad one are in the list.
bool sip_generic_param_parseall(sip_params& params, std::string_view text);

// Where the parameters of a header value start: at the first ';' from `from` on, or at its end.
constexpr size_t sip_params_start(std::string_view text, size_t from = 0) {
  return std::min(text.find(';', from), text.size());
}

// ";name=value" or ";name" for each, as stored.
std::string sip_generic_params_to_str(const sip_params& params);

}  // namespace fxsipd
