// The command line. One table names every option and what it sets: a field of `app_config` or a
// global of core/options.h.
#pragma once

#include "app/app_config.h"

namespace fxsipd {

// Starts `config` afresh and applies the options in order, so the last of a repeated one wins. A
// global that no option names keeps its value. A bad option is reported and skipped, because start
// scripts are shared between firmware versions; the result is always 0.
int parse_cmd(int argc, char* const* argv, app_config& config);

}  // namespace fxsipd
