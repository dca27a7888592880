// The daemon's switches and timer settings, each with its default. Start-up fills them from the
// command line (app/command_line.h) and the configuration store before the event loop runs; after
// that they are plain data, and the few that change later say so. A switch is on when it is not 0.
#pragma once

#include <string>

namespace fxsipd {

// Where the user agent's configuration comes from.
inline constexpr int SYSCFG_COMMAND_LINE = 0;
inline constexpr int SYSCFG_ENVIRONMENT = 1;  // --envcfg
inline constexpr int SYSCFG_STORE = 2;        // --syscfg
inline int gi_syscfg_type = SYSCFG_COMMAND_LINE;

// The dialect of the texts sent to the line process.
inline constexpr int UI_DIALECT_DEFAULT = 0;
inline constexpr int UI_DIALECT_OLD = 1;  // --oldui: a reduced set.
inline constexpr int UI_DIALECT_CCP = 2;  // --newui: CCP/1.0 messages.
inline int gi_old_ui = UI_DIALECT_DEFAULT;

// Lines.
inline int gi_omode = 0;               // Service mode; 1 to 5 have line tables of their own.
inline int gi_no_ui = 0;               // One line, on standard input and output.
inline int gi_is_waiting = 1;          // Call waiting.
inline int gi_pound_key_as_digit = 0;  // A final '#' stays a dialled digit.
inline int gi_virtual_rb_tone = 0;     // Ring-back tone made locally.
inline int gi_lc_music_on_hold = 1;    // Music when the far side holds.
inline int gi_dial_on_hold = 1;        // Digits dialled while holding place a call.
inline int gi_dispatch = 0;            // Dispatch commands are accepted.
inline int gi_pending_lbc = 0;         // Queued calls are kept by line slot.
inline int gi_default_line = 0;        // The line preferred for incoming calls.
inline int gi_user_type = 0;           // 2: a line that is dialling also takes calls.
inline int gi_auto_idle = 0;           // ms from a far hang-up to idle; 0 is never.

// Accounts and registration.
inline int gi_p2p = 0;                       // Peer-to-peer mode; the configuration may change it.
inline int gi_pmode = 0;                     // Variant of registration and calls.
inline int gi_reg_mode = 0;                  // Variant of registration.
inline int gi_exp_mode = 0;                  // Variant of expiry handling.
inline int gi_reg_send_star = 0;             // REGISTER with "Contact: *"; changes at run time.
inline int gi_register_retry_interval = 10;  // s
inline int gi_ignore_reg_409 = 0;            // A 409 re-arms the refresh as a success does.
inline int gi_login_logout = 0;              // A refused login is reported to the line.
inline int gi_backup_svr = 0;                // The next account stands in for one that fails.
inline int gi_mul_svr = 0;                   // One account for each server, all registered.
inline int gi_mul_num = 0;                   // Several numbers on one account.
inline int gi_update_system_time = 0;        // The wall clock follows the registrar's Date.

// Signalling.
inline int gi_user_agent = 0;           // A User-Agent text was configured.
inline int gi_disable_route_field = 0;  // Messages are written without Route headers.
inline int gi_ignore_contact = 0;       // Requests in a dialog ignore the remote target.
inline int gi_early_media = 0;          // 183 with SDP instead of 180.
inline int gi_link_test = 0;            // Link test by OPTIONS.
inline int gi_spam_filter = 0;          // Datagrams that match the spam pattern are dropped.
inline int gi_no_keepalive = 0;         // No keep-alive datagrams.
inline int gi_tos = 0;                  // IP type of service of the SIP socket.
inline int gi_srv = 0;                  // --dnssrv-enable, which has no effect.

// Media.
inline int gi_dtmf_pt = 101;          // Payload type of telephone-event (RFC 2833).
inline int gi_outband_dtmf_type = 0;  // How DTMF is sent; 0 is in band, 1 is RFC 2833.
inline int gi_ptime = -1;             // Forced packet time in ms; -1 is none.
inline int gi_t38 = 0;                // T.38 fax is allowed.
inline int gi_alias_codec = 0;        // Each account has its own codec set.

// Datagram ciphers.
inline int gi_fast_crypt = 0;  // XTEA.
inline int gi_rc4_crypt = 0;
inline std::string gs_rc4_key;
inline int gi_et263_crypt = 0;
inline int gi_et263_crypt_t = 1;   // Kind.
inline int gi_et263_crypt_l = 40;  // Depth in bytes.
inline int gi_vos_crypt = 0;
inline int gi_avs_crypt = 0;
inline int gi_n2c_crypt = 0;

// Call timers, from the configuration store (app/sip_defaults.h). The transaction timers belong to
// transaction/sip_timer.h.
inline int unanswer_exp = 180000;        // ms that a call may ring.
inline int unanswer_fw_exp = 30000;      // ms of ringing before forwarding on no answer.
inline int gi_caller_drop_call_exp = 0;  // ms before an unanswered caller gives up; 0 is never.
inline int keepalive_exp = 10;           // s of silence before a keep-alive.

}  // namespace fxsipd
