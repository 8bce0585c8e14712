// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/command_line.h"

#include <cmath>

#include "settings/numbers.h"

namespace cli {

namespace {

// For Whole, `whole` and `number` hold the same value; for Choice, they hold the choice's index;
// for Decimal, only `number` is set.
struct Item {
    std::int64_t whole = 0;
    double number = 0;
};

// Exact, case-sensitive match. With choices {"fast", "slow"}, "slow" gives 1 in both fields. An
// unmatched word is refused through notANumber.
Item readChoice(const Spec& option, std::string_view text, const Grammar& grammar)
{
    const auto at = std::ranges::find(option.choices, text);
    if (at == option.choices.end()) throw UsageError(grammar.notANumber(option, text));
    const auto index = static_cast<std::int64_t>(at - option.choices.begin());
    return {index, static_cast<double>(index)};
}

// One number or choice, checked against the option's range.
Item readItem(const Spec& option, std::string_view text, const Grammar& grammar)
{
    // A choice's index is not checked against low and high.
    if (option.kind == Kind::Choice) return readChoice(option, text, grammar);
    Item item;
    if (option.kind == Kind::Whole) {
        const auto whole = readWhole(text, grammar.longestWhole);
        if (!whole) throw UsageError(grammar.notANumber(option, text));
        item = {*whole, static_cast<double>(*whole)};
    } else {
        const auto number = readDecimal(text, grammar.decimals);
        if (!number) throw UsageError(grammar.notANumber(option, text));
        item.number = *number;
    }
    // The range includes both ends: with low 1 and high 100, "0" is refused and "100" is accepted.
    if (!(item.number >= option.low && item.number <= option.high)) throw UsageError(grammar.outOfRange(option, text));
    return item;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string plainNotANumber(const Spec& option, std::string_view text)
{
    std::string message = std::string(option.name) + ": " + quoted(text);
    switch (option.kind) {
    case Kind::Whole: return message + " is not a whole number";
    case Kind::Choice: return message + " is not " + listed(option.choices, "or");
    default: return message + " is not a number (such as 2.5)";
    }
}

std::string plainOutOfRange(const Spec& option, std::string_view text)
{
    // An infinite high end is worded as a lower bound only: low 1 gives "(1 or more)".
    const std::string range = std::isinf(option.high)
                                  ? settings::formatPoint(option.low) + " or more"
                                  : settings::formatPoint(option.low) + " to " + settings::formatPoint(option.high);
    return std::string(option.name) + ": " + std::string(text) + " is out of range (" + range + ")";
}

// Fixed form, so "1e3" is refused. The 12-character limit allows "-99999999999".
const Grammar kPlain{
    .decimals = std::chars_format::fixed,
    .longestWhole = 12,
    .unknown = [](std::string_view arg) { return "unknown option " + quoted(arg); },
    .missing = [](const Spec& option) { return std::string(option.name) + " needs a value"; },
    .notANumber = plainNotANumber,
    .outOfRange = plainOutOfRange,
    .empty = [](const Spec& option) { return std::string(option.name) + ": " + std::string(option.ifEmpty); },
    .twice =
        [](const Spec& option, std::string_view, std::int64_t item) {
            return std::string(option.name) + ": " + std::string(option.item) + " " + std::to_string(item) +
                   " given twice";
        },
};

} // namespace

const Grammar& plainGrammar() { return kPlain; }

std::optional<std::int64_t> readWhole(std::string_view text, std::size_t longest)
{
    // Length is checked before parsing, so an overlong string of digits is refused without being
    // read.
    if (text.empty() || text.size() > longest) return std::nullopt;
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars takes a leading "-" but not "+" or spaces. An out-of-range value sets `ec`. The
    // parse must also consume the whole text, so "12abc" is refused.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<double> readDecimal(std::string_view text, std::chars_format form)
{
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, form);
    // isfinite rejects whatever from_chars reads that is not finite, such as "inf" or "nan".
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// "a,,b" gives "a", "", "b", and "a," gives "a", "". The items are views into `text`.
std::vector<std::string_view> splitList(std::string_view text, char separator)
{
    std::vector<std::string_view> items;
    for (;;) {
        const auto at = text.find(separator);
        items.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return items;
        text.remove_prefix(at + 1);
    }
}

Value readArgument(const Spec& option, std::string_view text, const Grammar& grammar)
{
    // The Value's text refers to the caller's characters, which must outlive it.
    Value value{.option = option.name, .text = text};
    // This check runs before the kind check, so a Text option can refuse an empty argument too.
    if (option.takesArgument() && text.empty() && !option.ifEmpty.empty()) throw UsageError(grammar.empty(option));
    // Flag, Text and Custom options return only the text; a Custom store reads the text itself.
    if (option.kind != Kind::Whole && option.kind != Kind::Decimal && option.kind != Kind::Choice) return value;
    if (!option.list) {
        const Item item = readItem(option, text, grammar);
        value.whole = item.whole;
        value.number = item.number;
        return value;
    }
    for (std::string_view itemText : splitList(text)) {
        const Item item = readItem(option, itemText, grammar);
        // Items are compared by `whole`: for Whole the number, for Choice the index. So "1,2,1"
        // and "a,a" are both refused on the repeated item.
        if (option.distinct && std::ranges::find(value.items, item.whole) != value.items.end())
            throw UsageError(grammar.twice(option, itemText, item.whole));
        value.items.push_back(item.whole);
    }
    return value;
}

std::string helpEntry(const Spec& option, std::size_t column)
{
    std::string text = "  " + std::string(option.name);
    if (!option.argument.empty()) text += " " + std::string(option.argument);
    // With column 24, "  --port COMn" (13 characters) is padded with 11 spaces. A 23-character
    // entry gets only two spaces, since 25 > 24.
    text += text.size() + 2 <= column ? std::string(column - text.size(), ' ') : std::string("  ");
    bool first = true;
    // Each '\n' in the help begins a new line, indented to the column. An empty help still ends
    // the entry with a newline.
    for (std::string_view line : splitList(option.help, '\n')) {
        if (!first) text += std::string(column, ' ');
        text += line;
        text += '\n';
        first = false;
    }
    return text;
}

std::string listed(const std::vector<std::string_view>& words, std::string_view conjunction)
{
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Only the last gap gets the conjunction: {"a", "b", "c"} gives "a, b and c", one word
        // stands alone, and an empty list gives "".
        if (i > 0) text += i + 1 == words.size() ? " " + std::string(conjunction) + " " : std::string(", ");
        text += words[i];
    }
    return text;
}

} // namespace cli
