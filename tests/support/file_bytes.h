// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whole files as bytes, for tests that check what a program wrote.

#include <filesystem>
#include <string>
#include <string_view>

// The file's bytes; empty when it cannot be read.
std::string fileBytes(const std::filesystem::path& path);
// Makes the file hold exactly `bytes`; throws std::runtime_error naming it
// when it cannot be written.
void writeFileBytes(const std::filesystem::path& path, std::string_view bytes);
