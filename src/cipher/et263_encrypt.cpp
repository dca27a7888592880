#include "cipher/et263_encrypt.h"

#include <algorithm>
#include <span>

namespace fxsipd {
namespace {

// Every reordering exchanges units in pairs, which makes it its own inverse.
struct et263_cipher {
  size_t unit;
  void (*transform)(std::span<char> prefix, size_t unit);
};

void convert(std::span<char> prefix, size_t unit) {
  for (size_t i = 0; i < prefix.size() / 2; i += unit) {
    std::swap_ranges(&prefix[i], &prefix[i + unit], &prefix[prefix.size() - unit - i]);
  }
}

void parity_exchange(std::span<char> prefix, size_t unit) {
  for (size_t i = 0; i < prefix.size(); i += 2 * unit) convert(prefix.subspan(i, 2 * unit), unit);
}

constexpr et263_cipher convert_16_ops{2, convert};
constexpr et263_cipher convert_8_ops{1, convert};
constexpr et263_cipher parity_exchange_16_ops{2, parity_exchange};
constexpr et263_cipher parity_exchange_8_ops{1, parity_exchange};

const et263_cipher& cipher_of_kind(int kind) {
  switch (kind) {
    case 2:
      return convert_8_ops;
    case 3:
      return parity_exchange_16_ops;
    case 4:
      return parity_exchange_8_ops;
    default:
      return convert_16_ops;
  }
}

}  // namespace

std::optional<std::string> et263_crypt(std::string_view datagram, int kind, int depth) {
  const et263_cipher& cipher = cipher_of_kind(kind);
  const size_t step = 2 * cipher.unit;
  if (depth < static_cast<int>(step)) return std::nullopt;
  const size_t covered = std::min(datagram.size(), static_cast<size_t>(depth)) / step * step;
  std::string result(datagram);
  cipher.transform(std::span(result).first(covered), cipher.unit);
  return result;
}

}  // namespace fxsipd
