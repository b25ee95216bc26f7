// What a received block must be to count as a message, and the player record
// of an announce, field by field.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/network_session.h"
#include "raw_peer.h"

using rawpeer::Bytes;

namespace {

// The bytes as a read would leave them in a receive buffer that held junk.
int Receive(NetMessage& buffer, const Bytes& block) {
    // The buffer is filled with a nonzero byte first, so a check that counted on zeroes past the
    // received bytes would see junk instead.
    std::memset(&buffer, 0x55, sizeof buffer);
    // At most the buffer's size is copied, but the block's full size is returned, so a block
    // longer than the record (1045 bytes) is reported with its true count.
    std::memcpy(&buffer, block.data(), std::min(block.size(), sizeof buffer));
    return static_cast<int>(block.size());
}

// The cases show the rules: at least 20 bytes, the right four characters at the start, a length
// from 0 to 1024, and no more payload claimed than arrived. A block need not carry every byte
// after the payload: the first 20 bytes of the text message, "hi" included, still count.
TEST(ReceivedMessage, OnlyWholeMessagesWithTheMagicCount) {
    const Bytes text = rawpeer::Message(3, 2, -1, 101, rawpeer::TextPayload("hi"));
    Bytes badMagic = text;
    badMagic[0] = 'X';
    const struct {
        const char* what;
        Bytes block;
        bool message;
    } cases[] = {
        {"a text", text, true},
        {"exactly 20 bytes, empty payload", rawpeer::Message(104, 0, 0, 7), true},
        {"19 bytes", Bytes(text.begin(), text.begin() + 19), false},
        {"other four characters", badMagic, false},
        {"length -1", rawpeer::Message(3, -1, 101, 7), false},
        {"length 1025", rawpeer::Message(3, 1025, 101, 7, Bytes(1025, 'a')), false},
        {"length 0x7FFFFFFF", rawpeer::Message(3, 0x7FFFFFFF, 101, 7), false},
        {"length larger than what came", rawpeer::Message(3, 40, 101, 7, Bytes(10, 'a')), false},
        {"the payload without the three bytes after it", Bytes(text.begin(), text.begin() + 19 + 1), true},
        {"length 1024, full record", rawpeer::Message(3, 1024, 101, 7, Bytes(1024, 'a')), true},
        {"more than the record", Bytes(1045, 'M'), false},
    };
    for (const auto& c : cases) {
        NetMessage buffer;
        EXPECT_EQ(CheckReceivedMessage(buffer, Receive(buffer, c.block)), c.message) << c.what;
    }
}

// The short message lands on the long one's bytes, so after the check the 'L's past it and the
// junk in the terminator's place must all be zero.
TEST(ReceivedMessage, EverythingAfterThePayloadIsZero) {
    NetMessage buffer;
    // A long message first, then a short one in the same buffer.
    ASSERT_TRUE(CheckReceivedMessage(buffer, Receive(buffer, rawpeer::Message(3, 900, 1, 2, Bytes(900, 'L')))));
    Bytes shortText = rawpeer::Message(3, 2, 1, 2, rawpeer::TextPayload("ok"));
    shortText[19] = 'J';  // junk where the terminator goes
    shortText[20] = 'J';
    // A plain copy rather than Receive, so the earlier 900-byte payload stays in the buffer past
    // the short one.
    std::memcpy(&buffer, shortText.data(), shortText.size());
    ASSERT_TRUE(CheckReceivedMessage(buffer, static_cast<int>(shortText.size())));
    EXPECT_STREQ(buffer.payload, "ok");
    for (std::size_t i = 2; i < sizeof buffer.payload; ++i) ASSERT_EQ(buffer.payload[i], 0) << i;

    ASSERT_TRUE(CheckReceivedMessage(buffer, Receive(buffer, rawpeer::Message(104, 0, 0, 7))));
    EXPECT_STREQ(buffer.payload, "");
}

TEST(PlayerRecord, WrittenFieldByFieldAs152Bytes) {
    NetPlayer player = {};
    player.socket = -1;
    player.id = -1;
    player.isRequestChannel = 1;
    std::strcpy(player.name, "Ann");
    player.queue.count = 3;
    player.queue.head = reinterpret_cast<MessageNode*>(0x1234567887654321ULL);  // never sent
    NetMessage message;
    InitNetMessage(message, MSG_ANNOUNCE, NET_PLAYER_RECORD_SIZE, 0, 0);
    // Prefilled so that any byte the writer skips shows. The expected record is socket and id as
    // int32 -1, a request-channel byte and a zero byte, the name zero-filled up to byte 148, then
    // the queue count: 152 bytes, with no pointer value in it.
    std::memset(message.payload, 0x77, sizeof message.payload);
    WritePlayerRecord(player, message.payload);
    Bytes expected;
    rawpeer::PutInt32(expected, -1);
    rawpeer::PutInt32(expected, -1);
    expected.push_back(1);
    expected.push_back(0);
    expected.insert(expected.end(), {'A', 'n', 'n'});
    expected.resize(148, 0);  // the rest of the name, padding, two links
    rawpeer::PutInt32(expected, 3);
    EXPECT_EQ(Bytes(message.payload, message.payload + 152), expected);
}

TEST(PlayerRecord, ReadBackWithNamesCutAndTerminated) {
    NetMessage message;
    InitNetMessage(message, MSG_ANNOUNCE, NET_PLAYER_RECORD_SIZE, 0, 0);
    // The 128-byte name has no terminator; reading it back keeps its first 127 bytes and ends them
    // with one.
    const Bytes record = rawpeer::PlayerRecord(std::string(128, 'A'), true, 128);  // no terminator
    std::memcpy(message.payload, record.data(), record.size());
    NetPlayer player = {};
    ASSERT_TRUE(ReadPlayerRecord(message, player));
    EXPECT_EQ(std::string(player.name), std::string(127, 'A'));
    EXPECT_EQ(player.isRequestChannel, 1);
    // Only the exact record length is read; one byte less or more, none, and the largest payload
    // are all refused.
    for (int32_t length : {0, 151, 153, 1024}) {
        message.length = length;
        EXPECT_FALSE(ReadPlayerRecord(message, player)) << length;
    }
    char field[NET_PLAYER_NAME_SIZE];
    // CopyPlayerName cuts a 500-character name to the same 127 bytes.
    CopyPlayerName(field, std::string(500, 'n').c_str());
    EXPECT_EQ(std::string(field), std::string(127, 'n'));
}

TEST(Payload, TextsAreCutAt1024Bytes) {
    NetMessage message;
    InitNetMessage(message, MSG_TEXT, 0, -1, 1);
    const std::string longText(5000, 't');
    // The returned count is what was written, at most 1024 of the 5000; a terminator follows, as
    // the 1024-character string read back shows.
    EXPECT_EQ(WritePayloadText(message, longText.c_str(), 5000), 1024);
    EXPECT_EQ(std::string(message.payload), std::string(1024, 't'));
    // A shorter text written later is terminated after its own bytes, not left with the long
    // text's tail.
    EXPECT_EQ(WritePayloadText(message, "abc", 3), 3);
    EXPECT_STREQ(message.payload, "abc");
    WritePayloadInt(message, -123456);
    EXPECT_EQ(ReadPayloadInt(message), -123456);
}

}  // namespace
