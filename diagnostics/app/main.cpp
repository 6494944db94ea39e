// CHKPellix: checks the modules named in the dependency lists and prints a report.
#include <cstdio>

#include "diagnostics_run.h"

int main(int argc, char** argv) {
  const RunResult result = runDiagnostics(argc, argv);
  std::fwrite(result.output.data(), 1, result.output.size(), stdout);
  std::fflush(stdout);
  if (result.waitForReturn) std::getchar();
  return result.exitStatus;
}
