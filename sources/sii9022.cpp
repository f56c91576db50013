/*
 * Reads one register to see whether a transmitter answers and mirrors that, not the value, into a
 * status bit.
 */
#include "sii9022.h"

#include "drv_i2c.h"
#include "varkosource.h"

SiI9022* SiI9022::p_9022 = nullptr;

int SiI9022::check_9022(int index) {
    if (index != 0 && index != 1) return 0;
    unsigned char id = 0;
    const int ok = Drv_I2C0::i2c_read(i2c_fd, ADDR, REG_ID, &id, 1);
    varkosource::setInputStatusBit(RAM_REG_INPUT_STATUS_2, 1 + index, ok != 0);
    return ok;
}
