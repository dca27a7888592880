// The store as a file of KEY=value lines. A key is everything before the first '=', and the last
// line for a key wins; lines without '=' or starting with '#' match no key.
#include "platform/getsyscfg.h"

#include <cstdlib>

#include "core/file.h"
#include "core/text.h"

namespace fxsipd {

std::optional<std::string> getsyscfg(std::string_view key) {
  const char* path = std::getenv("SYSCFG_FILE");
  const auto store = read_file(path != nullptr ? path : "/etc/fxsipd.conf");
  if (!store) return std::nullopt;

  std::optional<std::string> value;
  for (std::string_view rest = *store; !rest.empty();) {
    std::string_view entry = take_until(rest, '\n');
    if (entry.ends_with('\r')) entry.remove_suffix(1);
    if (contains(entry, "=") && trim(take_until(entry, '=')) == key) value = entry;
  }
  return value;
}

}  // namespace fxsipd
