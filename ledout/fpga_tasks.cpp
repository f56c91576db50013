// Tasks the manager pass calls that belong to the brightness, power, clock
// and receiving-card operation parts of the engine. Until those are built
// each does nothing here; a part that builds one removes its line below.
#include "fpga_manage.h"

void fpga_manage::Power_ctrl_init() {}
void fpga_manage::Record_Time_Deal() {}
void fpga_manage::Power_ctrl_deal() {}
void fpga_manage::Extension_function() {}
void fpga_manage::Brightness_hand_dealwith(int mode) { (void)mode; }
