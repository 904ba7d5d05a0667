// WENDLO.COM's read-back: nothing is read back (grant_read_back.h). The function is empty,
// and the link-time optimisation leaves nothing of it or of its call.
#include "run/grant_read_back.h"

namespace wendlo {

void VerifyGrants(RunState&, const GrantTally&, UserRecord*) {}

}  // namespace wendlo
