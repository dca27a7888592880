// The messages of the CCP/1.0 dialect. Each is cut to the 511 characters that a line process reads.
#pragma once

#include <string>
#include <string_view>

#include "core/clock.h"

namespace fxsipd {

inline constexpr size_t CCP_MAX_MESSAGE = 511;

std::string build_ccp_message(std::string_view name, std::string_view body);
std::string build_state_message(std::string_view state, std::string_view detail);
std::string build_cdr(std::string_view direction, std::string_view number, std::string_view name,
                      wall_time start, int64_t duration);
std::string build_cdr_fields(std::string_view direction, std::string_view number,
                             std::string_view name, wall_time start,
                             int64_t duration);  // Only those lines.
std::string build_register_state(std::string_view state);

}  // namespace fxsipd
