// The fixture of the tests that run the built daemon against other people's programs. After each
// test it checks every daemon's health, and after a failure it prints what everybody logged.
#pragma once

#include <gtest/gtest.h>

#include <list>

#include "interop/baresip.h"
#include "interop/device.h"
#include "interop/kamailio.h"

namespace fxsipd {

class interop : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Numbers are given out from 101 on.
  device& add_device();

  // These start the proxy unless it runs, and return when the new telephone can make a call.
  device& add_registered_device(texts options = {}, const std::string& store = "");
  baresip& add_baresip();

  // From two idle telephones to one that rings, or on to a conversation.
  static void ring(device& caller, baresip& callee, place where = {});
  static void ring(baresip& caller, device& callee, place where = {});
  static void connect(device& caller, baresip& callee, place where = {});
  static void connect(baresip& caller, device& callee, place where = {});
  static void connect(device& caller, device& callee, const std::string& dialled, place where = {});

  // The line hangs up and the other side learns of it, or the other way round.
  static void hang_up(device& line, baresip& other, place where = {});
  static void hang_up(baresip& other, device& line, place where = {});
  static void hang_up(device& line, device& other, place where = {});

  std::optional<kamailio> proxy;

 private:
  int next_number_ = 101;
  std::list<device> devices_;
  std::list<baresip> baresips_;
};

}  // namespace fxsipd
