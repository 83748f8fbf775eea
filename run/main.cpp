// rpse: latent-trait analysis of rating data. Reads INPUT.RPS and DATA.RPS
// in the current folder, writes OUTPUT.RPS, START.RPS and step.out.
#include <iostream>

#include "run/driver.h"

int main() {
  std::ios::sync_with_stdio(false);
  rps::RunState rs;
  rs.console = &std::cout;
  rs.notes = &std::cerr;
  const int status = rps::RPSE(rs);
  std::cout.flush();
  return status;
}
