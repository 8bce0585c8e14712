// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/wire.h"

namespace protocol {

// Builds the body in one allocation, since the reserve covers the address, the '&', the letters
// and the argument. For example 'A', "s", "500" gives "A&s500", and an empty argument gives a bare
// "A&R".
std::string commandBody(char a, std::string_view letters, std::string_view argument)
{
    std::string s;
    s.reserve(2 + letters.size() + argument.size());
    s += a;
    s += '&';
    s += letters;
    s += argument;
    return s;
}

namespace {

// The argument defaults to empty, for commands that take none.
std::string body(char a, std::string_view letters, std::string_view argument = {})
{
    return commandBody(a, letters, argument);
}

// The integer goes out as std::to_string decimal text, sign included, so 'B', "t", -250 gives
// "B&t-250".
std::string body(char a, std::string_view letters, std::int32_t argument)
{
    return body(a, letters, std::to_string(argument));
}

// isStatusReply uses the two length bounds, inclusive. kHeader is the number of fixed header
// characters, positions 0 to 4, that parseStatusReply reads before the data part.
constexpr std::size_t kMinReply = 7;
constexpr std::size_t kMaxReply = 36;
constexpr std::size_t kHeader = 5;

} // namespace

// Wraps the body with no escaping, so "A&R" becomes ":A&R#".
std::string frame(std::string_view b)
{
    std::string s;
    s.reserve(b.size() + 2);
    s += ':';
    s += b;
    s += '#';
    return s;
}

char addressChar(int index)
{
    // Only -1 (nothing chosen) is expected besides 0..15; anything else gets
    // the same harmless "?" that no controller answers to.
    if (index < 0 || index > 15) return '?';
    // Index 0 gives '@' (64), 1 gives 'A' and 15 gives 'O'. This is the same range isStatusReply
    // accepts as a reply's first character.
    return static_cast<char>(64 + index);
}

// Unlike the cmd bodies, this one comes back already framed: 'A' with encoder true gives ":A&Q1#".
std::string statusRequest(char address, bool encoder) { return frame(body(address, encoder ? "Q1" : "Q0")); }

// Each setting must equal the tested value exactly, and any other value leaves its bit clear. Bit
// 4 has the opposite sense: it is set when enableVoltIdx is 0. With limitSWP 1, invertDir 1,
// enableVoltIdx 1 and the rest 0, the byte is 1|8 = 9.
int polarityByte(const settings::TMYSETTINGS& s)
{
    int b = 0;
    if (s.setting_limitSWP == 1) b |= 1;
    if (s.setting_limitSWM == 1) b |= 2;
    if (s.setting_enableVoltIdx == 0) b |= 4;
    if (s.setting_invertDir == 1) b |= 8;
    if (s.setting_freeAtStop == 1) b |= 16;
    if (s.setting_IndexEdgeIdx == 1) b |= 32;
    if (s.setting_resetOnIndex == 1) b |= 64;
    if (s.setting_sensorDetectPol == 1) b |= 128;
    return b;
}

namespace cmd {
// Every function here returns an unframed body, and the caller still has to pass it through frame.
// Text overloads insert the edit text unchecked.
std::string resetCounters(char a) { return body(a, "R"); }
std::string polarity(char a, int byte) { return body(a, "y", std::int32_t{byte}); }
std::string refSystem(char a, std::int32_t refSyst) { return body(a, "C", refSyst); }
std::string stopTracking(char a) { return body(a, "N"); }
std::string freeMotor(char a) { return body(a, "F"); }
std::string releaseController(char a) { return body(a, "Z"); }
std::string sensorThreshold(char a, std::int32_t v) { return body(a, "h", v); }
std::string sensorThreshold(char a, std::string_view t) { return body(a, "h", t); }
std::string moveSpeed(char a, std::int32_t v) { return body(a, "s", v); }
std::string moveSpeed(char a, std::string_view t) { return body(a, "s", t); }
std::string acceleration(char a, std::int32_t v) { return body(a, "a", v); }
std::string acceleration(char a, std::string_view t) { return body(a, "a", t); }
std::string finalApproach(char a, std::int32_t v) { return body(a, "f", v); }
std::string finalApproach(char a, std::string_view t) { return body(a, "f", t); }
std::string stepPulseWidth(char a, std::int32_t v) { return body(a, "u", v); }
std::string stepPulseWidth(char a, std::string_view t) { return body(a, "u", t); }
std::string kp(char a, std::int32_t v) { return body(a, "p", v); }
std::string kp(char a, std::string_view t) { return body(a, "p", t); }
std::string ki(char a, std::int32_t v) { return body(a, "i", v); }
std::string ki(char a, std::string_view t) { return body(a, "i", t); }
std::string errorLimit(char a, std::int32_t v) { return body(a, "e", v); }
std::string errorLimit(char a, std::string_view t) { return body(a, "e", t); }
std::string integralLimit(char a, std::int32_t v) { return body(a, "j", v); }
std::string integralLimit(char a, std::string_view t) { return body(a, "j", t); }
std::string integralMaxSpeed(char a, std::int32_t v) { return body(a, "k", v); }
std::string integralMaxSpeed(char a, std::string_view t) { return body(a, "k", t); }
// The value is already scaled to thousandths by the caller and is sent as a plain decimal integer.
std::string siderealSpeed(char a, std::int32_t thousandths) { return body(a, "r", thousandths); }
std::string offsetTrackSpeed(char a, std::int32_t thousandths) { return body(a, "t", thousandths); }
std::string offsetTrackSpeed(char a, std::string_view t) { return body(a, "t", t); }
std::string guideSpeed(char a, std::int32_t thousandths) { return body(a, "g", thousandths); }
std::string stopMotor(char a) { return body(a, "S"); }
std::string resetIndex(char a) { return body(a, "J"); }
std::string startTracking(char a) { return body(a, "T"); }
std::string moveContinuous(char a, std::string_view t) { return body(a, "M", t); }
std::string changeSlewSpeed(char a, std::string_view t) { return body(a, "w", t); }
std::string moveBy(char a, std::string_view t) { return body(a, "D", t); }
std::string goTo(char a, std::string_view t) { return body(a, "G", t); }
// The sign is part of the letters, so the argument follows it directly: "A&P-" plus "200".
std::string pulseMinus(char a, std::string_view t) { return body(a, "P-", t); }
std::string pulsePlus(char a, std::string_view t) { return body(a, "P+", t); }
} // namespace cmd

bool isStatusReply(std::string_view reply)
{
    if (reply.size() < kMinReply || reply.size() > kMaxReply) return false;
    const auto first = static_cast<unsigned char>(reply.front());
    return first >= 64 && first <= 79 && reply.back() == '#';
}

// Every 'A', 'B' or 'C' ends a field, so n separators give n+1 fields. For example "12A-5B#" gives
// "12", "-5", "#". Empty data gives one empty field, and "A" alone gives two.
std::vector<std::string_view> splitDataPart(std::string_view data)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (c == 'A' || c == 'B' || c == 'C') {
            fields.push_back(data.substr(start, i - start));
            start = i + 1;
        }
    }
    fields.push_back(data.substr(start));
    return fields;
}

// The header takes fixed positions. The data part starts at kHeader, and since '#' is no
// separator, the last field always ends with the closing '#'.
std::optional<StatusReply> parseStatusReply(std::string_view reply)
{
    if (!isStatusReply(reply)) return std::nullopt;
    StatusReply r;
    r.address = reply[0];
    r.motorType = reply[1];
    r.state = reply[2];
    // The code is stored unsigned so that it reads 0 to 255.
    r.internalState = static_cast<unsigned char>(reply[3]);
    r.index = reply[4];
    r.fields = splitDataPart(reply.substr(kHeader));
    return r;
}

} // namespace protocol
