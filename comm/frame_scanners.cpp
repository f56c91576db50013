#include "frame_scanners.h"

bool SerialScanner::scan(const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const unsigned char b = p[i];
        if (b == protocol_phy::FRAME_START) {
            acc_[0] = b;
            pos_ = 1;
            inFrame_ = true;
        } else if (inFrame_) {
            acc_[pos_] = b;
            pos_ = pos_ + 1 > LAST ? 0 : pos_ + 1;
            if (b == protocol_phy::FRAME_END) {
                // The frame is whatever the accumulator holds up to the end byte.
                if (pos_ == 0) pos_ = SIZE;
                return true;
            }
        } else if (b == protocol_phy::FRAME_END) {
            reset();
            return false;
        }
    }
    return false;
}
