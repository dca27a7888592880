#include "sip/param.h"

#include "core/text.h"
#include "sip/text.h"

namespace fxsipd {

void sip_uri_param_add(sip_params& params, std::string_view name, std::string_view value) {
  params.push_back({std::string(trim(name)), std::string(trim(value))});
}

void sip_uri_param_set(sip_params& params, std::string_view name, std::string_view value) {
  if (sip_uri_param* param = sip_uri_param_get_byname(params, name)) {
    param->value = trim(value);
  } else {
    sip_uri_param_add(params, name, value);
  }
}

const sip_uri_param* sip_uri_param_get_byname(const sip_params& params, std::string_view name) {
  if (name.empty()) return nullptr;
  for (const sip_uri_param& param : params) {
    if (iequals(param.name, name)) return &param;
  }
  return nullptr;
}

sip_uri_param* sip_uri_param_get_byname(sip_params& params, std::string_view name) {
  return const_cast<sip_uri_param*>(sip_uri_param_get_byname(std::as_const(params), name));
}

std::string_view sip_uri_param_value(const sip_params& params, std::string_view name) {
  const sip_uri_param* param = sip_uri_param_get_byname(params, name);
  return param ? param->value : std::string_view();
}

bool sip_generic_param_parseall(sip_params& params, std::string_view text) {
  if (!text.empty()) params.reserve(sip_usual_param_count);
  while (!text.empty()) {
    const std::string_view param = text.substr(1, text.find(';', 1) - 1);
    text.remove_prefix(1 + param.size());

    std::string_view value = param;
    const std::string_view name = take_until(value, '=');
    if (name.empty()) return false;
    // Only the last parameter may end with its '='.
    if (value.empty() && name.size() < param.size() && !text.empty()) return false;
    if (trim(name).empty()) continue;
    value = trim(value);
    sip_uri_param& added = params.emplace_back();
    added.name += trim(name);
    if (!value.starts_with(',')) added.value += value;
  }
  return true;
}

std::string sip_generic_params_to_str(const sip_params& params) {
  std::string text;
  for (const sip_uri_param& param : params) {
    text.append(";").append(param.name);
    if (!param.value.empty()) text.append("=").append(param.value);
  }
  return text;
}

}  // namespace fxsipd
