// A scripted SIP peer of the rig, which owns it, and its side of one call.
//
// Every SIP message that reaches a peer waits in its inbox until the test takes it, repetitions
// too. A pattern is a method or a status, and may go on as `sip_text::summary` does: "BYE", "180",
// "200 CANCEL", "INVITE sip:555@127.0.0.2". A message that does not come is a fatal failure.
#pragma once

#include <functional>
#include <map>
#include <set>

#include "core/unique_fd.h"
#include "support/place.h"
#include "support/sip_text.h"

namespace fxsipd {

class rig;
class rig_peer;

// One Call-ID as the peer sees it: a call in either direction, or a request outside any dialog. It
// learns the daemon's tag and Contact from the messages it takes. A value; change any field.
struct sip_leg {
  // Receiving. These look only at the messages with this Call-ID.

  sip_text expect(std::string_view pattern, place where = {});    // The oldest has to match.
  sip_text expect_each(const texts& patterns, place where = {});  // In turn; gives the last.
  void expect_nothing(place where = {});

  // Responding to the latest request taken, other than an ACK. For an earlier one use the peer.

  sip_text reply(int status, const sip_parts& parts = {});

  // 200 with SDP to that INVITE or re-INVITE. Gives the ACK.
  sip_text answer(const sdp_parts& media = {}, place where = {});

  // A failure response to it, and its ACK.
  sip_text refuse(int status, const sip_parts& parts = {}, place where = {});

  // Takes the next request, which has to match, and replies 200: with SDP, and taking the ACK too,
  // when it is an INVITE. Gives the request.
  sip_text accept(std::string_view pattern, place where = {});

  // Requesting. Each gives what it sent.

  sip_text request(std::string_view method, const sip_parts& parts = {});
  sip_text ack(const sip_text& response, const sip_parts& parts = {});  // Of any final response.
  sip_text cancel();                                                    // Of `invite`.

  // A whole re-INVITE with this offer: 100, 200 and the ACK. Gives the 200.
  sip_text reinvite(const sdp_parts& media = {}, place where = {});
  sip_text hold(place where = {}) { return reinvite({.address = "0.0.0.0"}, where); }

  // Takes the daemon's re-INVITE that holds the call, whose offer has to be sendonly, or that takes
  // it back, which offers sendrecv again (RFC 3264 section 8.4), and accepts it. Gives the
  // re-INVITE.
  sip_text accept_hold(place where = {});
  sip_text accept_retrieve(place where = {});

  // The pieces, for a test that sends, loses or mangles messages by itself.

  sip_text make_request(std::string_view method, const sip_parts& parts = {});
  sip_text make_ack(const sip_text& response, const sip_parts& parts = {}) const;
  sip_text make_cancel() const;
  void learn(const sip_text& received);

  std::string sdp(sdp_parts parts = {});
  std::string rtp_address() const;  // As `rig_phone::media` shows it.
  std::string replaces() const;     // The Replaces value that names this call to the daemon.

  rig_peer* peer = nullptr;
  std::string call_id;
  std::string local;   // The From of the peer's requests, with its tag.
  std::string remote;  // Their To.
  std::string target;  // Their request-URI.
  int cseq = 0;        // The latest one used.
  uint16_t rtp_port = 0;
  int sdp_version = 0;
  sip_text invite;        // The latest INVITE, in either direction.
  sip_text last_request;  // What `reply` answers.
};

class rig_peer {
 public:
  rig_peer(rig& owner, std::string_view address);

  // Calls

  // The oldest message has to be an INVITE. For a challenged one use `expect` on the same leg.
  sip_leg expect_call(std::string_view pattern = "INVITE", place where = {});
  sip_leg leg_of(const sip_text& request);  // For an INVITE that is already taken.

  // A new Call-ID from the user `from` here to the user `to` at the daemon. Nothing is sent yet.
  sip_leg open(std::string_view to = "1001", std::string_view from = "555");

  // The same with its INVITE sent, which has an offer unless `parts` has another body.
  sip_leg call(std::string_view to = "1001", std::string_view from = "555", sip_parts parts = {});

  // Receiving

  sip_text expect(std::string_view pattern, place where = {});  // The oldest has to match.
  void expect_nothing(place where = {});

  // Advances time until a message matches, and takes that one alone.
  sip_text await(std::string_view pattern, milliseconds limit = 1h, place where = {});

  std::vector<sip_text> take();                          // All of them.
  std::vector<sip_text> take(std::string_view pattern);  // All that match.

  std::vector<sip_text> inbox;
  std::vector<sip_text> other_datagrams;  // What is not SIP: keep-alives, STUN, cipher text.

  // Sending. Each gives what it sent, which can be sent again.

  sip_text reply(const sip_text& request, int status, const sip_parts& parts = {});
  sip_text make_reply(const sip_text& request, int status, const sip_parts& parts = {}) const;

  // 401 or 407 with a new nonce in the realm "test"; `more` goes behind it, as in ", qop=\"auth\"".
  sip_text challenge(const sip_text& request, int status = 401, std::string_view more = "");

  sip_text send(sip_text message);
  void post(std::string_view datagram);  // Without running the daemon, so that two things cross.

  // Behaviour

  // Sees each datagram first. When it gives true it has dealt with it (by `post`), and the datagram
  // is not kept.
  std::function<bool(const sip_text&)> auto_answer;

  // Sets `auto_answer` to grant every REGISTER as it asks, also those in the inbox.
  void serve_registrations();
  int registrations = 0;  // How many it has granted that way.

  // A cipher, or any other framing, of every datagram.
  std::function<std::string(std::string)> encode, decode;

  const std::string host;
  const std::string address;   // "host:port"
  sockaddr_in daemon_address;  // Where it sends: DAEMON_ADDRESS, or whence the latest SIP came.

  bool collect();  // For the rig: takes in what has come; false when that is nothing.

 private:
  friend struct sip_leg;

  // An empty `call_id` stands for any.
  sip_text expect_next(std::string_view call_id, std::string_view pattern, place where);
  void expect_none(std::string_view call_id, place where);
  std::string describe_inbox() const;
  std::string tagged_to(const sip_text& request) const;
  std::string contact() const;
  std::string unique(std::string_view prefix);
  sip_leg new_leg();

  // Holds the daemon to one origin for the SDP of each call, as a peer may (RFC 3264 section 8).
  void check_sdp_origin(const sip_text& message);
  struct sdp_history {
    std::string origin;  // The o= line but for its version.
    uint32_t version = 0;
    std::string description;  // The rest of the latest one.
    std::set<std::string> datagrams;
  };
  std::map<std::string, sdp_history> sdp_sent_;  // By Call-ID.

  rig& rig_;
  unique_fd fd_;
  int serial_ = 0;
  int legs_ = 0;
};

}  // namespace fxsipd
