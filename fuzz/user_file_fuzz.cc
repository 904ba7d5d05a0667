// The pass over arbitrary USER.LST bytes: it ends normally or with error 100, and every
// whole record is left as it was or with the one flag bit added.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "testing/test_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace wendlo;
  if (size > 40 * kUserRecordSize) return 0;
  const std::vector<uint8_t> before(data, data + size);
  TestRun t;
  t.dos.Bytes("USER.LST") = before;
  const int code = t.Run("M 21");
  const bool whole = size > 0 && size % kUserRecordSize == 0;
  if (code != (whole ? 0 : 100)) std::abort();
  const auto& after = t.dos.Bytes("USER.LST");
  if (after.size() != before.size()) std::abort();
  for (size_t n = 0; (n + 1) * kUserRecordSize <= size; ++n) {
    const UserRecord was = RecordAt(before, n), now = RecordAt(after, n);
    if (was == now) continue;
    UserRecord granted = was;
    GrantArFlag(granted, 'M');
    if (n == 0 || now != granted) std::abort();
  }
  if (std::vector<uint8_t>(after.begin() + static_cast<long>(size / kUserRecordSize * kUserRecordSize), after.end()) !=
      std::vector<uint8_t>(before.begin() + static_cast<long>(size / kUserRecordSize * kUserRecordSize), before.end())) {
    std::abort();
  }
  return 0;
}
