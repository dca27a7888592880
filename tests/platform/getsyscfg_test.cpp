/*
 * Writes small configuration files and looks keys up in them with getsyscfg(), which returns no
 * value for a missing key and an empty string for an empty one. The file is read anew for a
 * lookup, at the path in SYSCFG_FILE.
 */
#include "platform/getsyscfg.h"

#include <gtest/gtest.h>

#include "support/temp_syscfg.h"

namespace fxsipd {
namespace {

TEST(Getsyscfg, ReadsKeyValueLines) {
  const temp_syscfg store(
      "@eth0_ip=192.0.2.7\n"
      "MAC0%-=00-11-22-33-44-55\r\n"
      "\n"
      "#HIDDEN=1\n"
      "BARE\n"
      "EMPTY=\n"
      "TWICE=first\n"
      "TWICE=second\n"
      " PASSWORD = a=b# \n"
      "LAST=no line end");

  EXPECT_EQ(getsyscfg("@eth0_ip"), "192.0.2.7");
  EXPECT_EQ(getsyscfg("MAC0%-"), "00-11-22-33-44-55");
  EXPECT_EQ(getsyscfg("EMPTY"), "");
  EXPECT_EQ(getsyscfg("TWICE"), "second");
  // The line is split at its first '='. Blanks around the key are dropped, those of the value
  // stay, and a '#' inside it starts no comment.
  EXPECT_EQ(getsyscfg("PASSWORD"), " a=b# ");
  EXPECT_EQ(getsyscfg("LAST"), "no line end");
  // "MAC0" is only the beginning of a stored key, and "last" differs from one in case.
  for (const char* key : {"HIDDEN", "BARE", "MAC0", "last", ""}) {
    EXPECT_EQ(getsyscfg(key), std::nullopt) << key;
  }
}

TEST(Getsyscfg, SeesTheFileAsItIsNow) {
  temp_syscfg store("TZ=GMT-8\n");
  EXPECT_EQ(getsyscfg("TZ"), "GMT-8");
  // The blank lines push the key 10000 bytes into the file, beyond a small read buffer.
  store.write(std::string(10000, '\n') + "TZ=GMT+1\n");
  EXPECT_EQ(getsyscfg("TZ"), "GMT+1");
}

TEST(Getsyscfg, AFileThatCannotBeReadIsAnEmptyStore) {
  const temp_syscfg store;
  // The first path does not exist; the second is a directory, which can be opened but not read as
  // a file.
  for (const char* path : {"/nonexistent/fxsipd.conf", "/"}) {
    setenv("SYSCFG_FILE", path, 1);
    EXPECT_EQ(getsyscfg("TZ"), std::nullopt) << path;
  }
}

}  // namespace
}  // namespace fxsipd
