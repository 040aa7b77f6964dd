// CPU figures of this process, its threads and other process trees, from the kernel's counters.
#pragma once

#include <sys/types.h>

namespace pelmora::bench {

// User and system time of this process, all its threads (getrusage RUSAGE_SELF).
double ProcessCpuMs();
// User and system time of the calling thread.
double ThreadCpuMs();
// User and system time of the process root and every living process below it (/proc); 0 for
// a root below 1.
double TreeCpuMs(pid_t root);

// Time on a CPU of this process's living threads that go by name (/proc/self/task), to the
// nanosecond.
double NamedThreadsCpuMs(const char* name);

struct CpuSample {
  double processMs = 0;
  double threadMs = 0;
  double siteMs = 0;  // the in-process test site's threads
  double browserMs = 0;
  double officeMs = 0;
};
CpuSample SampleCpu(pid_t browserRoot, pid_t officeRoot);

}  // namespace pelmora::bench
