#pragma once
// e^x by one fixed sequence of IEEE operations, so that it gives the same bits on every
// processor (the C library chooses among builds of its exp by processor, and they differ in
// the last bit). The body, also in vector form, is in expbody.h.
namespace qm {

// Within 1 ulp of the true value. Where that overflows the result is +inf and the overflow
// flag is raised; below about -708.4 it rounds into the subnormals, and to 0 below -745.2.
double exp(double x);

} // namespace qm
