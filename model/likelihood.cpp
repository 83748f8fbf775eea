#include "model/likelihood.h"
namespace rps {
void OBJFUN(RunState&) {}
std::string undefined_cause(const RunState&) { return {}; }
}  // namespace rps
