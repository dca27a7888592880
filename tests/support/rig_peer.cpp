/*
 * Plays the far ends of SIP calls on real UDP sockets. `collect`, run in each pass of the rig,
 * moves what the daemon sent into the inbox, unless `auto_answer` deals with it; the expecting
 * methods settle the rig and then take messages out again. A leg is one call as its peer sees it:
 * it learns the daemon's party, contact and latest request from what it expects, and builds its
 * own messages from that. Legs send through a pointer to their peer, which must outlive them.
 * `send` settles the rig before it returns, while `post` does not.
 */
#include "support/rig_peer.h"

#include <algorithm>
#include <utility>

#include "core/md5.h"
#include "core/text.h"
#include "sim/process.h"
#include "sip/message.h"
#include "support/rig.h"

namespace fxsipd {
namespace {

using std::to_string;

constexpr int FIRST_RTP_PORT = 20000;

sockaddr_in endpoint(std::string_view text) {
  return parse_sockaddr_in(text).value();
}

void copy_headers(const sip_text& from, std::initializer_list<std::string_view> names, texts& to) {
  for (const std::string_view name : names) {
    for (const std::string& value : from.headers(name)) to.push_back(concat({name, ": ", value}));
  }
}

// An ACK or a CANCEL, which repeat most of another message's headers.
sip_text make_echo(std::string_view method, std::string_view uri, std::string_view via,
                   const sip_text& of, const sip_parts& parts) {
  // Keeps the number but not the method: for an INVITE with CSeq 7 the ACK says "7 ACK" and the
  // CANCEL "7 CANCEL".
  texts headers = {concat({"Via: ", via}), concat({"CSeq: ", to_string(of.cseq()), " ", method})};
  copy_headers(of, {"From", "To", "Call-ID"}, headers);
  return make_sip_text(concat({method, " ", parts.uri.empty() ? uri : parts.uri, " SIP/2.0"}),
                       headers, parts);
}

std::string tag_of(const std::string& party) {
  return sip_text{"To: " + party}.to_tag();
}

}  // namespace

// A leg

sip_text sip_leg::expect(std::string_view pattern, place where) {
  sip_text message = peer->expect_next(call_id, pattern, where);
  learn(message);
  return message;
}

sip_text sip_leg::expect_each(const texts& patterns, place where) {
  sip_text last;
  for (const std::string& pattern : patterns) last = expect(pattern, where);
  return last;
}

void sip_leg::expect_nothing(place where) {
  peer->expect_none(call_id, where);
}

void sip_leg::learn(const sip_text& received) {
  // A status of 0 marks a request. An ACK gets no reply, so the request before it stays the one
  // that `reply` answers.
  if (received.status() == 0 && received.method() != "ACK") last_request = received;
  if (received.method() == "INVITE") invite = received;
  // Only an INVITE and its responses below 300 set the two fields below. The daemon is the From of
  // its own INVITE and the To of its responses.
  if (received.cseq_method() != "INVITE" || received.status() >= 300) return;
  if (!received.header("Contact").empty()) target = received.header_uri("Contact");
  remote = received.header(received.status() == 0 ? "From" : "To");
}

sip_text sip_leg::reply(int status, const sip_parts& parts) {
  return peer->reply(last_request, status, parts);
}

sip_text sip_leg::answer(const sdp_parts& media, place where) {
  // Answers `invite` and not `last_request`, since another request may have come in the call
  // meanwhile.
  peer->reply(invite, 200, {.body = sdp(media)});
  return expect("ACK", where);
}

sip_text sip_leg::refuse(int status, const sip_parts& parts, place where) {
  peer->reply(invite, status, parts);
  return expect("ACK", where);
}

sip_text sip_leg::accept(std::string_view pattern, place where) {
  sip_text taken = expect(pattern, where);
  if (taken.method() == "INVITE") {
    answer({}, where);
  } else {
    reply(200);
  }
  return taken;
}

sip_text sip_leg::accept_hold(place where) {
  sip_text reinvite = accept("INVITE", where);
  if (reinvite.body_line("a=sendonly").empty())
    peer->rig_.fail(where, "the hold offers no sendonly");
  return reinvite;
}

sip_text sip_leg::accept_retrieve(place where) {
  sip_text reinvite = accept("INVITE", where);
  if (!reinvite.body_line("a=sendonly").empty()) peer->rig_.fail(where, "the retrieve is sendonly");
  return reinvite;
}

sip_text sip_leg::make_request(std::string_view method, const sip_parts& parts) {
  sip_text made = make_sip_text(
      concat({method, " ", parts.uri.empty() ? target : parts.uri, " SIP/2.0"}),
      {concat({"Via: SIP/2.0/UDP ", peer->address, ";branch=", peer->unique("z9hG4bK")}),
       "Max-Forwards: 70", "From: " + local, "To: " + remote, "Call-ID: " + call_id,
       concat({"CSeq: ", to_string(++cseq), " ", method}), peer->contact()},
      parts);
  // `invite` is the latest INVITE in either direction: `answer` and `refuse` reply to the
  // daemon's, while `cancel` and the ACK of a failure repeat ours.
  if (method == "INVITE") invite = made;
  return made;
}

sip_text sip_leg::request(std::string_view method, const sip_parts& parts) {
  return peer->send(make_request(method, parts));
}

// Only the ACK of a failure belongs to the INVITE's transaction, and has the INVITE's top Via
// (RFC 3261 section 17.1.1.3).
sip_text sip_leg::make_ack(const sip_text& response, const sip_parts& parts) const {
  // The ACK of a 2xx gets a branch of its own, the response's with "-ack" behind it, so a repeated
  // 200 gets the same ACK again. Its URI is `target`, which `expect` has learnt from the Contact
  // of the response.
  const bool failure = response.status() >= 300;
  const std::string via =
      failure ? invite.header("Via")
              : concat({"SIP/2.0/UDP ", peer->address, ";branch=", response.branch(), "-ack"});
  return make_echo("ACK", failure ? invite.uri() : target, via, response, parts);
}

sip_text sip_leg::ack(const sip_text& response, const sip_parts& parts) {
  return peer->send(make_ack(response, parts));
}

sip_text sip_leg::make_cancel() const {
  return make_echo("CANCEL", invite.uri(), invite.header("Via"), invite, {});
}

sip_text sip_leg::cancel() {
  return peer->send(make_cancel());
}

sip_text sip_leg::reinvite(const sdp_parts& media, place where) {
  request("INVITE", {.body = sdp(media)});
  sip_text ok = expect_each({"100 INVITE", "200 INVITE"}, where);
  ack(ok);
  return ok;
}

std::string sip_leg::sdp(sdp_parts parts) {
  // Gaps are filled with the leg's own address and port; a caller sets them to point the media
  // elsewhere. Each call raises the version, even for unchanged media.
  if (parts.address.empty()) parts.address = peer->host;
  if (parts.port == 0) parts.port = rtp_port;
  return make_sdp(parts, ++sdp_version);
}

std::string sip_leg::rtp_address() const {
  return concat({peer->host, ":", to_string(rtp_port)});
}

std::string sip_leg::replaces() const {
  // Seen from the daemon, which looks the call up by it: its own tag is the to-tag, ours the
  // from-tag. After `open`, `remote` has no tag until a response that carries one has been learnt.
  return concat({call_id, ";to-tag=", tag_of(remote), ";from-tag=", tag_of(local)});
}

// A peer

rig_peer::rig_peer(rig& owner, std::string_view at)
    : host(in_addr_to_str(endpoint(at).sin_addr)),
      address(endpoint_text(endpoint(at))),
      daemon_address(endpoint(DAEMON_ADDRESS)),
      rig_(owner),
      fd_(bind_socket(endpoint(at), SOCK_DGRAM)) {
  if (!fd_) rig_.fail_fatally({}, "cannot bind " + address);
}

std::string rig_peer::unique(std::string_view prefix) {
  // The four digits stand for the peer and the serial for the text, with one count for all
  // prefixes: at 7, "call" gives "call", the digits and "x7". Nothing here is random, so a run can
  // be repeated.
  return concat({prefix, md5_hex({address}).substr(0, 4), "x", to_string(++serial_)});
}

std::string rig_peer::contact() const {
  return concat({"Contact: <sip:far@", address, ">"});
}

// The tag follows from the Call-ID, so that every response in a call has the same one.
std::string rig_peer::tagged_to(const sip_text& request) const {
  if (!request.to_tag().empty()) return request.header("To");
  // The last 8 of 32 hex digits. The address is hashed too, so that two peers that get the same
  // Call-ID answer with different tags.
  return concat({request.header("To"), ";tag=", md5_hex({address, request.call_id()}).substr(24)});
}

sip_leg rig_peer::new_leg() {
  // Steps of two leave the odd port above each RTP port free, as is usual for RTCP. The ports run
  // from 20000 to 39998 and then start again.
  return {.peer = this, .rtp_port = static_cast<uint16_t>(FIRST_RTP_PORT + 2 * (legs_++ % 10000))};
}

sip_leg rig_peer::leg_of(const sip_text& request) {
  sip_leg leg = new_leg();
  leg.call_id = request.call_id();
  leg.local = tagged_to(request);
  leg.learn(request);
  return leg;
}

sip_leg rig_peer::expect_call(std::string_view pattern, place where) {
  return leg_of(expect(pattern, where));
}

sip_leg rig_peer::open(std::string_view to, std::string_view from) {
  sip_leg leg = new_leg();
  leg.call_id = concat({unique("call"), "@", host});
  leg.local = concat({"\"Bob\" <sip:", from, "@", host, ">;tag=", unique("tag")});
  leg.remote = concat({"<sip:", to, "@", host, ">"});
  leg.target = concat({"sip:", to, "@", endpoint_text(daemon_address)});
  return leg;
}

sip_leg rig_peer::call(std::string_view to, std::string_view from, sip_parts parts) {
  sip_leg leg = open(to, from);
  if (parts.body.empty()) parts.body = leg.sdp();
  leg.local = leg.request("INVITE", parts).header("From");
  return leg;
}

bool rig_peer::collect() {
  for (bool any = false;; any = true) {
    // MSG_PEEK leaves the datagram waiting and MSG_TRUNC gives its full length, so the buffer fits
    // exactly. An empty datagram gives 0 and is taken too; only a negative result ends the loop.
    const ssize_t size = ::recv(fd_.get(), nullptr, 0, MSG_PEEK | MSG_TRUNC);
    if (size < 0) return any;
    sip_text came{.text = std::string(static_cast<size_t>(size), '\0'), .at = clock_now()};
    socklen_t length = sizeof came.source;
    ::recvfrom(fd_.get(), came.text.data(), came.text.size(), 0,
               reinterpret_cast<sockaddr*>(&came.source), &length);
    if (decode) came.text = decode(std::move(came.text));
    rig_.note(address, "gets  " + came.summary());
    if (came.is_sip()) {
      daemon_address = came.source;
      check_sdp_origin(came);
    }
    // This runs inside a pass, so a handler must answer with `post`: `send` and `reply` settle,
    // which would start passes within this one.
    if (auto_answer && auto_answer(came)) continue;
    (came.is_sip() ? inbox : other_datagrams).push_back(std::move(came));
  }
}

// Every SDP of the daemon's in a call has the origin of the first but for the version, which goes
// up by one exactly when the rest of the description differs from the one before (RFC 3264 section
// 8; RFC 4566 section 5.2). A repetition is the same datagram again.
void rig_peer::check_sdp_origin(const sip_text& message) {
  if (!istarts_with(message.header("Content-Type"), "application/sdp")) return;
  std::string origin;
  std::string version;
  std::string description;
  const std::string body = message.body();
  for (std::string_view lines = body; !lines.empty();) {
    std::string_view line = take_until(lines, '\n');
    if (!line.starts_with("o=")) {
      description += concat({line, "\n"});
      continue;
    }
    for (int field = 0; !line.empty(); ++field) {
      const std::string_view value = take_until(line, ' ');
      if (field == 2) {
        version = value;
      } else {
        origin += concat({value, " "});
      }
    }
  }
  sdp_history& history = sdp_sent_[message.call_id()];
  // A datagram seen before is skipped, because a late repetition of an older SDP would look like a
  // version going back.
  if (!history.datagrams.insert(message.text).second) return;
  const auto number = parse_decimal(version);
  if (!number) {
    rig_.fail({}, concat({address, " got an SDP without a version:\n", body}));
    return;
  }
  if (history.datagrams.size() > 1) {
    // After version 3, the same description must come with 3 and a changed one with 4.
    const uint32_t expected = history.version + (description == history.description ? 0 : 1);
    if (origin != history.origin || *number != expected) {
      rig_.fail({},
                concat({address, " expected the origin ", history.origin, "with the version ",
                        to_string(expected), " in the SDP of ", message.summary(), ":\n", body}));
    }
  }
  history = {origin, *number, description, std::move(history.datagrams)};
}

std::string rig_peer::describe_inbox() const {
  texts summaries;
  for (const sip_text& message : inbox) summaries.push_back(message.summary());
  return "its inbox holds " + quoted_list(summaries);
}

sip_text rig_peer::expect_next(std::string_view call_id, std::string_view pattern, place where) {
  rig_.settle();
  // Finds the first message of the call, or of any call when the id is empty, and only that one is
  // tested. With an INVITE of call A ahead of a BYE of call B, expecting the BYE succeeds for B
  // but fails without an id.
  const auto next = std::find_if(inbox.begin(), inbox.end(), [&](const sip_text& message) {
    return call_id.empty() || message.call_id() == call_id;
  });
  if (next == inbox.end() || !next->matches(pattern)) {
    rig_.fail_fatally(
        where, concat({address, " expected ", pattern, call_id.empty() ? "" : " in the call ",
                       call_id, "; ", describe_inbox(), ". Instead came ",
                       next == inbox.end() ? "nothing." : "\n" + next->text}));
  }
  sip_text message = std::move(*next);
  inbox.erase(next);
  return message;
}

void rig_peer::expect_none(std::string_view call_id, place where) {
  rig_.settle();
  std::string unexpected;
  // What is reported is also removed, so a test that goes on is not told of it again.
  std::erase_if(inbox, [&](const sip_text& message) {
    if (!call_id.empty() && message.call_id() != call_id) return false;
    unexpected += "\n  " + message.summary();
    return true;
  });
  if (!unexpected.empty()) rig_.fail(where, address + " got what it did not expect:" + unexpected);
}

sip_text rig_peer::expect(std::string_view pattern, place where) {
  return expect_next("", pattern, where);
}

void rig_peer::expect_nothing(place where) {
  expect_none("", where);
}

sip_text rig_peer::await(std::string_view pattern, milliseconds limit, place where) {
  const auto find = [&] {
    return std::find_if(inbox.begin(), inbox.end(),
                        [&](const sip_text& message) { return message.matches(pattern); });
  };
  if (!rig_.advance_until([&] { return find() != inbox.end(); }, limit)) {
    rig_.fail_fatally(where,
                      concat({address, " waited in vain for ", pattern, "; ", describe_inbox()}));
  }
  // Searched anew, since messages that arrive while the clock runs can move the inbox's storage.
  // Unlike `expect_next`, this passes over messages that do not match and leaves them there.
  const auto found = find();
  sip_text message = std::move(*found);
  inbox.erase(found);
  return message;
}

std::vector<sip_text> rig_peer::take() {
  rig_.settle();
  return std::exchange(inbox, {});
}

std::vector<sip_text> rig_peer::take(std::string_view pattern) {
  std::vector<sip_text> taken;
  // `take()` has emptied the inbox, so what does not match goes back in its old order.
  for (sip_text& message : take()) {
    (message.matches(pattern) ? taken : inbox).push_back(std::move(message));
  }
  return taken;
}

sip_text rig_peer::make_reply(const sip_text& request, int status, const sip_parts& parts) const {
  texts headers;
  copy_headers(request, {"Via", "Record-Route", "From", "Call-ID", "CSeq"}, headers);
  // A 100 repeats the To as it came; the other responses carry a tag.
  headers.push_back("To: " + (status == 100 ? request.header("To") : tagged_to(request)));
  if (request.method() == "INVITE" && status > 100 && status < 300) headers.push_back(contact());
  // Grants what was asked: the daemon gets back its own Contact and Expires.
  if (request.method() == "REGISTER" && status == 200) {
    copy_headers(request, {"Contact", "Expires"}, headers);
  }
  const std::string_view reason = sip_message_get_reason(status);
  return make_sip_text(concat({"SIP/2.0 ", to_string(status), " ", reason.empty() ? "X" : reason}),
                       headers, parts);
}

sip_text rig_peer::reply(const sip_text& request, int status, const sip_parts& parts) {
  return send(make_reply(request, status, parts));
}

sip_text rig_peer::challenge(const sip_text& request, int status, std::string_view more) {
  // `more` follows directly behind the nonce's closing quote, so unless it is empty it has to
  // start with a comma. Each challenge has a new nonce.
  return reply(request, status,
               {{concat({status == 407 ? "Proxy" : "WWW", "-Authenticate: Digest realm=\"test\", ",
                         "nonce=\"", unique("nonce"), "\"", more})}});
}

sip_text rig_peer::send(sip_text message) {
  message.at = clock_now();
  post(message.text);
  rig_.settle();
  return message;
}

void rig_peer::post(std::string_view datagram) {
  std::string bytes(datagram);
  rig_.note(address, "sends " + sip_text{bytes}.summary());
  // After the note, so that the flow shows the plain text and not the encoded bytes.
  if (encode) bytes = encode(std::move(bytes));
  const socket_address to(daemon_address);
  if (::sendto(fd_.get(), bytes.data(), bytes.size(), 0, to.get(), to.size()) < 0) {
    rig_.fail({}, concat({address, " cannot send ", to_string(bytes.size()), " bytes"}));
  }
}

void rig_peer::serve_registrations() {
  auto_answer = [this](const sip_text& message) {
    if (message.method() != "REGISTER") return false;
    ++registrations;
    post(make_reply(message, 200).text);
    return true;
  };
  // REGISTERs that came before the handler was set are still in the inbox and get their answer
  // now. The handler only posts, hence the `settle` that follows.
  for (const sip_text& waiting : take("REGISTER")) auto_answer(waiting);
  rig_.settle();
}

}  // namespace fxsipd
