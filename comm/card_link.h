// The road from a transport to the receiving cards and back: the transports
// pass PC bodies to the FPGA manager, which keeps each pass-through with its
// asker, and go on with their next frames; the FPGA manager's card-answer
// thread serves the FPGA's interrupt when the cards' answers come, and its
// answer step hands each answer to the transport of the pass-through it
// answers, which sends it to the client that asked.
#pragma once

#include <cstdint>
#include <mutex>

#include "ledout/pc_answers.h"
#include "platform/lock_rank.h"

namespace card_link {

// Holds fpga_manage::irq_mutex for its lifetime (the lock the answer step
// runs under).
class Lock {
public:
    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    lock_rank::Mutex* mutex_;
};

// The body goes to the cards (fpga_manage::pc_pass_through), at once or in
// its turn; their answer, when one is awaited, goes back to `asker`. Refused
// when its asker has as many waiting for their turn as may wait. Takes no
// lock across the send and never waits for a busy port pair.
PcPass passToCards(const PcAsker& asker, unsigned int len, unsigned char* body);
// Sends the calling thread has started on the output ports so far: by the
// FPGA manager's send, or by a command that starts a port's send itself.
unsigned long sendsStartedHere();
// Marks a PC command that reached the receiving cards: it holds the FPGA
// manager's card operations for a while (pc_card_cmd).
void noteCardCommand();

// A transport going away: once it returns, no answer step is handing an
// answer to `transport` or will (its singleton slot, if it holds it, is
// cleared under the lock the answer step holds).
void transportGone(const void* transport);

// Registers queueAnswer as the answer step's entry for every transport code
// (once; each transport calls it when it is made).
void registerAnswerEntries();

// The answer step's entry (called with the lock held): frames the answer body
// with the codec of the asker's transport for the client that asked and
// wakes the transport. False (answer dropped) when no such transport is up
// or the code names none.
bool queueAnswer(const unsigned char* body, unsigned int len, const PcAsker& asker);

}  // namespace card_link
