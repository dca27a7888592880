#include "sip/from.h"

#include "core/text.h"
#include "sip/record.h"
#include "sip/text.h"

namespace fxsipd {
namespace {

// Takes the display name and the '<' off the front of `text`, when it has them.
std::optional<std::string_view> take_displayname(std::string_view& text) {
  size_t bracket = text.find('<');
  if (bracket == npos) return std::string_view();
  if (text.find('>', bracket) == npos) return std::nullopt;

  std::string_view name = trim(text.substr(0, bracket));
  if (name.find('"') != npos) {
    const size_t open = sip_quote_find(text);
    const size_t close = open == npos ? npos : sip_quote_find(text, open + 1);
    bracket = text.find('<', close);
    if (bracket == npos) return std::nullopt;
    name = text.substr(open, close - open + 1);
  }
  text.remove_prefix(bracket + 1);
  return name;
}

// Dialogs compare the first parameter whose name begins with "tag".
std::string_view party_tag(const sip_from& from) {
  for (const sip_uri_param& param : from.params) {
    if (param.name.starts_with("tag")) return param.value;
  }
  return {};
}

bool equal_or_missing(std::string_view a, std::string_view b) {
  return a.empty() || b.empty() || a == b;
}

}  // namespace

bool sip_from_read(sip_from& from, std::string_view text) {
  const auto displayname = take_displayname(text);
  if (!displayname) return false;
  from.displayname += *displayname;

  // Without brackets the parameters behind the host are the header's (RFC 3261 section 20.10).
  size_t uri_length = text.find('>');
  if (uri_length == npos) {
    const size_t at = text.find('@');
    uri_length = sip_params_start(text, at == npos ? 0 : at);
  }
  // Blanks within the brackets are not of the grammar (RFC 3261 section 25.1), but tell nothing.
  return sip_uri_read(from.url, trim(text.substr(0, uri_length))) &&
         sip_generic_param_parseall(from.params, text.substr(sip_params_start(text, uri_length)));
}

std::optional<sip_from> sip_from_parse(std::string_view text) {
  return sip_record_parse(sip_from_read, text);
}

std::string sip_from_to_str(const sip_from& from) {
  const std::string uri = sip_uri_to_str(from.url);
  if (uri.empty() || contains(uri, ">")) return {};
  return concat({from.displayname, from.displayname.empty() ? "<" : " <", uri, ">",
                 sip_generic_params_to_str(from.params)});
}

bool sip_contact_read(sip_contact& contact, std::string_view text) {
  if (!text.starts_with('*')) return sip_from_read(contact, text);
  contact.displayname = text;
  return true;
}

std::optional<sip_contact> sip_contact_parse(std::string_view text) {
  return sip_record_parse(sip_contact_read, text);
}

std::string sip_contact_to_str(const sip_contact& contact) {
  return contact.displayname.starts_with('*') ? "*" : sip_from_to_str(contact);
}

std::string_view sip_from_tag(const sip_from& from) {
  return sip_uri_param_value(from.params, "tag");
}

void sip_from_set_tag(sip_from& from, std::string_view tag) {
  sip_uri_param_set(from.params, "tag", tag);
}

bool sip_from_compare(const sip_from& a, const sip_from& b) {
  if (a.url.host != b.url.host) return false;
  if (a.url.host.empty()) return !a.url.string.empty() && a.url.string == b.url.string;
  return equal_or_missing(a.url.username, b.url.username) &&
         equal_or_missing(party_tag(a), party_tag(b));
}

bool sip_from_tag_match(const sip_from& a, const sip_from& b) {
  const sip_uri_param* tag_a = sip_uri_param_get_byname(a.params, "tag");
  const sip_uri_param* tag_b = sip_uri_param_get_byname(b.params, "tag");
  if (!tag_a || !tag_b) return !tag_a && !tag_b;
  return !tag_a->value.empty() && tag_a->value == tag_b->value;
}

}  // namespace fxsipd
