// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame_reader.h"

namespace qvnsim {

// State persists across calls, so a frame split over two feeds completes in the later one: ":D3"
// then "00#" returns "D300".
std::vector<std::string> FrameReader::feed(std::string_view bytes)
{
    std::vector<std::string> bodies;
    for (const char c : bytes) {
        if (c == ':') {
            inFrame_ = true;
            overlong_ = false;
            body_.clear();
        } else if (!inFrame_) {
            continue;
        } else if (c == '#') {
            if (!overlong_) bodies.push_back(body_);
            inFrame_ = false;
            body_.clear();
        } else if (body_.size() < kMaxBody) {
            body_ += c;
        } else {
            // Stays set until the next ":", so the whole body is dropped at "#".
            overlong_ = true;
        }
    }
    return bodies;
}

} // namespace qvnsim
