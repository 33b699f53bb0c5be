/*
 * Tests the wire frame of a notification. encode gives a header of kHeaderSize bytes, from which
 * bodyLength reads the size of the rest, followed by a body that decodeBody turns back into a name
 * and optional user information, or into an empty optional when the body is refused. The tests
 * check exact round trips of unusual UTF-16, a 100000-event batch, refusal of every truncation and
 * of hand-built malformed bodies, a nesting limit of kMaxDepth, and a decoding cost bounded by the
 * body's size. They also feed random mutations of encoded bodies to the fuzz entry point.
 */
#include "../linux/notification/frame.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace platform;
namespace frame = platform::notification_frame;

// Checks that the length read from the header equals the bytes that follow it, then decodes the
// body alone, as a reader that has split off the header would.
std::optional<Notification> roundTrip(const String& name, const std::optional<Value>& userInfo) {
    const std::string bytes = frame::encode(name, userInfo);
    EXPECT_EQ(frame::bodyLength(bytes), bytes.size() - frame::kHeaderSize);
    return frame::decodeBody(std::string_view(bytes).substr(frame::kHeaderSize));
}

Value eventDictionary(int i) {
    return Dictionary{{u"type", Value(u"FSE_CREATE_FILE")},
                      {u"path", Value(u"/home/user/folder/file-" + ascii(std::to_string(i)))},
                      {u"vnode_type", Value(u"VREG")}};
}

// The nullopt payload (no user information) must come back as nullopt, distinct from an empty
// string. Every other payload must compare equal after decoding, not merely decode.
TEST(NotificationFrame, PayloadsSurviveExactly) {
    const String surrogates{u'a', char16_t(0xD800), u'b', char16_t(0xDC00), char16_t(0xDFFF)};
    const String withNul{u'x', u'\0', u'y', u'\0'};
    const std::vector<std::optional<Value>> payloads = {
        std::nullopt,
        Value(String()),
        Value(Array()),
        Value(Dictionary()),
        Value(u"caf\u00e9 \U0001F600"),
        Value(surrogates),
        Value(withNul),
        Value(Dictionary{{withNul, Value(surrogates)}, {String(), Value(String())}}),
        Value(Array{Value(Array{Value(Array{})}),
                    Value(Dictionary{{u"k", Value(Array{Value(u"v")})}})}),
        Value(Dictionary{{u"events", Value(Array{eventDictionary(1), eventDictionary(2)})}}),
    };
    for (const auto& payload : payloads) {
        const auto decoded = roundTrip(u"qk_event", payload);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->name, u"qk_event");
        EXPECT_EQ(decoded->userInfo, payload);
    }
    // The name is carried as raw UTF-16 too, so surrogates and NULs in it survive unchanged.
    const auto oddName = roundTrip(surrogates + withNul, std::nullopt);
    ASSERT_TRUE(oddName);
    EXPECT_EQ(oddName->name, surrogates + withNul);
}

TEST(NotificationFrame, ABatchOfAHundredThousandEventsSurvives) {
    Array events;
    for (int i = 0; i < 100000; ++i) events.push_back(eventDictionary(i));
    Dictionary userInfo;
    userInfo.emplace(u"events", Value(std::move(events)));
    const Value batch(std::move(userInfo));
    const auto decoded = roundTrip(u"qk_event", batch);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->userInfo, batch);
}

TEST(NotificationFrame, MalformedBodiesAreRefused) {
    const std::string good = frame::encode(
        u"n", Value(Dictionary{{u"a", Value(Array{Value(u"b"), Value(Dictionary{})})}}));
    const std::string_view body = std::string_view(good).substr(frame::kHeaderSize);
    // Every truncation.
    for (std::size_t size = 0; size < body.size(); ++size) {
        EXPECT_FALSE(frame::decodeBody(body.substr(0, size))) << "cut at " << size;
    }
    ASSERT_TRUE(frame::decodeBody(body));

    const auto bytes = [](std::initializer_list<int> values) {
        std::string out;
        for (const int value : values) out.push_back(static_cast<char>(value));
        return out;
    };
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"trailing byte", std::string(body) + '\0'},
        {"unknown format", bytes({2, 0, 0})},
        {"user-info flag not 0 or 1", bytes({1, 0, 2})},
        {"unknown tag", bytes({1, 0, 1, 9})},
        {"string longer than the body", bytes({1, 0, 1, 1, 5, 'a', 0})},
        {"odd string bytes", bytes({1, 1, 'a'})},
        {"huge array count",
         bytes({1, 0, 1, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
        {"varint past 64 bits",
         bytes({1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02})},
        {"duplicate key", bytes({1, 0, 1, 3, 2, 1, 'k', 0, 1, 0, 1, 'k', 0, 1, 0})},
    };
    // Each case must be refused with an empty optional; the label is printed on failure.
    for (const auto& [what, text] : cases) EXPECT_FALSE(frame::decodeBody(text)) << what;
}

TEST(NotificationFrame, NestingIsBoundedSoAPeerCannotExhaustTheStack) {
    const auto nested = [](int depth) {
        std::string body{1, 0, 1};                       // format, empty name, user information
        for (int i = 0; i < depth; ++i) body += {2, 1};  // arrays of one element
        body += {1, 0};                                  // ... around an empty string
        return body;
    };
    // Exactly kMaxDepth nested arrays are accepted and one more is refused, so the limit is
    // inclusive. A million levels must be refused as well.
    EXPECT_TRUE(frame::decodeBody(nested(frame::kMaxDepth)));
    EXPECT_FALSE(frame::decodeBody(nested(frame::kMaxDepth + 1)));
    EXPECT_FALSE(frame::decodeBody(nested(1000000)));
}

TEST(NotificationFrame, DecodingStaysWithinABudgetOfTheBodysSize) {
    // Empty strings take two bytes each, and decoded tens of times that.
    std::string dense{1, 0, 1, 2};
    // The count is written as a varint, and the million two-byte entries that follow make the body
    // well formed at about two megabytes.
    frame::appendVarint(dense, 1000000);
    for (int i = 0; i < 1000000; ++i) dense += {1, 0};
    // splitBody accepts the structure, so decodeBody's refusal comes from the cost of building the
    // values, not from malformed bytes.
    EXPECT_TRUE(frame::splitBody(dense)) << "well formed";
    EXPECT_FALSE(frame::decodeBody(dense)) << "but too costly to build";

    // The densest payload of real use: a batch of nothing but losses.
    Array losses(100000, Value(Dictionary{{u"type", Value(u"FSE_SCAN")}}));
    const Value batch(Dictionary{{u"events", Value(std::move(losses))}});
    // The real-use extreme, 100000 one-key dictionaries, must still decode inside the budget.
    const auto decoded = roundTrip(u"qk_event", batch);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->userInfo, batch);
}

}  // namespace

// The fuzz target's entry point, called directly so that the mutations below run without a fuzzing
// engine.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// The fuzz target's property over mutations of well-formed bodies: bytes
// flipped, dropped, repeated or cut.
TEST(NotificationFrame, MutatedBodiesNeverCrashTheDecoder) {
    const std::string seeds[] = {
        notification_frame::encode(
            u"qk_event",
            Value(Dictionary{{u"events", Value(Array{eventDictionary(1), eventDictionary(2)})}})),
        notification_frame::encode(u"n",
                                   Value(Array{Value(Array{Value(String{char16_t(0xD800)})})})),
        notification_frame::encode(String(), std::nullopt),
    };
    // A fixed seed gives the same mutations on every run, so a crash repeats.
    std::mt19937 random(12345);
    for (const auto& seed : seeds) {
        const std::string body = seed.substr(notification_frame::kHeaderSize);
        for (int round = 0; round < 20000; ++round) {
            std::string mutated = body;
            // One to four edits per round. The loop stops once the body is empty, because the
            // position is taken modulo its size.
            for (int edits = 1 + random() % 4; edits > 0 && !mutated.empty(); --edits) {
                const std::size_t at = random() % mutated.size();
                switch (random() % 4) {
                    case 0:
                        mutated[at] = static_cast<char>(random());
                        break;
                    case 1:
                        mutated.erase(at, 1);
                        break;
                    case 2:
                        // Repeats the byte at the chosen position.
                        mutated.insert(at, 1, mutated[at]);
                        break;
                    default:
                        // Cuts the body from the chosen position on.
                        mutated.resize(at);
                        break;
                }
            }
            // The return value is ignored; the test fails only if a call crashes.
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(mutated.data()),
                                   mutated.size());
        }
    }
}

}  // namespace
