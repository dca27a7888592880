// Building the groups, lines, accounts and numbers at start-up, from the command line or from the
// keys of the configuration store or the environment. docs/configuration.md lists them all.
#pragma once

#include <optional>
#include <string>

#include "app/app_config.h"
#include "ua/phone.h"

namespace fxsipd {

// One group with one account; 0 or -1. Ends the process when it finds no line.
int phone_set_config(phone& p, const app_config& config);

int phone_set_config_from_syscfg(phone& p);

// Reads the fast cipher's key, whatever the source of the rest. -1 when it is malformed.
int phone_set_crypt_key(phone& p);

// A key of the source in use; with the command line there are none.
std::optional<std::string> getcfg(const std::string& key);

// What the two sources share.

inline constexpr int DEFAULT_EXPIRES = 300;
inline constexpr std::string_view DEFAULT_MG_PATH = "/tmp/mg%d";
inline constexpr std::string_view DEFAULT_UI_PATH = "/tmp/.vorta%d";
inline constexpr std::string_view DEFAULT_UI_CLI_PATH = "/tmp/.vorta_cli%d";

// `pattern` with the index in place of each "%d". No other character is special.
std::string with_index(std::string_view pattern, int index);
std::string agent_toupper(std::string text);
std::string p2p_own_address();
int subscription_expiry(const std::optional<std::string>& configured);

// Server and proxy stand in for each other, and the server's host for the domain.
void default_servers(std::string& server, std::string& proxy, std::string& domain);
void line_set_index(line& l, int index);
contact& alias_add_contact(alias& account, int id, std::string digits);
void alias_add_p2p_contact(alias& account);

}  // namespace fxsipd
