/*
 * Holds the send state and change words shared across the manager's work.
 */
#include "rcv_frame.h"

SendPara g_send_para;
std::atomic<uint32_t> g_change[G_CHANGE_WORDS];
