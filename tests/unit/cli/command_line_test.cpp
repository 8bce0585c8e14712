// SPDX-License-Identifier: GPL-3.0-or-later
// The option table, its parser and its help printer, on a small table that
// has a row of every kind.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cli/command_line.h"

namespace {

using cli::Kind;

// There is one field for each kind of table row. The initial values, such as count 1 and share
// 0.5, are what a parse leaves when the option is absent.
struct Line {
    // The seed sits in a nested struct so that the table can reach it through a two-member path in
    // cli::into.
    struct Inner {
        std::uint64_t seed = 0;
    };
    std::string name;
    std::optional<std::string> file;
    int count = 1;
    double share = 0.5;
    std::vector<int> ids;
    std::vector<int> kinds;
    Inner inner;
    std::string upper;
    bool quiet = false;
    bool help = false;
};

// These are the mode bits that rows name in .modes. Rows that leave .modes unset are not reported
// by firstMisplaced in these tests.
constexpr unsigned kA = 1, kB = 2;
// An infinite upper bound means the range has no top, and its refusal reads "0 or more".
constexpr double kNoEnd = std::numeric_limits<double>::infinity();

void storeUpper(Line& line, const cli::Value& v)
{
    // Any lower-case letter refuses the value. The exception text is prefixed with the option
    // name, and parse passes it on unchanged.
    if (v.text.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string_view::npos)
        throw cli::UsageError(std::string(v.option) + ": capitals only");
    line.upper = v.text;
}

// clang-format off
const cli::Option<Line> kTable[] = {
    {{.name = "--name", .argument = "NAME", .kind = Kind::Text, .ifEmpty = "no name", .help = "a name"},
     cli::into<&Line::name>},
    {{.name = "--file", .argument = "FILE", .kind = Kind::Text, .modes = kB, .help = "a file,\nwritten at the end"},
     cli::into<&Line::file>},
    {{.name = "--count", .argument = "N", .kind = Kind::Whole, .low = 1, .high = 100, .modes = kA, .help = "a count"},
     cli::into<&Line::count>},
    {{.name = "--share",
      .argument = "S",
      .kind = Kind::Decimal,
      .low = 0.05,
      .high = 1,
      .modes = kA,
      .help = "a share"},
     cli::into<&Line::share>},
    {{.name = "--ids",
      .argument = "LIST",
      .kind = Kind::Whole,
      .low = 0,
      .high = 15,
      .list = true,
      .distinct = true,
      .item = "id",
      .help = "ids"},
     cli::into<&Line::ids>},
    {{.name = "--kinds-of-things",
      .argument = "a|b|LIST",
      .kind = Kind::Choice,
      .list = true,
      .choices = {"a", "b"},
      .help = "kinds"},
     cli::into<&Line::kinds>},
    {{.name = "--seed", .argument = "N", .kind = Kind::Whole, .low = 0, .high = kNoEnd, .help = "a seed"},
     cli::into<&Line::inner, &Line::Inner::seed>},
    {{.name = "--upper", .argument = "WORD", .kind = Kind::Custom, .help = "a word in capitals"}, storeUpper},
    {{.name = "--quiet", .help = "nothing said"}, cli::into<&Line::quiet>},
    {{.name = "--help", .alias = "-h", .alone = true, .help = "this text"}, cli::into<&Line::help>},
};
// clang-format on

Line parsed(const std::vector<std::string>& args, std::vector<std::string_view>* given = nullptr)
{
    Line line;
    const auto names = cli::parse(kTable, cli::plainGrammar(), args, line);
    // The names are given in the order they appeared, one for each occurrence, so an option given
    // twice is listed twice.
    if (given) *given = names;
    return line;
}

TEST(CommandLineReaders, StrictNumbersAndLists)
{
    // readWhole takes decimal digits with an optional leading minus and nothing else: no plus
    // sign, spaces, hex or exponent. The second argument caps the text length, so 13 digits are
    // refused under a limit of 12. The value 2^63 - 1 is accepted and 2^63 is refused.
    const std::tuple<const char*, std::size_t, std::optional<std::int64_t>> wholes[] = {
        {"7", 20, 7},
        {"-3", 20, -3},
        {"007", 20, 7},
        {"+7", 20, std::nullopt},
        {" 7", 20, std::nullopt},
        {"7 ", 20, std::nullopt},
        {"0x10", 20, std::nullopt},
        {"1e3", 20, std::nullopt},
        {"2.5", 20, std::nullopt},
        {"", 20, std::nullopt},
        {"-", 20, std::nullopt},
        {"9223372036854775807", 20, 9223372036854775807},
        {"9223372036854775808", 20, std::nullopt}, // beyond 64 bits
        {"1234567890123", 12, std::nullopt},       // longer than allowed
        {"123456789012", 12, 123456789012},
    };
    for (const auto& [text, longest, value] : wholes) EXPECT_EQ(cli::readWhole(text, longest), value) << text;

    // The fixed form refuses an exponent that the general form accepts. The decimal mark is always
    // a point, and nan, inf, a plus sign and a value beyond the double range are all refused.
    const std::tuple<const char*, std::chars_format, std::optional<double>> decimals[] = {
        {"2.5", std::chars_format::fixed, 2.5},
        {"-0.5", std::chars_format::fixed, -0.5},
        {".5", std::chars_format::fixed, 0.5},
        {"1e9", std::chars_format::fixed, std::nullopt},
        {"1e9", std::chars_format::general, 1e9},
        {"2,5", std::chars_format::general, std::nullopt}, // a point whatever the locale
        {"+2", std::chars_format::general, std::nullopt},
        {"nan", std::chars_format::general, std::nullopt},
        {"inf", std::chars_format::general, std::nullopt},
        {"1e400", std::chars_format::general, std::nullopt},
        {"", std::chars_format::general, std::nullopt},
    };
    for (const auto& [text, form, value] : decimals) EXPECT_EQ(cli::readDecimal(text, form), value) << text;

    using Items = std::vector<std::string_view>;
    // Empty items are kept, so n separators always give n + 1 items, and the empty string gives
    // one empty item.
    EXPECT_EQ(cli::splitList(""), Items{""});
    EXPECT_EQ(cli::splitList("a"), Items{"a"});
    EXPECT_EQ(cli::splitList("a,,b,"), (Items{"a", "", "b", ""}));
    EXPECT_EQ(cli::splitList("x\ny", '\n'), (Items{"x", "y"}));

    EXPECT_EQ(cli::listed({}), "");
    EXPECT_EQ(cli::listed({"a"}), "a");
    EXPECT_EQ(cli::listed({"a", "b"}, "or"), "a or b");
    // The last pair is joined by the given word, "and" by default, and earlier items by commas.
    EXPECT_EQ(cli::listed({"a", "b", "c"}), "a, b and c");
}

TEST(CommandLineParse, EveryKindGoesWhereItsRowSays)
{
    std::vector<std::string_view> given;
    const Line line =
        parsed({"--name", "x", "--file", "", "--count", "100", "--share", "0.05", "--ids", "3,0,15",
                "--kinds-of-things", "b,a,b", "--seed", "18446744", "--upper", "ABC", "--quiet", "--count", "7"},
               &given);
    EXPECT_EQ(line.name, "x");
    // The file row has no ifEmpty, so an empty value is stored, whereas --name refuses one.
    EXPECT_EQ(line.file, ""); // no words for an empty file name: taken as given
    EXPECT_EQ(line.count, 7); // the later value
    EXPECT_EQ(line.share, 0.05);
    EXPECT_EQ(line.ids, (std::vector<int>{3, 0, 15}));
    // Each choice is stored as its index in the choices list, b as 1 and a as 0. Repeats are
    // allowed because the row does not set distinct.
    EXPECT_EQ(line.kinds, (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(line.inner.seed, 18446744u);
    EXPECT_EQ(line.upper, "ABC");
    EXPECT_TRUE(line.quiet);
    EXPECT_FALSE(line.help);
    EXPECT_EQ(given, (std::vector<std::string_view>{"--name", "--file", "--count", "--share", "--ids",
                                                    "--kinds-of-things", "--seed", "--upper", "--quiet", "--count"}));

    const Line none = parsed({});
    EXPECT_EQ(none.count, 1);
    EXPECT_FALSE(none.file);

    // Asked for anywhere, even as a value, the help is taken alone.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--count", "x", "-h"}, std::vector<std::string>{"--name", "--help", "--bogus"}}) {
        const Line help = parsed(args, &given);
        EXPECT_TRUE(help.help) << args[0];
        EXPECT_EQ(help.count, 1);
        EXPECT_EQ(given, std::vector<std::string_view>{"--help"});
    }
}

TEST(CommandLineParse, RefusalsInTheGrammarsWords)
{
    // The range message prints the value as a number, so "0.01" and "-1" appear unquoted, whereas
    // text that fails to read is quoted. "1,01" counts as a duplicate because items are compared
    // after reading, and in "1,1,16" the duplicate is reported because it comes first in the list.
    // "1e-1" is refused for --share because decimals are read in the fixed form.
    const std::pair<std::vector<std::string>, const char*> rows[] = {
        {{"--bogus"}, "unknown option \"--bogus\""},
        {{"x"}, "unknown option \"x\""},
        {{"--count"}, "--count needs a value"},
        {{"--name", ""}, "--name: no name"},
        {{"--count", ""}, "--count: \"\" is not a whole number"},
        {{"--count", "2.5"}, "--count: \"2.5\" is not a whole number"},
        {{"--count", "1234567890123"}, "--count: \"1234567890123\" is not a whole number"},
        {{"--count", "0"}, "--count: 0 is out of range (1 to 100)"},
        {{"--count", "-1"}, "--count: -1 is out of range (1 to 100)"},
        {{"--share", "x"}, "--share: \"x\" is not a number (such as 2.5)"},
        {{"--share", "1e-1"}, "--share: \"1e-1\" is not a number (such as 2.5)"},
        {{"--share", "0.01"}, "--share: 0.01 is out of range (0.05 to 1)"},
        {{"--seed", "-1"}, "--seed: -1 is out of range (0 or more)"},
        {{"--ids", ""}, "--ids: \"\" is not a whole number"},
        {{"--ids", "1,,2"}, "--ids: \"\" is not a whole number"},
        {{"--ids", "1,16"}, "--ids: 16 is out of range (0 to 15)"},
        {{"--ids", "1,01"}, "--ids: id 1 given twice"},
        {{"--ids", "1,1,16"}, "--ids: id 1 given twice"}, // the first fault in the list
        {{"--kinds-of-things", "a,c"}, "--kinds-of-things: \"c\" is not a or b"},
        {{"--upper", "Abc"}, "--upper: capitals only"},
    };
    for (const auto& [args, message] : rows) {
        try {
            parsed(args);
            // Reaching this line means parse accepted input that the row expects to be refused.
            ADD_FAILURE() << "accepted: " << message;
        } catch (const cli::UsageError& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

TEST(CommandLineHelp, EntriesLineUpInTheirColumn)
{
    // Names and arguments are padded to the column of 16, and the help text starts there. An entry
    // longer than the column, such as --kinds-of-things, gets two spaces instead of padding. A
    // newline in the help continues on the next line indented to the column.
    EXPECT_EQ(cli::helpText(kTable, 16), "  --name NAME   a name\n"
                                         "  --file FILE   a file,\n"
                                         "                written at the end\n"
                                         "  --count N     a count\n"
                                         "  --share S     a share\n"
                                         "  --ids LIST    ids\n"
                                         "  --kinds-of-things a|b|LIST  kinds\n"
                                         "  --seed N      a seed\n"
                                         "  --upper WORD  a word in capitals\n"
                                         "  --quiet       nothing said\n"
                                         "  --help        this text\n");
    // An entry one short of the column still gets two spaces.
    EXPECT_EQ(cli::helpEntry(kTable[7], 15), "  --upper WORD  a word in capitals\n");
}

TEST(CommandLineModes, TheFirstOptionOutOfItsModeAndItsKin)
{
    std::vector<std::string_view> given;
    // The options are given as --quiet, --file, --count. Under mode A the first one whose row
    // lacks that mode is --file, which belongs to B, and under mode B it is --count. The --quiet
    // row has no modes and is passed over.
    parsed({"--quiet", "--file", "f", "--count", "3"}, &given);
    EXPECT_EQ(cli::firstMisplaced(kTable, given, kA)->name, "--file");
    EXPECT_EQ(cli::firstMisplaced(kTable, given, kB)->name, "--count");
    parsed({"--quiet", "--name", "n"}, &given);
    EXPECT_EQ(cli::firstMisplaced(kTable, given, kA), nullptr);

    // namesWhere returns the names of the rows matching the predicate, in table order.
    const auto onlyA = cli::namesWhere(kTable, [](const cli::Spec& s) { return s.modes == kA; });
    EXPECT_EQ(onlyA, (std::vector<std::string_view>{"--count", "--share"}));
}

} // namespace
