// SPDX-License-Identifier: GPL-3.0-or-later
#include "file_bytes.h"
#include "settings/record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "record_words.h"

using namespace settings;
namespace fs = std::filesystem;

namespace {

// Bytes 0, 1, 2, ... n-1 (mod 256): every word read from it is recognisable.
std::string countingBytes(std::size_t n)
{
    std::string s(n, '\0');
    // Byte i holds i mod 256, so any misplaced or missing byte shows as a value that does not
    // match its offset.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i & 0xFF);
    return s;
}

class RecordFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name keep each test's folder apart from other runs and other
        // tests; anything left by an earlier run is removed first.
        dir = fs::temp_directory_path() / ("zarpo-record-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        // Owner rights are given back before removal, so remove_all still succeeds after a test
        // has made the folder unwritable.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    fs::path dir;
};

TEST(Record, DefaultsWrittenGiveTheKnownWords)
{
    std::string bytes = recordFileBytes(defaultSettings());
    // The record is 240 bytes, sixty four-byte words; word k is bytes 4k to 4k+3.
    ASSERT_EQ(bytes.size(), 240u);
    EXPECT_EQ(record_words::word(bytes, 0), 1);
    EXPECT_EQ(record_words::word(bytes, 1), 57600);
    EXPECT_EQ(record_words::word(bytes, 6), 7);
    EXPECT_EQ(record_words::word(bytes, 11), 40000);    // sidereal speed in thousandths
    EXPECT_EQ(record_words::word(bytes, 43), 12000000); // stepper maximum speed
    EXPECT_EQ(record_words::word(bytes, 48), 0);
    // Words 49 to 59 are where the reserved setting_bidon entries lie, and the defaults leave them
    // zero.
    for (std::size_t w = 49; w < 60; ++w) EXPECT_EQ(record_words::word(bytes, w), 0) << w;
}

TEST(Record, NegativeOffsetSpeedIsTwosComplementLittleEndian)
{
    TMYSETTINGS s = defaultSettings();
    s.setting_offsetTrackSpeed = -500;
    std::string bytes = recordFileBytes(s);
    // setting_offsetTrackSpeed occupies bytes 48 to 51, word 12, stored low byte first.
    EXPECT_EQ(bytes.substr(48, 4), std::string("\x0C\xFE\xFF\xFF", 4));
}

TEST(Record, ReservedWordsAreWrittenAsZero)
{
    TMYSETTINGS s = defaultSettings();
    for (auto& w : s.setting_bidon) w = 0x55555555;
    std::string bytes = recordFileBytes(s);
    // Whatever setting_bidon holds, the 44 bytes from offset 196, the eleven reserved words, are
    // written as zeros.
    EXPECT_EQ(bytes.substr(196), std::string(44, '\0'));
}

TEST_F(RecordFile, ReadTakesAtMost240BytesAndKeepsTheRest)
{
    struct Case {
        std::size_t fileSize;
        std::size_t bytesTaken;
    };
    // A file shorter than the record fills only its own length, so even an empty file counts as a
    // successful read; a longer file gives just its first 240 bytes.
    for (Case c : {Case{100, 100}, Case{240, 240}, Case{1000, 240}, Case{0, 0}, Case{7, 7}}) {
        fs::path p = dir / ("f" + std::to_string(c.fileSize));
        writeFileBytes(p, countingBytes(c.fileSize));
        TMYSETTINGS rec;
        // Filling with 0xAB marks every byte the read did not touch.
        std::memset(&rec, 0xAB, sizeof rec);
        ASSERT_TRUE(readRecordFile(p.string(), rec)) << c.fileSize;
        const auto* raw = reinterpret_cast<const unsigned char*>(&rec);
        for (std::size_t i = 0; i < sizeof rec; ++i) {
            unsigned char expected = i < c.bytesTaken ? static_cast<unsigned char>(i & 0xFF) : 0xAB;
            ASSERT_EQ(raw[i], expected) << "file of " << c.fileSize << " bytes, byte " << i;
        }
    }
}

TEST_F(RecordFile, HundredByteFileLoadsTwentyFiveWords)
{
    TMYSETTINGS full = defaultSettings();
    // 100 bytes cover words 0 to 24; words from 25 on keep the zero of the value-initialised
    // record.
    std::string bytes = recordFileBytes(full).substr(0, 100);
    writeFileBytes(dir / "short.dat", bytes);
    TMYSETTINGS rec{};
    ASSERT_TRUE(readRecordFile((dir / "short.dat").string(), rec));
    EXPECT_EQ(rec.setting_comPortNumber, 1);
    EXPECT_EQ(rec.setting_resetOnIndex, full.setting_resetOnIndex); // word 24
    EXPECT_EQ(rec.setting_sidSpeed, 40000);
    EXPECT_EQ(rec.setting_slewSpeed, 0); // word 25 untouched
    EXPECT_EQ(rec.setting_STEPmaxspeed, 0);
}

TEST_F(RecordFile, FailedReadLeavesTheRecordUnchanged)
{
    TMYSETTINGS rec = defaultSettings();
    rec.setting_KP = 99;
    // Both a missing file and a folder make the read fail, and the record keeps every field, as
    // the KP and baud rate checks show.
    EXPECT_FALSE(readRecordFile((dir / "missing.dat").string(), rec));
    EXPECT_FALSE(readRecordFile(dir.string(), rec)); // a folder cannot be read as a file
    EXPECT_EQ(rec.setting_KP, 99);
    EXPECT_EQ(rec.setting_baudRate, 57600);
}

TEST_F(RecordFile, WriteThenReadRoundTripsAndClearsReservedWords)
{
    TMYSETTINGS s = defaultSettings();
    s.setting_offsetTrackSpeed = -500;
    s.setting_addrIdx = 40;
    for (auto& w : s.setting_bidon) w = 7;
    fs::path p = dir / "qvnsettings.dat";
    writeRecordFile(p.string(), s);
    EXPECT_EQ(fs::file_size(p), 240u);

    TMYSETTINGS back{};
    ASSERT_TRUE(readRecordFile(p.string(), back));
    // The first 196 bytes, words 0 to 48, must match; the reserved words come back as zero even
    // though 7 was set.
    EXPECT_EQ(std::memcmp(&back, &s, 196), 0);
    for (std::size_t k = 0; k < 11; ++k) EXPECT_EQ(back.setting_bidon[k], 0) << k;
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(RecordFile, WriteReplacesALongerFileWhole)
{
    fs::path p = dir / "model.qvm";
    writeFileBytes(p, std::string(1000, 'x'));
    writeRecordFile(p.string(), defaultSettings());
    // The longer file ends at the record's 240 bytes, so no tail of x's survives.
    EXPECT_EQ(fileBytes(p), recordFileBytes(defaultSettings()));
}

TEST_F(RecordFile, FailedWriteReportsAndLeavesTheOldFileIntact)
{
    fs::path p = dir / "qvnsettings.dat";
    TMYSETTINGS old = defaultSettings();
    old.setting_KP = 11;
    writeRecordFile(p.string(), old);
    const std::string before = fileBytes(p);

    // A folder where the temporary file cannot be made (root ignores
    // permissions, so use a path whose folder is a regular file), and a
    // target that is a folder, so that the final rename fails.
    fs::path notAFolder = dir / "plain";
    writeFileBytes(notAFolder, "x");
    // A regular file standing where the folder should be makes the temporary file impossible to
    // create, even as root.
    EXPECT_THROW(writeRecordFile((notAFolder / "qvnsettings.dat").string(), defaultSettings()), RecordWriteError);

    fs::path folderTarget = dir / "target";
    fs::create_directories(folderTarget / "inside");
    // With a folder at the target the rename fails, and the folder and its contents are left as
    // they were.
    EXPECT_THROW(writeRecordFile(folderTarget.string(), defaultSettings()), RecordWriteError);
    EXPECT_TRUE(fs::is_directory(folderTarget / "inside"));

    // The earlier good file is untouched by both failed writes.
    EXPECT_EQ(fileBytes(p), before);
    // No temporary file is left behind by the failures.
    std::size_t entries = 0;
    for (auto& e : fs::directory_iterator(dir)) {
        (void)e;
        ++entries;
    }
    // Three entries mean no temporary file survived either failure.
    EXPECT_EQ(entries, 3u); // qvnsettings.dat, plain, target
}

TEST(ZarpDir, IsTheExecutablesFolderWithOneSeparator)
{
    // The result is the path up to and including the last slash; a bare name with no slash gives
    // "./".
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/local/bin/ZARPO", "/usr/local/bin/"},
        {"/home/ann/zarpo/build/ZARPO2", "/home/ann/zarpo/build/"},
        {"/opt/a-long-name-for-a-program", "/opt/"},
        {"/ZARPO", "/"},
        {"ZARPO", "./"},
    };
    for (auto [exe, dir] : cases) EXPECT_EQ(getZARPdir(exe), dir) << exe;
}

} // namespace
