// SPDX-License-Identifier: GPL-3.0-or-later
#include "file_bytes.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

std::string fileBytes(const std::filesystem::path& path)
{
    // A stream that cannot open yields no characters, so an unreadable file gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFileBytes(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing before the check makes a failed flush count as a write failure too.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}
