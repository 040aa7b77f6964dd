/*
 * Reads CPU time in milliseconds from getrusage, the thread's CPU clock and the text files under
 * /proc. The counters are cumulative, so the cost of some work is the difference between a reading
 * before it and one after. SampleCpu takes its readings one after another, not at a single
 * instant. A process or thread whose files can't be read is left out of its sum without an error.
 */
#include "bench/runs_proc.h"

#include <dirent.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/site/test_site.h"

namespace pelmora::bench {

namespace {

double TimevalMs(const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; }

struct ProcStat {
  pid_t parent = 0;
  double cpuMs = 0;
};

// Fields after the command name, which may itself hold spaces and parentheses.
bool ReadStat(pid_t pid, ProcStat& out) {
  // The process may have ended since its directory was listed; the read then fails and the caller
  // skips it.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  // The last parenthesis ends the name: in "7 (a) b) S 1 ..." the rest starts at "S", so fields[0]
  // is the state and fields[1] the parent.
  const size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 > line.size()) return false;
  std::istringstream rest(line.substr(close + 2));
  std::vector<std::string> fields;
  std::string field;
  while (rest >> field) fields.push_back(field);
  if (fields.size() < 13) return false;
  static const double tickMs = 1000.0 / sysconf(_SC_CLK_TCK);
  out.parent = std::atoi(fields[1].c_str());
  // User and system time in clock ticks: at 100 ticks a second, 250 and 50 ticks give 3000 ms.
  out.cpuMs = (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) * tickMs;
  return true;
}

}  // namespace

double ProcessCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return TimevalMs(usage.ru_utime) + TimevalMs(usage.ru_stime);
}

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Takes a snapshot of every readable process first, then climbs from each one through its parents,
// adding its time if the climb meets root. A process that has ended drops out, so a later total
// can be smaller.
double TreeCpuMs(pid_t root) {
  if (root < 1) return 0;
  std::map<pid_t, ProcStat> all;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      const pid_t pid = std::atoi(entry->d_name);
      ProcStat stat;
      if (pid > 0 && ReadStat(pid, stat)) all[pid] = stat;
    }
    closedir(proc);
  }
  double total = 0;
  for (const auto& [pid, stat] : all) {
    for (pid_t p = pid; p > 1;) {
      if (p == root) {
        total += stat.cpuMs;
        break;
      }
      const auto up = all.find(p);
      // A parent missing from the snapshot gives 0, which ends the climb uncounted.
      p = up == all.end() ? 0 : up->second.parent;
    }
  }
  return total;
}

double NamedThreadsCpuMs(const char* name) {
  double total = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return 0;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const std::string dir = std::string("/proc/self/task/") + entry->d_name;
    std::ifstream commFile(dir + "/comm");
    std::string comm;
    // The kernel cuts thread names to 15 characters, so a longer name matches nothing.
    if (!std::getline(commFile, comm) || comm != name) continue;
    std::ifstream schedstat(dir + "/schedstat");
    double ns = 0;
    // The first number is the time run in nanoseconds: 2500000 adds 2.5 ms.
    if (schedstat >> ns) total += ns / 1e6;
  }
  closedir(tasks);
  return total;
}

CpuSample SampleCpu(pid_t browserRoot, pid_t officeRoot) {
  CpuSample s;
  s.processMs = ProcessCpuMs();
  s.threadMs = ThreadCpuMs();
  s.siteMs = NamedThreadsCpuMs(testsite::kSiteThreadName);
  s.browserMs = TreeCpuMs(browserRoot);
  s.officeMs = TreeCpuMs(officeRoot);
  return s;
}

}  // namespace pelmora::bench
