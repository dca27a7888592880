#include "support/place.h"

#include "core/md5.h"
#include "core/text.h"

namespace fxsipd {
namespace {

std::string escaped(char c) {
  if (c == '\n') return "\\n";
  if (c == '\r') return "\\r";
  if (c == '"' || c == '\\') return {'\\', c};
  if (c < ' ' || c > '~') return "\\x" + to_hex(bytes_of({&c, 1}));
  return {c};
}

}  // namespace

std::string quoted_list(const std::vector<std::string>& list) {
  std::string result = "{";
  for (const std::string& text : list) {
    result += result.size() > 1 ? ", \"" : "\"";
    for (const char c : text) result += escaped(c);
    result += '"';
  }
  return result + "}";
}

}  // namespace fxsipd
