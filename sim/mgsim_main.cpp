// mgsim: one stand-in gateway for each address on the command line. It prints every request behind
// the address it came to, and runs until SIGTERM or SIGINT.

#include <getopt.h>
#include <sys/signalfd.h>

#include <list>
#include <span>

#include "core/log.h"
#include "core/text.h"
#include "sim/mgsim.h"
#include "sim/process.h"

namespace fxsipd {
namespace {

constexpr uint16_t RTP_PORTS_PER_ADDRESS = 1000;

// Leaves `optind` at the first address.
std::optional<mgsim_options> parse_options(int argc, char** argv) {
  static constexpr option known[] = {{"codecs", required_argument, nullptr, 'c'},
                                     {"rtp-host", required_argument, nullptr, 'h'},
                                     {"rtp-port", required_argument, nullptr, 'p'},
                                     {}};
  mgsim_options options;
  for (int found; (found = getopt_long(argc, argv, "", known, nullptr)) != -1;) {
    if (found == 'c') {
      options.codecs.clear();
      for (std::string_view rest = optarg; !rest.empty();) {
        options.codecs.emplace_back(take_until(rest, ','));
      }
    } else if (found == 'h' && parse_in_addr(optarg)) {
      options.rtp_host = optarg;
    } else if (const auto port = found == 'p' ? parse_decimal(optarg, UINT16_MAX) : std::nullopt) {
      options.first_rtp_port = static_cast<uint16_t>(*port);
    } else {
      return std::nullopt;
    }
  }
  return options;
}

int run(std::span<char*> addresses, mgsim_options options) {
  const unique_fd termination = catch_termination();
  std::list<mgsim> gateways;
  for (const char* address : addresses) {
    options.report = [address](const std::string& line) {
      LOG_OUT("%s: %s", address, line.c_str());
    };
    const mgsim& gateway = gateways.emplace_back(address, options);
    if (!gateway.listening()) {
      LOG_ERR("mgsim: cannot listen on %s", address);
      return 1;
    }
    LOG_OUT("listening on %s", gateway.address().c_str());
    options.first_rtp_port += RTP_PORTS_PER_ADDRESS;
  }
  signalfd_siginfo signal;
  return ::read(termination.get(), &signal, sizeof signal) > 0 ? 0 : 1;
}

}  // namespace
}  // namespace fxsipd

int main(int argc, char** argv) {
  const auto options = fxsipd::parse_options(argc, argv);
  if (!options || optind == argc) {
    LOG_ERR("usage: mgsim [--codecs NAME,...] [--rtp-host A.B.C.D] [--rtp-port PORT] ADDRESS...");
    return 2;
  }
  return fxsipd::run({argv + optind, argv + argc}, *options);
}
