// SPDX-License-Identifier: GPL-3.0-or-later
#include "controller/poll.h"

#include <gtest/gtest.h>

using namespace controller;

namespace {

// Checks the timing row chosen for each index: indexes 0 to 9 each have a row of their own, and
// any index outside that range, negative or large, gets the same row as index 4 (150, 100, 150,
// 250).
TEST(PollTiming, RateTable)
{
    struct Row {
        int index;
        PollTiming t;
    };
    // Indexes 0 to 4 share the delays 100, 150 and 250 and differ only in the first interval; from
    // index 5 on, all four values fall together.
    const Row rows[] = {
        {0, {483, 100, 150, 250}},  {1, {316, 100, 150, 250}},    {2, {233, 100, 150, 250}},
        {3, {183, 100, 150, 250}},  {4, {150, 100, 150, 250}},    {5, {126, 75, 120, 220}},
        {6, {108, 60, 100, 200}},   {7, {83, 43, 85, 175}},       {8, {66, 33, 70, 150}},
        {9, {50, 30, 60, 120}},     {-1, {150, 100, 150, 250}},   {10, {150, 100, 150, 250}},
        {-7, {150, 100, 150, 250}}, {1000, {150, 100, 150, 250}},
    };
    for (const Row& r : rows) {
        PollTiming t = pollTiming(r.index);
        // Streaming the index into each check names the failing row, since every row runs inside
        // one loop.
        EXPECT_EQ(t.interval1, r.t.interval1) << r.index;
        EXPECT_EQ(t.delay100, r.t.delay100) << r.index;
        EXPECT_EQ(t.delay150, r.t.delay150) << r.index;
        EXPECT_EQ(t.delay250, r.t.delay250) << r.index;
    }
}

TEST(StatusReply, TrackingReplyInBothSystems)
{
    // The reply splits into a header (address C, motor digit 0, state T, internal-state character
    // '0', index '1') and three fields ended by A, B and C before the closing '#'; address and
    // internal state are shown as character codes, so C reads as 67 and '0' as 48.
    auto d = readStatusReply("C0T011200A1150B512C#", 0, 0);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->i2cAddress, "I2C address: C = 67");
    EXPECT_EQ(d->motorType, "Motor Type: DC with encoder");
    EXPECT_EQ(d->motorTypeValue, 0);
    EXPECT_EQ(d->status, "Status: TRACKING");
    EXPECT_EQ(d->internalState, "Internal State: (48)");
    EXPECT_EQ(d->index, "Index = 1");
    EXPECT_TRUE(d->tracking);
    EXPECT_FALSE(d->moving);
    EXPECT_EQ(d->sidLabel, "Sidereal clock timestep =  1200");
    EXPECT_EQ(d->motLabel, "Motor position =           1150");
    EXPECT_TRUE(d->converted);
    EXPECT_EQ(d->sidTime, 1200);
    EXPECT_EQ(d->posit, 1150);
    // The difference is sidereal time minus position: 1200 − 1150 = 50.
    EXPECT_EQ(d->sidCoor, 50);
    EXPECT_EQ(d->coorLabel, "Difference =               50");
    EXPECT_EQ(d->sensorLabel, "Sensor value = 512");

    // Passing 1 for both trailing arguments keeps the numbers but changes the wording of the
    // position and difference labels.
    auto s = readStatusReply("C0T011200A1150B512C#", 1, 1);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->motLabel, "Encoder position =         1150");
    EXPECT_EQ(s->coorLabel, "Sidereal position =        50");
}

TEST(StatusReply, PrefixesLineUp)
{
    auto a = readStatusReply("A1M0x3A2B1C#", 0, 0);
    auto b = readStatusReply("A1M0x3A2B1C#", 1, 1);
    ASSERT_TRUE(a && b);
    // Every value here is one digit (fields 3, 2 and 1, difference 3 − 2 = 1), so each label must
    // be 28 characters long whichever wording was chosen.
    for (const std::string& label : {*a->sidLabel, *a->motLabel, a->coorLabel, *b->motLabel, b->coorLabel})
        EXPECT_EQ(label.size(), 28u) << label; // 27-character prefix + one digit
}

TEST(StatusReply, NotAReply)
{
    // Each text is refused: too short, lacking the closing '#', starting with a character such as
    // P or ? in the address position, or otherwise not taken as a status reply.
    for (const char* text :
         {"RXFX", "A0S012", "P0S01A2B3C#", "?0S01A2B3C#", "OK#", "A0S01A2B3C", "A0S01123456789012345678901234567890A#"})
        EXPECT_FALSE(readStatusReply(text, 0, 0)) << text;
}

TEST(StatusReply, IncompleteOrUnconvertedData)
{
    // Too few fields: header only.
    auto few = readStatusReply("B1S01A#", 0, 0);
    // A header whose only field is empty still yields a reply with its status decoded; only the
    // parts built from the fields are missing.
    ASSERT_TRUE(few);
    EXPECT_EQ(few->status, "Status: STOPPED and LOCKED");
    EXPECT_FALSE(few->enoughFields);
    EXPECT_FALSE(few->sidLabel);

    // First field not a number: both labels shown as received, no positions.
    auto bad = readStatusReply("B1S0112x0A1150B512C#", 0, 0);
    ASSERT_TRUE(bad);
    // Three fields are present, so enoughFields holds even though the first of them cannot be
    // converted.
    EXPECT_TRUE(bad->enoughFields);
    EXPECT_EQ(bad->sidLabel, "Sidereal clock timestep =  12x0");
    EXPECT_EQ(bad->motLabel, "Motor position =           1150");
    EXPECT_FALSE(bad->converted);
}

TEST(StatusReply, HeaderCases)
{
    struct Case {
        const char* reply;
        const char* status;
        const char* motor;
        int motorValue;
    };
    // A letter such as Q that no table holds gives UNKNOWN, and lowercase g and u are states of
    // their own; motor digit 0 means DC with encoder, any other digit is a stepper carrying that
    // digit as its value, and a non-digit such as z counts as 1.
    const Case cases[] = {
        {"A1Q01A2B3C#", "Status: UNKNOWN", "Motor Type: STEPPER", 1},
        {"A7E01A2B3C#", "Status: ERROR HALT", "Motor Type: STEPPER", 7},
        {"A0g01A2B3C#", "Status: GUIDING -", "Motor Type: DC with encoder", 0},
        {"AzX01A2B3C#", "Status: RELEASED and FREE", "Motor Type: STEPPER", 1}, // no digit
        {"A0u01A2B3C#", "Status: SENSOR BELOW TRESHOLD", "Motor Type: DC with encoder", 0},
    };
    for (const Case& c : cases) {
        auto d = readStatusReply(c.reply, 0, 0);
        ASSERT_TRUE(d) << c.reply;
        EXPECT_EQ(d->status, c.status);
        EXPECT_EQ(d->motorType, c.motor);
        EXPECT_EQ(d->motorTypeValue, c.motorValue);
    }
    // errorHalt follows state letter E. In the next check the byte after the state letter is read
    // as unsigned, so \xC8 shows as 200; the literal is split because a hex escape would otherwise
    // swallow the following 1.
    EXPECT_TRUE(readStatusReply("A7E01A2B3C#", 0, 0)->errorHalt);
    // Internal-state codes above 127 read as 128..255.
    EXPECT_EQ(readStatusReply("A0S\xC8"
                              "1A2B3C#",
                              0, 0)
                  ->internalState,
              "Internal State: (200)");
}

TEST(StatusReply, DifferenceWrapsOnOverflow)
{
    // The first field is INT32_MIN and the second 1, so the difference INT32_MIN − 1 wraps to
    // INT32_MAX instead of being refused.
    auto d = readStatusReply("A0T0x-2147483648A1B0C#", 0, 0);
    ASSERT_TRUE(d && d->converted);
    EXPECT_EQ(d->sidCoor, 2147483647);
}

} // namespace

namespace {

TEST(StrictReply, OnlyTheControllersWellFormedRepliesCount)
{
    using V = ReplyVerdict;
    struct Row {
        const char* reply;
        V verdict;
        std::int32_t sid, pos;
    };
    // An accepted reply needs the expected address, a state letter from the table and at least
    // three fields, the first two being decimal 32-bit integers with an optional minus sign and
    // nothing else; the third may be empty, and an index character of '-' is accepted.
    const Row rows[] = {
        {"A0T011200A1150B512C#", V::Accepted, 1200, 1150},
        {"A1X0-1A-7B0C#", V::Accepted, 1, -7}, // a stepper, index "-", a negative field
        {"A0E01-2147483648A2147483647B0C#", V::Accepted, INT32_MIN, INT32_MAX},
        {"A0T011200A1150B#", V::Accepted, 1200, 1150}, // third field empty but present
        {"RXFX", V::NoReply, 0, 0},
        {"", V::NoReply, 0, 0},
        {"A0T01200#", V::BadFields, 0, 0},               // one field
        {"A0T01", V::NoReply, 0, 0},                     // too short for a status reply
        {"B0T011200A1150B512C#", V::WrongAddress, 0, 0}, // another controller
        {"@0T011200A1150B512C#", V::WrongAddress, 0, 0},
        {"A0Q011200A1150B512C#", V::UnknownState, 0, 0}, // "Q" is in no table
        {"A0t011200A1150B512C#", V::UnknownState, 0, 0},
        {"A0T011200A1150#", V::BadFields, 0, 0}, // two fields only
        {"A0T0112x0A1150B512C#", V::BadFields, 0, 0},
        {"A0T01x200A1150B512C#", V::BadFields, 0, 0},  // hexadecimal for the edits, garbled here
        {"A0T01 1200A1150B512C#", V::BadFields, 0, 0}, // a space
        {"A0T011200A11+0B512C#", V::BadFields, 0, 0},
        {"A0T01A1150B512C#", V::BadFields, 0, 0},      // empty first field
        {"A0T012147483648A0B0C#", V::BadFields, 0, 0}, // past 32 bits
        {"A0T01-A0B0C#", V::BadFields, 0, 0},
    };
    for (const Row& r : rows) {
        // The second argument is the address the reply must carry, so B and @ are refused as
        // WrongAddress against A.
        const StrictReply got = readReplyStrictly(r.reply, 'A');
        EXPECT_EQ(got.verdict, r.verdict) << r.reply;
        // Numbers are compared only for accepted replies; the other verdicts make no promise about
        // sidTime and posit.
        if (r.verdict == V::Accepted) {
            EXPECT_EQ(got.sidTime, r.sid) << r.reply;
            EXPECT_EQ(got.posit, r.pos) << r.reply;
        }
    }
    // The state letter and motor type travel with every status reply.
    EXPECT_EQ(readReplyStrictly("A1E011200A1150B512C#", 'A').state, 'E');
    EXPECT_EQ(readReplyStrictly("A1E011200A1150B512C#", 'A').motorType, '1');
}

TEST(StrictReply, EveryLetterOfTheStateTableIsKnown)
{
    // Case matters: lowercase g, w and u are states in their own right, while lowercase s and x
    // are not.
    for (char c : std::string_view("SFXMTGgWwUuE")) EXPECT_TRUE(knownState(c)) << c;
    for (char c : std::string_view("QsxZ0#")) EXPECT_FALSE(knownState(c)) << c;
}

} // namespace
