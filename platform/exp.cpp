/*
 * Runs one double through expOf's clamp, table lookup and polynomial.
 */
#include "exp.h"

#include "expbody.h"

namespace qm {

double exp(double x) { return expOf(x); }

} // namespace qm
