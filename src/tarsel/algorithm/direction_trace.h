#pragma once

namespace tarsel {

class VozizCalculatedQuantities;
struct VozizData;

/// Logs the "[TS_DELTA]" lines: the sizes of the search direction and of what it was computed
/// from. Vectors of the restoration problem are broken down into their blocks.
void trace_direction(const VozizData& data, const VozizCalculatedQuantities& cq);

}  // namespace tarsel
