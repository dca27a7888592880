#include "sip/auth.h"

#include <algorithm>
#include <span>

#include "core/text.h"
#include "sip/text.h"

namespace fxsipd {
namespace {

enum class value_form { quoted, token, either };

template <class Record>
struct auth_param {
  std::string_view name;
  std::string Record::*field;
  value_form form;
};

template <class Record>
using auth_params = std::span<const auth_param<Record>>;

// Both tables are in the order of writing.
constexpr auth_param<sip_authorization> credentials_params[] = {
    {"username", &sip_authorization::username, value_form::quoted},
    {"realm", &sip_authorization::realm, value_form::quoted},
    {"nonce", &sip_authorization::nonce, value_form::quoted},
    {"uri", &sip_authorization::uri, value_form::quoted},
    {"response", &sip_authorization::response, value_form::quoted},
    {"digest", &sip_authorization::digest, value_form::quoted},
    {"algorithm", &sip_authorization::algorithm, value_form::token},
    {"cnonce", &sip_authorization::cnonce, value_form::quoted},
    {"opaque", &sip_authorization::opaque, value_form::quoted},
    {"qop", &sip_authorization::message_qop, value_form::token},
    {"nc", &sip_authorization::nonce_count, value_form::token},
};

constexpr auth_param<sip_www_authenticate> challenge_params[] = {
    {"realm", &sip_www_authenticate::realm, value_form::quoted},
    {"domain", &sip_www_authenticate::domain, value_form::quoted},
    {"nonce", &sip_www_authenticate::nonce, value_form::quoted},
    {"opaque", &sip_www_authenticate::opaque, value_form::quoted},
    {"stale", &sip_www_authenticate::stale, value_form::token},
    {"algorithm", &sip_www_authenticate::algorithm, value_form::token},
    // RFC 2617 wants quotes here, and many registrars leave them out.
    {"qop", &sip_www_authenticate::qop_options, value_form::either},
};

void skip_any(std::string_view& text, std::string_view characters) {
  text.remove_prefix(std::min(text.find_first_not_of(characters), text.size()));
}

// Takes the value that `text`, which starts behind an '=', begins with.
bool take_value(std::string_view& text, value_form form, std::string& field) {
  const bool has_value = !text.empty() && !text.starts_with(',');
  skip_any(text, " \t");
  if (form == value_form::token || (form == value_form::either && !text.starts_with('"'))) {
    field = trim(take_until(text, ','));
    return has_value;
  }
  const size_t close = text.starts_with('"') ? sip_quote_find(text, 1) : npos;
  if (close == npos) return false;
  if (close > 1) field = text.substr(0, close + 1);
  text.remove_prefix(close + 1);
  return true;
}

// Passes over one parameter, whose quoted value may hold commas.
bool skip_param(std::string_view& text) {
  const size_t comma = text.find(',');
  const size_t open = comma == npos ? npos : sip_quote_find(text.substr(0, comma));
  if (open != npos) {
    const size_t close = sip_quote_find(text, open + 1);
    if (close == npos) return false;
    text.remove_prefix(close);
  }
  take_until(text, ',');
  return true;
}

template <class Record>
std::optional<Record> parse(std::string_view text, auth_params<Record> params) {
  const size_t space = text.find(' ');
  if (space == 0 || space == npos) return std::nullopt;
  Record record{.auth_type = std::string(take_until(text, ' '))};

  constexpr std::string_view separators = " \t\r\n,";
  for (skip_any(text, separators); !text.empty(); skip_any(text, separators)) {
    const size_t equals = next_separator(text, '=', ',');
    const std::string_view name = equals == npos ? "" : trim(text.substr(0, equals));
    // Of a repeated parameter the first counts.
    const auto param = std::find_if(params.begin(), params.end(), [&](const auto& candidate) {
      return iequals(candidate.name, name) && (record.*candidate.field).empty();
    });
    if (param == params.end()) {
      if (!skip_param(text)) return std::nullopt;
    } else {
      text.remove_prefix(equals + 1);
      if (!take_value(text, param->form, record.*param->field)) return std::nullopt;
    }
  }
  return record;
}

template <class Record>
std::string to_str(const Record& record, auth_params<Record> params) {
  if (record.auth_type.empty() || record.realm.empty() || record.nonce.empty()) return {};
  std::string text = record.auth_type;
  std::string_view separator = " ";
  for (const auth_param<Record>& param : params) {
    const std::string& value = record.*param.field;
    if (value.empty()) continue;
    text += concat({separator, param.name, "=", value});
    separator = ", ";
  }
  return text;
}

}  // namespace

std::optional<sip_authorization> sip_authorization_parse(std::string_view text) {
  return parse<sip_authorization>(text, credentials_params);
}

std::optional<sip_www_authenticate> sip_www_authenticate_parse(std::string_view text) {
  return parse<sip_www_authenticate>(text, challenge_params);
}

std::string sip_authorization_to_str(const sip_authorization& credentials) {
  return to_str<sip_authorization>(credentials, credentials_params);
}

std::string sip_www_authenticate_to_str(const sip_www_authenticate& challenge) {
  return to_str<sip_www_authenticate>(challenge, challenge_params);
}

}  // namespace fxsipd
