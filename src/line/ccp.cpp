#include "line/ccp.h"

#include "core/text.h"

namespace fxsipd {
namespace {

constexpr size_t MAX_INFO_BODY = 255;

std::string build_info_message(std::string_view body) {
  return build_ccp_message("INFO", body.substr(0, MAX_INFO_BODY));
}

}  // namespace

std::string build_ccp_message(std::string_view name, std::string_view body) {
  return concat({name, " CCP/1.0\n", body, "\n"}).substr(0, CCP_MAX_MESSAGE);
}

std::string build_state_message(std::string_view state, std::string_view detail) {
  return build_ccp_message("STATE", concat({"phone-state: ", state, "\n", detail, "\n"}));
}

std::string build_cdr_fields(std::string_view direction, std::string_view number,
                             std::string_view name, wall_time start, int64_t duration) {
  return concat({"direction: ", direction, "\nnumber: ", number, "\nname: ", name, "\nstart: ",
                 std::to_string(start), "\nduration: ", std::to_string(duration), "\n"});
}

std::string build_cdr(std::string_view direction, std::string_view number, std::string_view name,
                      wall_time start, int64_t duration) {
  return build_info_message("info-type: CDR\n" +
                            build_cdr_fields(direction, number, name, start, duration));
}

std::string build_register_state(std::string_view state) {
  return build_info_message(concat({"info-type: REGISTER\nstate: ", state, "\n"}));
}

}  // namespace fxsipd
