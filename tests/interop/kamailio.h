// Kamailio as the registrar and proxy that kamailio.cfg describes.
#pragma once

#include "interop/party.h"
#include "support/child_process.h"

namespace fxsipd {

class kamailio {
 public:
  static inline const std::string ADDRESS = "127.0.0.3";

  // Returns once it answers.
  explicit kamailio(seconds grant = 600s);
  ~kamailio();

  // The next line of its log with this piece in it.
  std::string expect(const std::string& piece, place where = {});

  // That it challenged the request and passed it on when it came again with credentials.
  void expect_authenticated(const std::string& method, const party& sender, place where = {});

  std::string output() const { return process_.output(); }

 private:
  child_process process_;
};

}  // namespace fxsipd
