// Cursors for the fields of a gateway packet. Numbers are little-endian whatever the host is.
//
// A field that does not fit makes the cursor fail and stay failed, so a record is read or written
// straight through and checked once at the end.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

namespace fxsipd {

template <class Byte>
class wire_cursor {
 public:
  explicit wire_cursor(std::span<Byte> buffer) : buffer_(buffer) {}

  bool ok() const { return ok_; }
  void fail() { ok_ = false; }
  std::span<Byte> done() const { return buffer_.first(used_); }
  std::span<Byte> rest() const { return buffer_.subspan(used_); }
  int result() const { return ok_ ? static_cast<int>(used_) : -1; }

  // The next `size` bytes, or none when they are not all there.
  std::span<Byte> take(size_t size) {
    if (size > rest().size()) fail();
    if (!ok_) return {};
    used_ += size;
    return done().last(size);
  }

  // Steps over a record that an encoder or decoder was given `rest()` for, or fails with it.
  void advance(int result) {
    if (result < 0) return fail();
    take(static_cast<size_t>(result));
  }

 private:
  std::span<Byte> buffer_;
  size_t used_ = 0;
  bool ok_ = true;
};

class wire_reader : public wire_cursor<const uint8_t> {
 public:
  using wire_cursor::wire_cursor;

  // 0 once failed.
  uint8_t u8() { return static_cast<uint8_t>(number(1)); }
  uint16_t u16() { return static_cast<uint16_t>(number(2)); }
  uint32_t u32() { return number(4); }

 private:
  uint32_t number(size_t size) {
    const auto field = take(size);
    uint32_t value = 0;
    for (size_t i = 0; i < field.size(); ++i) value |= uint32_t{field[i]} << (8 * i);
    return value;
  }
};

class wire_writer : public wire_cursor<uint8_t> {
 public:
  using wire_cursor::wire_cursor;

  // A value too large for its field is a failure too.
  void u8(size_t value) { number(value, 1); }
  void u16(size_t value) { number(value, 2); }
  void u32(uint32_t value) { number(value, 4); }

  void bytes(std::span<const uint8_t> data) {
    const auto field = take(data.size());
    std::copy_n(data.begin(), field.size(), field.begin());
  }

 private:
  void number(size_t value, size_t size) {
    for (uint8_t& byte : take(size)) {
      byte = static_cast<uint8_t>(value);
      value >>= 8;
    }
    if (value != 0) fail();
  }
};

}  // namespace fxsipd
