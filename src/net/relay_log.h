// The relay client's diagnostics, which have a form of their own. Only for its source files.
#pragma once

#include "core/log.h"

#define RELAY_LOG(format, ...) \
  LOG_ERR("%s:%s:%d: " format, __func__, __FILE_NAME__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define RELAY_LOG_FAILED() RELAY_LOG("FAILED")
#define RELAY_LOG_CHECK_POINT() RELAY_LOG("CHECK POINT")
#define RELAY_LOG_SYS_ERROR() RELAY_LOG("SYS ERROR: %m")
