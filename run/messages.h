// Exact console literals of the program.
#pragma once

namespace rps {

constexpr const char* kMsgBegin = " BEGIN";
// A free-format console line: a blank, then the text " Convergence achieved".
constexpr const char* kMsgConverged = "  Convergence achieved";
constexpr const char* kMsgDesign1 = " <<ERROR>>  Varying panel design requires dichotomous";
constexpr const char* kMsgDesign2 = "            data (MC = 2); run stopped.";
// Prefix of every other error line, in the style of the design check.
constexpr const char* kMsgErrorPrefix = " <<ERROR>>  ";

}  // namespace rps
