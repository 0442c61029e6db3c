/*
 * Speaks SMTP over one CKelSocket. Each command is written as a single string, and its reply is
 * read through the last line to give 0, the other code, or -1. Arguments are checked before
 * anything is sent. Message data is encoded and terminated by the SmtpDataWriter, whose Begin
 * comes before Encode and Finish.
 */
#include "net/kel_smtp.h"

#include <string_view>

#include "core/script_raise.h"

namespace net {

namespace {

// A reply of more lines than this is not a mail server talking.
constexpr int kMaxReplyLines = 1000;
// Close waits this long for the answer to QUIT.
constexpr int32_t kQuitWaitMs = 2000;

// With address set, angle brackets are also refused, because addresses are sent inside <...>.
void CheckArgument(std::string_view text, bool address) {
  for (char c : text)
    if (c == '\r' || c == '\n' || c == '\0' || (address && (c == '<' || c == '>')))
      core::RaiseStatus(com::E_INVALIDARG);
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

const core::RuntimeClass CKelSmtp::kRuntimeClass{"CKelSmtp", &core::CKelSafeObject::kRuntimeClass,
                                                 [] { return static_cast<core::CKelSafeObject*>(new CKelSmtp); }};

using Rows = core::RowsOf<CKelSmtp>;
constexpr core::DispatchRow CKelSmtp::kRows[] = {
    Rows::Method<&CKelSmtp::Close>("Close"),
    Rows::Method<&CKelSmtp::Connect>("Connect"),
    Rows::Method<&CKelSmtp::SSLConnect>("SSLConnect"),
    Rows::Method<&CKelSmtp::Hello>("Hello"),
    Rows::Method<&CKelSmtp::MailFrom>("mailFrom"),
    Rows::Method<&CKelSmtp::RcptTo>("rcptTo"),
    Rows::Method<&CKelSmtp::SendData>("sendData"),
    Rows::Method<&CKelSmtp::BeginData>("BeginData"),
    Rows::Method<&CKelSmtp::EndData>("EndData"),
    Rows::Method<&CKelSmtp::WriteData>("WriteData"),
    Rows::Method<&CKelSmtp::Reset>("Reset"),
    Rows::Method<&CKelSmtp::SendMail>("sendMail"),
};
constexpr core::DispatchTable CKelSmtp::kDispatchTable = core::MakeTable(kRows, &core::CKelSafeObject::kDispatchTable);

CKelSmtp::CKelSmtp() : socket_(com::ComPtr<CKelSocket>::Attach(new CKelSocket)) {}

CKelSmtp::~CKelSmtp() { socket_->Close(); }

void CKelSmtp::Send(const std::string& bytes) {
  // With no open socket, nothing is sent, and the reply read that follows yields -1.
  if (socket_->Handle() >= 0) socket_->WriteText(bytes);
}

int32_t CKelSmtp::ReadReply(int32_t expected) {
  int32_t code = -1;
  // Bounds multi-line replies: after 1000 lines with no final line, the socket is closed and -1 is
  // returned.
  for (int lines = 0; lines < kMaxReplyLines; ++lines) {
    if (socket_->Handle() < 0) return -1;
    std::u16string line;
    try {
      line = socket_->ReadLine();
    } catch (const core::ScriptRaise&) {
      return -1;  // closed, or a line beyond any reply's length
    }
    // A reply line must begin with three digits, followed by a space, a hyphen or nothing.
    if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]) ||
        (line.size() > 3 && line[3] != u' ' && line[3] != u'-')) {
      // Not a reply line (also what a dropped connection leaves behind).
      return -1;
    }
    // The first line's code is kept. For example, "250-a" then "250 b" with 250 expected gives 0.
    int32_t lineCode = (line[0] - u'0') * 100 + (line[1] - u'0') * 10 + (line[2] - u'0');
    if (code < 0) code = lineCode;
    // A space after the code, or a bare code, marks the last line of the reply.
    if (line.size() == 3 || line[3] == u' ') return code == expected ? 0 : code;
  }
  socket_->Close();
  return -1;
}

int32_t CKelSmtp::Command(const std::string& line, int32_t expected) {
  Send(line);
  return ReadReply(expected);
}

void CKelSmtp::Close() {
  if (socket_->Handle() >= 0) {
    // QUIT gets a 2 s bound so that a silent server cannot hold Close; the timeout is reset to
    // none afterwards.
    socket_->SetTimeouts(kQuitWaitMs);
    Command("QUIT\r\n", 221);
  }
  socket_->Close();
  socket_->SetTimeouts(0);
}

int32_t CKelSmtp::Connect(const std::string& host, int32_t port) {
  if (socket_->Connect(host, port) != 0) return -1;
  return ReadReply(220);
}

int32_t CKelSmtp::SSLConnect(const std::string& host, int32_t port) {
  if (socket_->Connect(host, port) != 0) return -1;
  if (socket_->SSLConnect() != 0) return -1;  // the socket is closed by then
  return ReadReply(220);
}

int32_t CKelSmtp::Hello(const std::string& domain) {
  CheckArgument(domain, false);
  return Command("HELO " + domain + "\r\n", 250);
}

int32_t CKelSmtp::MailFrom(const std::string& address) {
  CheckArgument(address, true);
  return Command("MAIL FROM: <" + address + ">\r\n", 250);
}

int32_t CKelSmtp::RcptTo(const std::string& address) {
  CheckArgument(address, true);
  return Command("RCPT TO: <" + address + ">\r\n", 250);
}

int32_t CKelSmtp::BeginData() {
  data_.Begin();
  return Command("DATA\r\n", 354);
}

void CKelSmtp::WriteData(const std::string& text) { Send(data_.Encode(text)); }

int32_t CKelSmtp::EndData() { return Command(data_.Finish(), 250); }

int32_t CKelSmtp::SendData(const std::string& text) {
  // A non-zero reply to DATA ends here and is returned without sending any text.
  if (int32_t result = BeginData()) return result;
  // The text and its end in one send.
  std::string data = data_.Encode(text);
  return Command(data + data_.Finish(), 250);
}

int32_t CKelSmtp::Reset() { return Command("RSET\r\n", 250); }

int32_t CKelSmtp::SendMail(const std::string& from, const std::string& to, const std::string& text) {
  // Both addresses are checked before any command goes out, so a bad recipient sends nothing at
  // all.
  CheckArgument(from, true);
  CheckArgument(to, true);
  if (int32_t result = MailFrom(from)) return result;
  if (int32_t result = RcptTo(to)) return result;
  if (int32_t result = SendData(text)) return result;
  // After a successful send, RSET clears the transaction so the connection can carry another mail.
  // The RSET reply's result is what is returned.
  return Reset();
}

}  // namespace net
