// Always-on checks for arguments the callers promise never to pass.
#pragma once

namespace pelmora {
[[noreturn]] void ContractViolated(const char* condition, const char* file, int line);
}

#define PELMORA_EXPECTS(condition) \
  ((condition) ? static_cast<void>(0) : ::pelmora::ContractViolated(#condition, __FILE__, __LINE__))
