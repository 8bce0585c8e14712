// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A command-line program's options as one table: what each option takes and
// within which range, the modes it belongs to, its help text and where its
// value goes. One parser reads a line against the table, one printer lays out
// the help. Pure; each program words its refusals in a Grammar of its own, so
// two programs keep their own messages over the same reading.

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// A command line that cannot be used; the message is one line for the user.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What an option's argument is read as.
enum class Kind {
    Flag,    // no argument
    Text,    // the argument as given
    Whole,   // a whole number in plain decimal digits, within [low, high]
    Decimal, // a number with a decimal point, within [low, high]
    Choice,  // one of `choices`
    Custom,  // read by the option's store, which throws UsageError itself
};

inline constexpr unsigned kEveryMode = ~0u;

// One row of a program's table, all but where the value goes.
struct Spec {
    std::string_view name = {};     // "--port"
    std::string_view argument = {}; // its name in the help ("COMn"); empty for a flag
    Kind kind = Kind::Flag;
    double low = 0;        // Whole, Decimal: the range, both ends included;
    double high = 0;       // high may be infinite
    bool list = false;     // Whole, Choice: items separated by commas
    bool distinct = false; // a list: an item given twice is refused
    std::vector<std::string_view> choices = {};
    std::string_view what = {};    // the value in the program's words ("a share"), for its messages
    std::string_view item = {};    // an item of a distinct list in the refusal's words ("controller")
    std::string_view ifEmpty = {}; // set: an empty argument is refused in these words
    std::string_view alias = {};   // another spelling, taken and not shown ("-h")
    // Asked for anywhere on the line, even as another option's value, this
    // option is taken alone and nothing else is read (help, version).
    bool alone = false;
    unsigned modes = kEveryMode; // a bit for each mode the option belongs to
    std::string_view help = {};  // its lines after the first start under the first

    bool spelled(std::string_view arg) const { return arg == name || (!alias.empty() && arg == alias); }
    bool takesArgument() const { return kind != Kind::Flag; }
};

// An option's argument read.
struct Value {
    std::string_view option = {};         // the option's name, for a store's own messages
    std::string_view text = {};           // the argument as given; empty for a flag
    std::int64_t whole = 0;               // Whole: the number; Choice: the index of the choice
    double number = 0;                    // Whole, Decimal: the number
    std::vector<std::int64_t> items = {}; // a list: each item's number or choice index
};

// How a program reads numbers and words its refusals. Every message is one
// line without the program's name.
struct Grammar {
    std::chars_format decimals = std::chars_format::fixed;              // general: an exponent is taken too
    std::size_t longestWhole = std::numeric_limits<std::size_t>::max(); // a longer text is no number
    std::string (*unknown)(std::string_view argument);
    std::string (*missing)(const Spec& option);
    std::string (*notANumber)(const Spec& option, std::string_view text); // also: none of the choices
    std::string (*outOfRange)(const Spec& option, std::string_view text);
    std::string (*empty)(const Spec& option); // an empty argument where `ifEmpty` is set
    std::string (*twice)(const Spec& option, std::string_view itemText, std::int64_t item);
};

// "--runs: \"x\" is not a whole number", "--runs: 0 is out of range (1 to 100)",
// "unknown option \"--x\"", "--port needs a value", "--port: no port name",
// "--address: controller 1 given twice"; decimals without an exponent, whole
// numbers of at most 12 characters. zarpo-tune's words and the benches'.
const Grammar& plainGrammar();

// Plain decimal digits with an optional "-" ("+", spaces and hex forms are no
// number), at most `longest` characters, fitting 64 bits.
std::optional<std::int64_t> readWhole(std::string_view text,
                                      std::size_t longest = std::numeric_limits<std::size_t>::max());

// A finite number with a decimal point whatever the locale ("2.5"); with
// `general` an exponent too ("1e3").
std::optional<double> readDecimal(std::string_view text, std::chars_format form = std::chars_format::fixed);

// The items between commas: n commas make n + 1 items, empty ones included
// ("" is one empty item).
std::vector<std::string_view> splitList(std::string_view text, char separator = ',');

// The argument of `option` read, checked and converted. Throws UsageError in
// the grammar's words.
Value readArgument(const Spec& option, std::string_view text, const Grammar& grammar);

// One option's entry in the help: "  --name ARG" padded to `column` (or two
// spaces when longer), then the help, its later lines indented to `column`.
std::string helpEntry(const Spec& option, std::size_t column);

// Where a row's value goes: called with the program's target and the value.
template <class Target>
using Store = void (*)(Target& target, const Value& value);

template <class Target>
struct Option : Spec {
    Store<Target> store = nullptr;
};

namespace detail {

template <class Member>
struct MemberOf;
template <class Class, class Field>
struct MemberOf<Field Class::*> {
    using type = Class;
};

inline void assign(bool& field, const Value&) { field = true; }
inline void assign(std::string& field, const Value& v) { field = std::string(v.text); }
inline void assign(double& field, const Value& v) { field = v.number; }
template <class T>
requires std::is_integral_v<T>
void assign(T& field, const Value& v) { field = static_cast<T>(v.whole); }
template <class T>
void assign(std::optional<T>& field, const Value& v)
{
    assign(field.emplace(), v);
}
template <class T>
void assign(std::vector<T>& field, const Value& v)
{
    field.clear();
    for (const std::int64_t item : v.items) field.push_back(static_cast<T>(item));
}

} // namespace detail

// A store that puts the value into a field of the target, or into a field of
// one of its fields: into<&Line::options, &Options::seed>. A flag sets a
// bool; a Text goes into a string; a number or a list into numbers.
template <auto First, auto... Rest>
void into(typename detail::MemberOf<decltype(First)>::type& target, const Value& value)
{
    detail::assign(((target.*First).*....*Rest), value);
}

// The row of `table` named or spelled `arg`, or none.
template <class Table>
const auto* find(const Table& table, std::string_view arg)
{
    const auto at = std::ranges::find_if(table, [&](const Spec& o) { return o.spelled(arg); });
    return at == std::ranges::end(table) ? nullptr : &*at;
}

// Reads `args` (the words after the program's name) against `table` in order,
// storing each value into `target`: an option given twice keeps the later
// value. Returns the names of the options given, in order. Throws UsageError
// in the grammar's words at the first word it cannot take.
template <class Table, class Target>
std::vector<std::string_view> parse(const Table& table, const Grammar& grammar, const std::vector<std::string>& args,
                                    Target& target)
{
    for (const auto& option : table) {
        if (option.alone && std::ranges::any_of(args, [&](const std::string& a) { return option.spelled(a); })) {
            option.store(target, Value{.option = option.name});
            return {option.name};
        }
    }
    std::vector<std::string_view> given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto* option = find(table, args[i]);
        if (!option) throw UsageError(grammar.unknown(args[i]));
        std::string_view text;
        if (option->takesArgument()) {
            if (i + 1 == args.size()) throw UsageError(grammar.missing(*option));
            text = args[++i];
        }
        option->store(target, readArgument(*option, text, grammar));
        given.push_back(option->name);
    }
    return given;
}

// The options section of the help, one entry a row in the table's order.
template <class Table>
std::string helpText(const Table& table, std::size_t column)
{
    std::string text;
    for (const Spec& option : table) text += helpEntry(option, column);
    return text;
}

// The first row of `table` that was given and does not belong to `mode`.
template <class Table>
const Spec* firstMisplaced(const Table& table, const std::vector<std::string_view>& given, unsigned mode)
{
    for (const Spec& option : table) {
        if (!(option.modes & mode) && std::ranges::find(given, option.name) != given.end()) return &option;
    }
    return nullptr;
}

// The names of the rows of `table` that `pick` picks, in the table's order.
template <class Table, class Pick>
std::vector<std::string_view> namesWhere(const Table& table, Pick pick)
{
    std::vector<std::string_view> names;
    for (const Spec& option : table) {
        if (pick(static_cast<const Spec&>(option))) names.push_back(option.name);
    }
    return names;
}

// "a", "a and b", "a, b and c" (or another conjunction).
std::string listed(const std::vector<std::string_view>& words, std::string_view conjunction = "and");

} // namespace cli
