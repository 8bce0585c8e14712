// SPDX-License-Identifier: GPL-3.0-or-later
#include "controller/poll.h"

#include <cstdint>

#include "protocol/wire.h"
#include "settings/numbers.h"

namespace controller {

// Picks a row by index with no arithmetic. Each row is {interval1, delay100, delay150, delay250}
// in milliseconds, in PollTiming's field order. For example, index 3 (5 requests per second) gives
// a 183 ms poll period and 100 ms before each status read.
PollTiming pollTiming(int reqFreqIdx)
{
    // Requests per second 2, 3, 4, 5, 6, 7, 8, 10 and the stored-only 12, 15.
    static constexpr PollTiming rows[] = {
        {483, 100, 150, 250}, {316, 100, 150, 250}, {233, 100, 150, 250}, {183, 100, 150, 250}, {150, 100, 150, 250},
        {126, 75, 120, 220},  {108, 60, 100, 200},  {83, 43, 85, 175},    {66, 33, 70, 150},    {50, 30, 60, 120},
    };
    // Both bounds are checked before indexing, so no index can read outside the ten rows.
    if (reqFreqIdx < 0 || reqFreqIdx > 9) return rows[4];
    return rows[reqFreqIdx];
}

// Letter case carries the direction: 'G'/'g', 'W'/'w' and 'U'/'u' are different states. "UNKNOWN"
// is also the sentinel that knownState compares against.
std::string_view stateText(char s)
{
    switch (s) {
    case 'S': return "STOPPED and LOCKED";
    case 'F': return "STOPPED and FREE";
    case 'X': return "RELEASED and FREE";
    case 'M': return "MOVING";
    case 'T': return "TRACKING";
    case 'G': return "GUIDING +";
    case 'g': return "GUIDING -";
    case 'W': return "LIMIT SW +";
    case 'w': return "LIMIT SW -";
    case 'U': return "SENSOR OVER TRESHOLD";
    case 'u': return "SENSOR BELOW TRESHOLD";
    case 'E': return "ERROR HALT";
    default: return "UNKNOWN";
    }
}

// This depends on the default branch's text staying "UNKNOWN" and on no listed letter mapping to
// it. If that text changed here only, every letter would count as known.
bool knownState(char s) { return stateText(s) != "UNKNOWN"; }

namespace {

// Plain decimal digits with an optional minus, fitting 32 bits. The integer
// rule of the edits also takes spaces and hexadecimal forms, which a garbled
// byte can produce ("1200" -> "x200", read as 512).
std::optional<std::int32_t> strictInteger(std::string_view t)
{
    // Only one leading minus is stripped. "--5" then fails on its second '-', a lone "-" fails as
    // empty, and "+5" fails because '+' is not a digit.
    const bool negative = !t.empty() && t.front() == '-';
    if (negative) t.remove_prefix(1);
    // Ten digits is the most a 32-bit value needs. Longer text is rejected before the loop, so the
    // 64-bit accumulator peaks at 9,999,999,999 and cannot overflow.
    if (t.empty() || t.size() > 10) return std::nullopt;
    std::int64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (negative) v = -v;
    // The range check comes after the sign is applied. "-2147483648" passes because it equals
    // INT32_MIN, while "2147483648" fails.
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return std::int32_t(v);
}

} // namespace

// The checks run in a fixed order and the first failure decides the verdict: parse, address, state
// letter, then fields. state and motorType are set before the address check, so WrongAddress and
// UnknownState results still carry them. sidTime and posit stay 0 unless the verdict is Accepted.
StrictReply readReplyStrictly(std::string_view reply, char address)
{
    StrictReply out;
    const std::optional<protocol::StatusReply> r = protocol::parseStatusReply(reply);
    if (!r) return out;
    out.state = r->state;
    out.motorType = r->motorType;
    if (r->address != address) {
        out.verdict = ReplyVerdict::WrongAddress;
        return out;
    }
    if (!knownState(r->state)) {
        out.verdict = ReplyVerdict::UnknownState;
        return out;
    }
    // A third field must exist even though only the first two are read, matching readStatusReply's
    // enoughFields rule.
    const std::optional<std::int32_t> sid = r->fields.size() >= 3 ? strictInteger(r->fields[0]) : std::nullopt;
    const std::optional<std::int32_t> pos = r->fields.size() >= 3 ? strictInteger(r->fields[1]) : std::nullopt;
    if (!sid || !pos) {
        out.verdict = ReplyVerdict::BadFields;
        return out;
    }
    out.verdict = ReplyVerdict::Accepted;
    out.sidTime = *sid;
    out.posit = *pos;
    return out;
}

// Unlike readReplyStrictly, this checks neither the address nor the state letter. Any parsed
// status reply fills the header, and an unlisted letter shows as "UNKNOWN".
std::optional<StatusDisplay> readStatusReply(std::string_view reply, int reqPos, int refSyst)
{
    std::optional<protocol::StatusReply> r = protocol::parseStatusReply(reply);
    if (!r) return std::nullopt;

    StatusDisplay d;
    const int code = static_cast<unsigned char>(r->address);
    d.i2cAddress = "I2C address: " + std::string(1, r->address) + " = " + std::to_string(code);
    const bool digit = r->motorType >= '0' && r->motorType <= '9';
    // Only '0' is shown as DC; '1' and any other character show STEPPER.
    d.motorType = r->motorType == '0' ? "Motor Type: DC with encoder" : "Motor Type: STEPPER";
    // A motor-type character that is no digit is shown and taken as a stepper.
    d.motorTypeValue = digit ? r->motorType - '0' : 1;
    d.status = "Status: " + std::string(stateText(r->state));
    d.internalState = "Internal State: (" + std::to_string(r->internalState) + ")";
    d.index = "Index = " + std::string(1, r->index);
    d.stateLetter = r->state;
    d.tracking = r->state == 'T';
    d.moving = r->state == 'M';
    d.errorHalt = r->state == 'E';

    // With fewer than three fields the header is returned set, enoughFields stays false, and
    // sidLabel and motLabel stay empty.
    if (r->fields.size() < 3) return d;
    d.enoughFields = true;
    d.sidLabel = "Sidereal clock timestep =  " + std::string(r->fields[0]);
    d.motLabel =
        (reqPos == 0 ? "Motor position =           " : "Encoder position =         ") + std::string(r->fields[1]);
    // This uses the edits' looser integer rule, not strictInteger, so the panel accepts forms that
    // the strict reading rejects.
    std::optional<std::int32_t> sid = settings::parseInteger(r->fields[0]);
    std::optional<std::int32_t> pos = settings::parseInteger(r->fields[1]);
    if (!sid || !pos) return d;
    d.converted = true;
    d.sidTime = *sid;
    d.posit = *pos;
    // The subtraction is done in unsigned 32 bits so that overflow wraps. For example, sid 1200
    // and pos 1150 give 50, while sid INT32_MIN and pos 1 wrap to INT32_MAX.
    d.sidCoor = static_cast<std::int32_t>(static_cast<std::uint32_t>(*sid) - static_cast<std::uint32_t>(*pos));
    // refSyst 1 labels the value "Sidereal position" and any other value labels it "Difference";
    // the number is the same either way.
    d.coorLabel =
        (refSyst == 1 ? "Sidereal position =        " : "Difference =               ") + std::to_string(d.sidCoor);
    d.sensorLabel = "Sensor value = " + std::string(r->fields[2]);
    return d;
}

} // namespace controller
