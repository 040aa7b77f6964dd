/*
 * Prints the failed condition with its place to stderr, then aborts without unwinding.
 */
#include "common/contract.h"

#include <cstdio>
#include <cstdlib>

namespace pelmora {

void ContractViolated(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: precondition failed: %s\n", file, line, condition);
  std::abort();
}

}  // namespace pelmora
