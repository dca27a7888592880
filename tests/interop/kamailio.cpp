/*
 * Runs Kamailio as a child process and follows what it does through its log. The constructor
 * probes it with SIP until something comes back, so that no party starts too early. Later
 * expectations search the log forward, which makes their order part of the check.
 */
#include "interop/kamailio.h"

#include "support/loopback.h"

namespace fxsipd {

// The grant reaches the configuration as a define: 2s becomes GRANT=2.
kamailio::kamailio(seconds grant)
    : process_({"kamailio", "-DD", "-E", "-f", KAMAILIO_CFG, "-Y", "/tmp", "-w", "/tmp", "-m", "16",
                "-l", "udp:" + ADDRESS + ":5060", "-A", "GRANT=" + std::to_string(grant.count())}) {
  const unique_fd probe = loopback::bound_socket(SOCK_DGRAM);
  const bool answers = eventually([&] {
    // A datagram sent before Kamailio listens is lost, so the probe is repeated. Any reply will
    // do, even a refusal, and rport has it sent back to the probe's own port.
    loopback::send_to(probe,
                      "OPTIONS sip:nobody@probe SIP/2.0\r\n"
                      "Via: SIP/2.0/UDP 127.0.0.1;rport;branch=z9hG4bKprobe\r\n"
                      "From: <sip:probe@probe>;tag=1\r\nTo: <sip:nobody@probe>\r\n"
                      "Call-ID: probe\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n",
                      loopback::endpoint(ADDRESS + ":5060"));
    return loopback::readable(probe, 20ms);
  });
  if (!answers) give_up({}, "Kamailio does not answer:\n" + output());
}

// Its workers have the port too, and only an orderly end takes them along.
kamailio::~kamailio() {
  process_.kill();
  process_.wait_for_exit(DEADLINE);
}

std::string kamailio::expect(const std::string& piece, place where) {
  const auto line = process_.wait_for_line(piece, DEADLINE);
  if (!line) give_up(where, "Kamailio did not log \"" + piece + "\"");
  return *line;
}

void kamailio::expect_authenticated(const std::string& method, const party& sender, place where) {
  const std::string request = method + " of " + sender.number;
  expect("challenged " + request, where);
  // A REGISTER ends at the proxy, while other requests travel on, hence the two words.
  expect((method == "REGISTER" ? "accepted " : "relayed ") + request, where);
}

}  // namespace fxsipd
