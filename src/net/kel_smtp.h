// CKelSmtp ("Velmar.Smtp"): a thin SMTP client. Each member sends one
// command over its own socket and checks the reply code; the script drives
// the dialogue in protocol order.
//
// Every member that talks to the server returns 0 when the reply carried
// the expected code, -1 when the connection failed (or the reply was not a
// reply), else the code the server sent.
//
// Rules:
//  1. Nothing a script passes can add a command: CR, LF or NUL in a
//     command argument, and "<" or ">" in an address, raise E_INVALIDARG
//     before anything is sent; message data goes through SmtpDataWriter.
//  2. A reply is always read to its last line, whatever its code, so the
//     next command never reads the stale rest of an earlier reply.
#pragma once

#include <cstdint>
#include <string>

#include "com/com_ptr.h"
#include "core/safe_object.h"
#include "net/kel_socket.h"
#include "net/smtp_data_writer.h"

namespace net {

class CKelSmtp : public core::CKelSafeObject {
 public:
  CKelSmtp();

  void Close();
  int32_t Connect(const std::string& host, int32_t port);
  int32_t SSLConnect(const std::string& host, int32_t port);
  int32_t Hello(const std::string& domain);
  int32_t MailFrom(const std::string& address);
  int32_t RcptTo(const std::string& address);
  int32_t SendData(const std::string& text);
  int32_t BeginData();
  int32_t EndData();
  void WriteData(const std::string& text);
  int32_t Reset();
  int32_t SendMail(const std::string& from, const std::string& to, const std::string& text);

  // The reply's code compared with expected (0, the other code, or -1).
  int32_t ReadReply(int32_t expected);

  static const core::RuntimeClass kRuntimeClass;
  static const core::DispatchRow kRows[];
  static const core::DispatchTable kDispatchTable;
  const core::RuntimeClass& GetRuntimeClass() const override { return kRuntimeClass; }
  const core::DispatchTable& GetDispatchTable() const override { return kDispatchTable; }

 protected:
  ~CKelSmtp() override;

 private:
  int32_t Command(const std::string& line, int32_t expected);
  void Send(const std::string& bytes);

  const com::ComPtr<CKelSocket> socket_;
  SmtpDataWriter data_;
};

}  // namespace net
