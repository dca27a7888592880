// The walk through the records of an SRV answer.
#include "net/srv.h"

#include <cstdlib>

#include "core/text.h"

using namespace fxsipd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SRV_RECORD table;
  srv_read_answer(table, text_of({data, size}));
  reorder_record(table);
  if (table.size() > SRV_MAX_RECORDS) std::abort();
  return 0;
}
