// The road from a transport to the receiving cards and back: the transports
// pass PC bodies to the FPGA manager and go on with their next frames; the
// FPGA manager's card-answer thread serves the FPGA's interrupt when the
// cards' answer comes, and its answer step hands the answer to the transport
// named by g_passby_trans_port, which sends it to the client that asked.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/lock_rank.h"

namespace card_link {

// Holds fpga_manage::irq_mutex for its lifetime.
class Lock {
public:
    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    lock_rank::Mutex* mutex_;
};

// With the lock held: the transport of `passbyCode` waits for the cards'
// answer (fpga_manage::await_pc_answer) to the body, which goes to them
// (fpga_manage::Dealwith1_PC_to_eth).
void passToCards(uint8_t passbyCode, unsigned int len, unsigned char* body);
// Sends the calling thread has started on the output ports so far: by the
// FPGA manager's send, or by a command that starts a port's send itself.
unsigned long sendsStartedHere();
// Marks a PC command that reached the receiving cards: it holds the FPGA
// manager's card operations for a while (pc_card_cmd).
void noteCardCommand();
// fpga_manage::pc_answer_ready: cleared by a transport that took its answers.
void setAnswerReady(bool on);

// A transport going away: once it returns, no answer step is handing an
// answer to `transport` or will (its singleton slot, if it holds it, is
// cleared under the lock the answer step holds).
void transportGone(const void* transport);

// Registers queueAnswer as the answer step's entry for every transport code
// (once; each transport calls it when it is made).
void registerAnswerEntries();

// The answer step's entry (called with the lock held): frames the answer body
// with the waiting transport's codec for the client that asked and wakes the
// transport. False (answer dropped) when no such transport is up or the code
// names none.
bool queueAnswer(uint8_t passbyCode, const unsigned char* body, unsigned int len);

}  // namespace card_link
