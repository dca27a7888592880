// The larger records are parsed in place, because moving their many short strings would cost as
// much as parsing them. This gives such a parser the form that the others have.
#pragma once

#include <optional>
#include <string_view>

namespace fxsipd {

template <class Record>
using sip_record_reader = bool (&)(Record& record, std::string_view text);

template <class Record>
std::optional<Record> sip_record_parse(sip_record_reader<Record> read, std::string_view text) {
  std::optional<Record> record(std::in_place);
  if (!read(*record, text)) record.reset();
  return record;
}

}  // namespace fxsipd
