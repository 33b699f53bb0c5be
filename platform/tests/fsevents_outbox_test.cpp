/*
 * These tests check an Outbox that queues backend Records up to a depth fixed at construction and
 * hands them to a reader as byte packets of whole encoded records. A reader calls nextPacket with
 * a byte limit, decodes the bytes, and then passes the same packet to consume; only consume
 * removes records. Records pushed past the depth are replaced by a single dropped record, and
 * consecutive losses merge into one. A combined record pushed without extended info becomes a
 * loss.
 */
#include <gtest/gtest.h>

#include "fsevents/outbox.h"
#include "support/fsevents_records.h"

namespace {

namespace fse = platform::fsevents;
using fse::backend::Outbox;
using fse::backend::Record;

// Builds a create-file record with mode 0100644, a regular file, whose only argument besides the
// mode is the given path.
Record created(const std::string& path) {
    Record record;
    record.type = fse::kCreateFile;
    record.path = path;
    record.mode = 0100644;
    return record;
}

// Hands everything over in packets of at most maxBytes; the records in order.
std::vector<fse::testing::DecodedRecord> drain(Outbox& outbox,
                                               std::size_t maxBytes = fse::kMaxReadBytes) {
    std::vector<fse::testing::DecodedRecord> all;
    // The loop keeps running while a loss is still waiting to be reported, because empty() stays
    // false until then, as the depth-one test below relies on.
    while (!outbox.empty()) {
        const Outbox::Packet packet = outbox.nextPacket(maxBytes);
        EXPECT_LE(packet.bytes.size(), maxBytes);
        const auto records = fse::testing::decodeRecords(packet.bytes);
        EXPECT_TRUE(records) << "a packet holds whole records only";
        // Without this break a packet that fails to decode would never be consumed, and the loop
        // would keep fetching the same packet forever.
        if (!records) break;
        EXPECT_EQ(records->size(), packet.records);
        all.insert(all.end(), records->begin(), records->end());
        // Consuming only after decoding and checking mirrors a reader that takes a packet, copies
        // it out and then lets the outbox advance.
        outbox.consume(packet);
    }
    return all;
}

std::vector<std::string> describe(const std::vector<fse::testing::DecodedRecord>& records) {
    std::vector<std::string> result;
    for (const auto& record : records)
        result.push_back(record.dropped() ? "dropped" : record.paths[0]);
    return result;
}

TEST(FsEventsOutbox, PacketsHoldWholeRecordsUpToTheLimit) {
    Outbox outbox(1000);
    // Depth 1000 holds all 500 records, so nothing is lost and packet size is the only limit.
    for (int i = 0; i < 500; ++i) outbox.push(created("/file" + std::to_string(i)), false);
    const auto first = outbox.nextPacket(1000);
    EXPECT_LE(first.bytes.size(), 1000u);
    // A packet closes only when the next record would not fit. Each record here is 8 bytes of type
    // and pid, 4 plus path plus NUL for the path argument, 8 for the mode and 2 for the end
    // marker, which is 31 bytes for "/file499". That leaves less than 40 bytes unused.
    EXPECT_GT(first.bytes.size(), 1000u - 40) << "as many records as fit";
    // The first packet was never consumed, so the drain still begins at /file0 and returns all
    // 500.
    const auto records = drain(outbox, 1000);
    ASSERT_EQ(records.size(), 500u);
    EXPECT_EQ(records.back().paths[0], "/file499");
}

TEST(FsEventsOutbox, ARecordLargerThanThePacketLimitStillGoesAlone) {
    Outbox outbox(10);
    // At 2+4+202+8+2 bytes, this record alone is larger than the 100-byte limit used below.
    outbox.push(created("/" + std::string(200, 'x')), false);
    outbox.push(created("/b"), false);
    const Outbox::Packet packet = outbox.nextPacket(100);
    EXPECT_EQ(packet.records, 1u) << "never an empty packet, which would stall the stream";
    outbox.consume(packet);
    // Only "/b" is left after the oversized record was consumed.
    EXPECT_EQ(drain(outbox, 100).size(), 1u);
}

TEST(FsEventsOutbox, BeyondTheDepthRecordsGiveWayToOneDroppedRecord) {
    Outbox outbox(3);
    for (const char* path : {"/a", "/b", "/c", "/d", "/e"}) outbox.push(created(path), false);
    // The loss is not among the three held records; it waits until there is room and then comes
    // out after the consumed packet, ahead of /f.
    EXPECT_EQ(outbox.size(), 3u);
    // Room again: the loss is reported before anything kept after it.
    const Outbox::Packet packet = outbox.nextPacket(fse::kMaxReadBytes);
    outbox.consume(packet);
    outbox.push(created("/f"), false);
    EXPECT_EQ(describe(drain(outbox)), (std::vector<std::string>{"dropped", "/f"}));
}

TEST(FsEventsOutbox, TheLossIsReportedEvenWhenNothingFollows) {
    Outbox outbox(1);
    outbox.push(created("/a"), false);
    outbox.push(created("/b"), false);
    // With depth 1 the loss can only be reported once /a has been consumed, and it still appears
    // although nothing is pushed after it.
    EXPECT_EQ(describe(drain(outbox)), (std::vector<std::string>{"/a", "dropped"}));
}

TEST(FsEventsOutbox, ConsecutiveLossesMakeOneRecord) {
    Outbox outbox(10);
    outbox.pushDropped();
    outbox.pushDropped();
    outbox.push(created("/a"), false);
    // The two losses before /a merge into one dropped record, but a loss after /a is reported on
    // its own.
    outbox.pushDropped();
    EXPECT_EQ(describe(drain(outbox)), (std::vector<std::string>{"dropped", "/a", "dropped"}));
}

TEST(FsEventsOutbox, MergedRecordsWithoutExtendedInfoBecomeALoss) {
    Outbox outbox(10);
    Record record = created("/a");
    record.combined = true;
    // With extended info off, the combined flag cannot be sent, so the record becomes a loss.
    outbox.push(record, false);
    EXPECT_EQ(describe(drain(outbox)), (std::vector<std::string>{"dropped"}));
    // The same record with extended info keeps its type and gains kCombinedEvents in the type
    // word.
    outbox.push(record, true);
    const auto records = drain(outbox);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].typeWord, fse::kCreateFile | fse::kCombinedEvents);
}

}  // namespace
