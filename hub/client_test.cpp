/*
 * Drives Client over loopback connections, either to a TTestPeer or to a free port where
 * connecting is expected to fail. Client signals a failure by a false or empty result, and failed
 * connects and sends also write a report to standard error. The tests therefore capture that
 * stream around the calls under test and compare or count its lines. Where an empty Receive could
 * have several causes, LastReceiveEnd tells them apart.
 */
#include "hub/client.h"

#include <gtest/gtest.h>

#include <string>

#include "hub/messages.h"
#include "hub/test_peer.h"

namespace {

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

TEST(Client, WithNoServerReportsOneConnectionFailureThenSendFailures) {
  const int port = TTestPeer::FreePort();
  Client client("127.0.0.1", port);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(client.Send("first"));
  // The unconnected socket is kept: these sends must report, not raise SIGPIPE.
  EXPECT_FALSE(client.Send("second"));
  EXPECT_FALSE(client.Send("third"));
  const std::string err = testing::internal::GetCapturedStderr();
  // The first Send fails inside Connect and returns before sending, so "first" has no send report.
  // The later two end in two line feeds: the one Send appends to the message and the one that ends
  // the report.
  EXPECT_EQ(err, "Client: Error: Can't connect remote host: 127.0.0.1:" + std::to_string(port) +
                     "\n" +
                     "Client: Error: Can't send message: second\n\n"
                     "Client: Error: Can't send message: third\n\n");
}

TEST(Client, CloseReturnsToIdleSoTheNextSendConnectsAgain) {
  const int port = TTestPeer::FreePort();
  Client client("127.0.0.1", port);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(client.Send("a"));
  client.Close();
  EXPECT_FALSE(client.Send("b"));
  const std::string err = testing::internal::GetCapturedStderr();
  // Close drops the kept socket, so the second Send goes through Connect again; without it "b"
  // would give a send failure instead.
  EXPECT_EQ(Count(err, "Can't connect remote host: "), 2u);
  EXPECT_EQ(Count(err, "Can't send message: "), 0u);
}

TEST(Client, CloseOfANeverConnectedClientIsSilent) {
  Client client("127.0.0.1", TTestPeer::FreePort());
  testing::internal::CaptureStderr();
  client.Close();
  client.Close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Client, AnAddressThatIsNoDottedQuadFailsToConnect) {
  Client client("localhost", 4000);  // never looked up
  testing::internal::CaptureStderr();
  EXPECT_FALSE(client.Send("x"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Client: Error: Can't connect remote host: localhost:4000\n");
}

TEST(Client, AddressesInTheirShortFormsConnect) {
  for (const char* host : {"127.1", "0x7f.0.0.1", "2130706433"}) {
    TTestPeer peer({}, false);
    Client client(host, peer.Port());
    EXPECT_TRUE(client.Send("x")) << host;
  }
}

TEST(Client, EveryLineEndsWithExactlyOneLineFeed) {
  TTestPeer peer({}, false);
  {
    // The client lives only in this block: its destructor closes the connection before the test
    // waits for the peer to finish.
    Client client("127.0.0.1", peer.Port());
    EXPECT_TRUE(SendHeader(client));
    EXPECT_TRUE(SendQuery(client, "n..*", ".*", ".*"));
    EXPECT_TRUE(client.Send(""));
  }
  ASSERT_TRUE(peer.WaitFinished());
  EXPECT_EQ(peer.Received(),
            std::string(kHubDeclaration) + "\n<Queries>\n" +
                "<Triple object=\"n..*\" attribute=\".*\" value=\".*\"/>\n</Queries>\n\n");
}

TEST(Client, SendQueryStopsAtTheFirstFailedLine) {
  Client client("127.0.0.1", TTestPeer::FreePort());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(SendQuery(client, "a", "b", "c"));
  const std::string err = testing::internal::GetCapturedStderr();
  // The opening line already fails to connect and the && chain ends there; going on would add a
  // send failure for each of the other two lines.
  EXPECT_EQ(Count(err, "Client: Error: "), 1u) << err;
}

TEST(Client, ReceiveKeepsEveryByteOfAChunkZeroBytesIncluded) {
  // The length is given because a plain C string would end at the zero byte, leaving only "abc".
  TTestPeer peer({std::string("abc\0def", 7)}, true);
  Client client("127.0.0.1", peer.Port());
  ASSERT_TRUE(client.Send("hello"));
  EXPECT_EQ(client.Receive(), std::string("abc\0def", 7));
  EXPECT_EQ(client.LastReceiveEnd(), Client::TReceiveEnd::None);
}

TEST(Client, ReceiveAfterThePeerClosedIsEmptyAndSilent) {
  TTestPeer peer({}, true);
  Client client("127.0.0.1", peer.Port());
  ASSERT_TRUE(client.Send("hello"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(client.Receive(), "");
  EXPECT_EQ(client.LastReceiveEnd(), Client::TReceiveEnd::Closed);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Client, ReceiveGivesUpAfterItsTimeOut) {
  TTestPeer peer({}, false);
  Client client("127.0.0.1", peer.Port(), 200);
  ASSERT_TRUE(client.Send("hello"));
  EXPECT_EQ(client.Receive(), "");
  EXPECT_EQ(client.LastReceiveEnd(), Client::TReceiveEnd::TimedOut);
}

TEST(Client, SendAfterThePeerWentAwayReportsInsteadOfDying) {
  TTestPeer peer({}, true);
  Client client("127.0.0.1", peer.Port());
  ASSERT_TRUE(client.Send("hello"));
  EXPECT_EQ(client.Receive(), "");  // the peer has closed
  testing::internal::CaptureStderr();
  // Send stands left of && so that it runs in all five rounds, even once the flag is false.
  bool all = true;
  // The first send after a close may still be accepted by the kernel; a
  // later one meets the reset connection (EPIPE, which must not be SIGPIPE).
  for (int i = 0; i < 5; ++i) all = client.Send(std::string(10000, 'x')) && all;
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(all);
  EXPECT_NE(err.find("Client: Error: Can't send message: "), std::string::npos);
}

}  // namespace
