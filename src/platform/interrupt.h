// Ctrl-C, Ctrl-Break and termination requests. The host's handlers only take note; the
// program acts on a request at its interrupt points, where its files are consistent:
//
//   kBetweenRecords  in the pass, before the next record is looked at (no record locked,
//                    every grant so far written back and logged);
//   kPause           at the end of every pause of the screen, which a request cuts short;
//   kLockWait        at the end of a wait for a record another program holds locked
//                    (the wait is cut short by a request), before the record is read;
//   kTerminalWrite   when output to the operator's terminal cannot go on (blocked by a
//                    stopped terminal, or failing) and a request is pending; never while
//                    a record is locked, as no terminal output happens then.
//
// Nowhere else: in particular never between a record's write-back and its log line.
#pragma once

namespace wendlo {

enum class InterruptPoint : unsigned char {
  kBetweenRecords,
  kPause,
  kLockWait,
  kTerminalWrite,
};

// The signal number of a pending request, or 0.
int PendingInterrupt();
// An interrupt point: raises the interrupt stop when a request is pending.
void TakeInterrupt(InterruptPoint point);
// Notes a request; the host's handlers call it.
void RequestInterrupt(int signal);
// A host whose requests must be looked for (DOS notices Ctrl-C only inside its own calls)
// gives the look here; it is made at every interrupt point.
void SetInterruptPoll(void (*poll)());
// Forgets any request, and any request scripted below.
void ClearInterrupt();

// For tests: the `k`-th interrupt point from now on (1 for the next) finds `signal`
// requested. Points passed are counted from the last ClearInterrupt.
void RequestInterruptAtPoint(long k, int signal);
long InterruptPointsPassed();

}  // namespace wendlo
