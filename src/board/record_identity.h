// Whether a record still holds the user it was judged for: the one test the run's store,
// its read-back at the end and the undo make. Another program may have put another user
// at the same place meanwhile (a backup copied over the file, a record reused), and a
// flag meant for one user must never reach another.
#pragma once

#include <cstdint>
#include <string_view>

#include "board/user_record.h"
#include "platform/dos.h"

namespace wendlo {

// The bytes that say who a record's user is: the user name (its length byte and the
// characters it counts, at most 36) and the birth word. `held` gets them as spans of
// `judged`, placed in the file at `recordStart`, for a store made on their condition.
void HeldIdentity(const UserRecord& judged, uint64_t recordStart, HeldBytes (&held)[2]);

// Whether `record` holds the user a log line of a grant names: the user name as the log
// writes it (`loggedName`), and a birth word that gives the logged age on the date of the
// line's stamp ("MM/DD/YYYY - HH:MM:SS") or on the day before (a run may cross midnight
// between judging a record and stamping its line).
bool HoldsLoggedUser(const UserRecord& record, std::string_view loggedName, int loggedAge,
                     std::string_view stamp);

// The date of a stamp "MM/DD/YYYY - HH:MM:SS"; false for one of another shape.
bool StampDate(std::string_view stamp, DosDate& date);
// The calendar day before `date`.
DosDate DayBefore(const DosDate& date);

}  // namespace wendlo
