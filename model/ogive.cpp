#include "model/ogive.h"
namespace rps {
double ERFCC(double) { return 0.0; }
double PHI1(double) { return 0.0; }
double PHI2(double) { return 0.0; }
double logistic_ogive(double, double, double) { return 0.0; }
}  // namespace rps
