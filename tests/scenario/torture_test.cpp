// The messages of RFC 4475, each sent as it stands by a peer at the address of its top Via, and
// what the daemon answers: every valid one is read, and every invalid one is refused, or tolerated
// where the RFC allows it, or dropped when no answer could be built for it.
#include <algorithm>

#include "core/file.h"
#include "core/text.h"
#include "support/scenario.h"

namespace fxsipd {
namespace {

// What the peer gets for a file.
enum class answer {
  status,  // the response `status`, and for an INVITE no ringing
  call,    // 100, 180 and ringing; the handset answers with PCMU, and later hangs up
  rings,   // 100, 180 and ringing, until the daemon gives the call up
  drop,    // nothing at all
};

using check = void (*)(const sip_text& sent, const sip_text& answer);

struct torture_case {
  const char* name;  // of the file, which RFC 4475 gives the message
  answer kind;
  const char* status = "";
  check more = nullptr;
};

constexpr const char* PEER_ADDRESS = "127.0.0.3:5099";

void has_allow(const sip_text&, const sip_text& answer) {
  EXPECT_FALSE(answer.header("Allow").empty());
}

void echoes_every_via(const sip_text& sent, const sip_text& answer) {
  EXPECT_EQ(answer.headers("Via"), sent.headers("Via"));
}

const torture_case torture_cases[] = {
    // Valid messages (section 3.1.1).
    {"wsinv", answer::status, "481"},
    {"wsinv_notag", answer::call},
    {"intmeth", answer::status, "501", has_allow},
    // The same as an OPTIONS, which is answered: its parties come back as they came.
    {"intmeth_options", answer::status, "200",
     [](const sip_text& sent, const sip_text& answer) {
       EXPECT_TRUE(answer.header("To").starts_with(sent.header("To") + ";tag=")) << answer.text;
       EXPECT_EQ(answer.from_tag(), "_token~1'+`*%!-.");
     }},
    {"esc01", answer::status, "404"},
    {"esc01_ours", answer::call},
    {"escnull", answer::status, "405", has_allow},
    {"escnull_options", answer::status, "200",
     [](const sip_text&, const sip_text& answer) {
       EXPECT_EQ(answer.header_uri("To"), "sip:null-%00-null@example.com");
       EXPECT_EQ(answer.header_uri("From"), "sip:null-%00-null@example.com");
     }},
    {"esc02", answer::status, "501", has_allow},
    {"lwsdisp", answer::status, "200", has_allow},
    {"longreq", answer::call, "", echoes_every_via},
    {"dblreq", answer::status, "405", has_allow},
    {"dblreq_options", answer::status, "200", has_allow},
    {"semiuri", answer::status, "404"},
    {"transports", answer::status, "200", echoes_every_via},
    {"mpart01", answer::status, "415"},
    {"mpart01_invite", answer::status, "415"},
    {"unreason", answer::drop},
    {"noreason", answer::drop},
    // Invalid messages (section 3.1.2).
    {"badinv01", answer::status, "400",
     [](const sip_text&, const sip_text& answer) { EXPECT_EQ(answer.from_tag(), "134161461246"); }},
    {"clerr", answer::status, "400"},
    {"ncl", answer::status, "400"},
    // Its Via asks for TCP; the answer goes over UDP.
    {"scalar02", answer::status, "400"},
    {"scalar02_options", answer::status, "400",
     [](const sip_text&, const sip_text& answer) {
       EXPECT_EQ(answer.header("CSeq"), "36893488147419103232 OPTIONS");
     }},
    {"scalar02_invite", answer::status, "400"},
    {"scalarlg", answer::drop},
    {"quotbal", answer::status, "400",
     [](const sip_text&, const sip_text& answer) {
       EXPECT_EQ(answer.header_uri("To"), "sip:1001@127.0.0.1");
     }},
    {"ltgtruri", answer::status, "400"},
    {"lwsruri", answer::status, "400"},
    {"lwsstart", answer::rings},
    {"trws", answer::status, "200"},
    {"escruri", answer::rings},
    {"baddate", answer::call},
    {"regbadct", answer::status, "405", has_allow},
    {"badaspec", answer::status, "200"},
    {"baddn", answer::status, "200"},
    {"badvers", answer::status, "505"},
    {"mismatch01", answer::status, "400"},
    // 501 would do as well.
    {"mismatch02", answer::status, "400"},
    {"bigcode", answer::drop},
    // Transaction identifiers (section 3.2).
    {"badbranch", answer::status, "200"},
    // Application layer (section 3.3).
    {"insuf", answer::drop},
    {"unkscm", answer::status, "416"},
    {"novelsc", answer::status, "416"},
    {"unksm2", answer::status, "405", has_allow},
    {"unksm2_invite", answer::rings},
    {"bext01", answer::status, "420",
     [](const sip_text&, const sip_text& answer) {
       EXPECT_EQ(answer.headers("Unsupported"),
                 (texts{"nothingSupportsThis", "nothingSupportsThisEither"}));
     }},
    {"bext01_invite", answer::status, "420"},
    {"invut", answer::status, "415"},
    {"regaut01", answer::status, "405", has_allow},
    {"regaut01_invite", answer::call},
    {"multi01", answer::status, "400",
     [](const sip_text&, const sip_text& answer) {
       EXPECT_EQ(answer.header("CSeq"), "5 INVITE");
       EXPECT_EQ(answer.call_id(), "multi01.98asdh@192.0.2.1");
     }},
    {"mcl01", answer::status, "400"},
    {"bcast", answer::drop},
    {"zeromf", answer::status, "200", has_allow},
    {"cparam01", answer::status, "405", has_allow},
    {"cparam02", answer::status, "405", has_allow},
    {"regescrt", answer::status, "405", has_allow},
    {"sdp01", answer::status, "406",
     [](const sip_text&, const sip_text& answer) {
       EXPECT_TRUE(answer.header("Warning").starts_with("399 ")) << answer.text;
     }},
    // RFC 2543 (section 3.4).
    {"inv2543", answer::call, "",
     [](const sip_text& sent, const sip_text& answer) {
       EXPECT_EQ(answer.header("Via"), sent.header("Via"));
       EXPECT_EQ(answer.header_uri("From"), sent.header("From"));
       EXPECT_TRUE(answer.from_tag().empty());
       EXPECT_FALSE(answer.to_tag().empty());
     }},
};

// The file of a case: its name with '-' for '_'.
sip_text torture_message(std::string_view name) {
  std::string file(name);
  std::replace(file.begin(), file.end(), '_', '-');
  return {read_file(concat({RFC4475_DIR, "/", file, ".sip"})).value()};
}

// What stands between the blanks of the request line, however many there are.
std::string request_uri(const sip_text& sent) {
  const std::string start_line = sent.start_line();
  std::string_view line = trim(start_line);
  take_until(line, ' ');
  line = trim(line);
  return std::string(take_until(line, ' '));
}

// The peer's side of the call or transaction that `sent` started, as the daemon's first answer
// shows it.
sip_leg leg_of(rig_peer& peer, const sip_text& sent, const sip_text& first) {
  sip_leg leg{.peer = &peer, .call_id = first.call_id(), .local = first.header("From")};
  leg.invite = sent;
  leg.learn(first);
  return leg;
}

using torture = scenario_with<torture_case>;

TEST_P(torture, message_gets_its_answer) {
  const torture_case& c = GetParam();
  start_registered();
  rig_peer& peer = add_peer(PEER_ADDRESS);
  const sip_text sent = peer.send(torture_message(c.name));
  const bool invite = sent.method() == "INVITE";

  switch (c.kind) {
    case answer::drop:
      peer.expect_nothing();
      phone.expect_nothing();
      break;
    case answer::status: {
      const sip_text response = peer.expect(c.status);
      EXPECT_EQ(response.cseq_method(), sent.cseq_method());
      if (c.more != nullptr) c.more(sent, response);
      if (invite) leg_of(peer, sent, response).ack(response, {.uri = request_uri(sent)});
      phone.expect_nothing();
      phone.expect_media({});
      break;
    }
    case answer::call:
    case answer::rings: {
      const sip_text trying = peer.expect("100 INVITE");
      sip_leg call = leg_of(peer, sent, trying);
      const sip_text ringing = call.expect("180 INVITE");
      if (c.more != nullptr) c.more(sent, ringing);
      const texts shown = phone.take();
      EXPECT_NE(std::find(shown.begin(), shown.end(), "rg1"), shown.end());
      if (c.kind == answer::rings) {
        call.ack(peer.await("408 INVITE", 200s), {.uri = request_uri(sent)});
        peer.take("180");
        phone.take();
      } else {
        phone.send("hd");
        const sip_text ok = call.expect("200 INVITE");
        EXPECT_TRUE(ok.body_line("m=audio ").ends_with(" RTP/AVP 0"));
        call.ack(ok);
        hang_up(phone, call);
      }
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, torture, testing::ValuesIn(torture_cases), case_name);

using status_line = scenario;

// A status code has three digits (RFC 3261 section 7.2), and the version any letter case (section
// 7.1).
TEST_F(status_line, is_read_as_the_grammar_has_it) {
  start_registered();
  sip_leg call = dial(phone);
  const sip_text busy = server.make_reply(call.invite, 486);
  const std::string headers = busy.text.substr(busy.start_line().size());
  server.send({"SIP/2.0 4294967782 Busy Here" + headers});  // 486 more than 2^32
  call.expect_nothing();
  // A response read as a request would be refused, to our own Via, and so end the call.
  server.send({"sip/2.0 180 Ringing" + headers});
  phone.expect({"wt"});
  call.expect_nothing();
  server.send({"sip/2.0 486 Busy Here" + headers});
  call.expect("ACK");
  phone.send("hu");
}

using refusal = scenario;

// A request that could not be read is answered without a transaction (RFC 3261 section 8.2.7): a
// repetition gets the same answer, To tag and all, and an ACK or a CANCEL gets none.
TEST_F(refusal, of_an_unreadable_request_holds_nothing) {
  start_registered();
  rig_peer& peer = add_peer(PEER_ADDRESS);
  const sip_text clerr = torture_message("clerr");
  peer.send(clerr);
  const sip_text first = peer.expect("400 INVITE");
  EXPECT_FALSE(first.to_tag().empty());
  EXPECT_EQ(leftovers(), texts{});

  peer.send(clerr);
  EXPECT_EQ(peer.expect("400 INVITE").text, first.text);
  leg_of(peer, clerr, first).ack(first, {.uri = request_uri(clerr)});
  std::string cancel = clerr.text;
  cancel.replace(cancel.find("8 INVITE"), 8, "8 CANCEL");
  peer.send({"CANCEL" + cancel.substr(cancel.find(' '))});
  peer.expect_nothing();
  phone.expect_nothing();
}

}  // namespace
}  // namespace fxsipd
