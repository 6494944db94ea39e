// CHKPellix: checks the modules named in the dependency lists and prints a report.
#include <cstdio>

#include "diagnostics_run.h"
#include "platform_text.h"

int main(int argc, char** argv) {
  const RunResult result = runDiagnostics(argc, argv);
  writeToStandardOutput(result.output);
  if (result.waitForReturn) std::getchar();
  return result.exitStatus;
}
