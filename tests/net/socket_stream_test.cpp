// The socket as an IStream between two in-process ends, and the SMTP data
// transparency rule on its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/kel_socket.h"
#include "net/smtp_data_writer.h"

namespace net_test {
namespace {

using SocketPtr = com::ComPtr<net::CKelSocket>;

struct Pair {
  SocketPtr listening = SocketPtr::Attach(new net::CKelSocket);
  SocketPtr client = SocketPtr::Attach(new net::CKelSocket);
  SocketPtr server;
  Pair() {
    EXPECT_EQ(listening->Listen("127.0.0.1", 0), 0);
    EXPECT_EQ(client->Connect("127.0.0.1", listening->LocalPort()), 0);
    server = listening->AcceptOne();
  }
};

TEST(SocketStream, ReadWriteThroughIStream) {
  Pair pair;
  ASSERT_TRUE(pair.server);
  com::ComPtr<com::IStream> out, in;
  ASSERT_EQ(pair.client->QueryInterface(com::IID_IStream, out.outVoid()), com::S_OK);
  ASSERT_EQ(pair.server->QueryInterface(com::IID_IStream, in.outVoid()), com::S_OK);
  com::ULONG done = 0;
  EXPECT_EQ(out->Write("line\r\nrest", 10, &done), com::S_OK);
  EXPECT_EQ(done, 10u);
  // A line read leaves the rest in the buffer, and a stream read takes it from there.
  EXPECT_EQ(pair.server->ReadLine(), u"line");
  char buffer[16] = {};
  EXPECT_EQ(in->Read(buffer, sizeof buffer, &done), com::S_OK);
  EXPECT_EQ(std::string(buffer, done), "rest");
  // The operations a socket does not offer.
  uint64_t position;
  EXPECT_EQ(in->Seek(0, com::STREAM_SEEK_SET, &position), core::kStreamNotSupported);
  EXPECT_EQ(in->Commit(0), core::kStreamNotSupported);
  // The peer's end fails the next read and closes; then reads and writes
  // report a closed stream.
  pair.client->Close();
  EXPECT_EQ(in->Read(buffer, sizeof buffer, &done), net::TYPE_E_IOERROR);
  EXPECT_EQ(in->Read(buffer, sizeof buffer, &done), net::kStreamClosed);
  EXPECT_EQ(in->Write("x", 1, &done), net::kStreamClosed);
}

TEST(SocketStream, ResetLeavesTheParentsCountsAndList) {
  auto listening = SocketPtr::Attach(new net::CKelSocket);
  ASSERT_EQ(listening->Listen("127.0.0.1", 0), 0);
  listening->PutConnectLimit(5);
  auto client = SocketPtr::Attach(new net::CKelSocket);
  ASSERT_EQ(client->Connect("127.0.0.1", listening->LocalPort()), 0);
  SocketPtr accepted = listening->AcceptOne();
  ASSERT_TRUE(accepted);
  EXPECT_EQ(listening->CountFor(0x7F000001), 1);
  // Closing the listening socket shuts its connections down; each still
  // closes its own descriptor.
  listening->Close();
  EXPECT_GE(accepted->Handle(), 0);
  EXPECT_TRUE(accepted->Eof());
  accepted->Close();
  EXPECT_EQ(listening->CountFor(0x7F000001), 0);
  EXPECT_EQ(accepted->Handle(), -1);
}

TEST(SmtpDataWriter, TransparencyAcrossPieces) {
  struct Case {
    std::vector<std::string> pieces;
    std::string sent;  // pieces, then the end of the message
  };
  const Case cases[] = {
      {{"a\r\nb"}, "a\r\nb\r\n.\r\n"},
      {{"a\r\n"}, "a\r\n.\r\n"},
      {{""}, ".\r\n"},
      {{".\r\n"}, "..\r\n.\r\n"},                   // a lone dot cannot end the message
      {{"x\r\n.\r\nQUIT\r\n"}, "x\r\n..\r\nQUIT\r\n.\r\n"},
      {{"a\nb\rc"}, "a\r\nb\r\nc\r\n.\r\n"},      // bare LF and CR
      {{"a\r", "\n.b"}, "a\r\n..b\r\n.\r\n"},     // CR and LF in two pieces: one line end
      {{"a\r", "\r"}, "a\r\n\r\n.\r\n"},
      {{"a", ".b"}, "a.b\r\n.\r\n"},              // a dot inside a line stays single
      {{"a\n\r"}, "a\r\n\r\n.\r\n"},              // LF CR is two line ends
  };
  for (const Case& c : cases) {
    net::SmtpDataWriter writer;
    std::string sent;
    for (const std::string& piece : c.pieces) sent += writer.Encode(piece);
    sent += writer.Finish();
    EXPECT_EQ(sent, c.sent) << c.pieces[0];
  }
}

}  // namespace
}  // namespace net_test
