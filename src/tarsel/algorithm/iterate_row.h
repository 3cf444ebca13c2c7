#pragma once

namespace tarsel {

class DumpContext;
class VozizCalculatedQuantities;
struct VozizData;

/// Appends the current iterate to iterates.jsonl, if `diagnostics` selects this iteration.
///
/// The "slack" keys describe r = (c, d − s). "active_mask" holds, in base64 and from the lowest
/// bit up, one bit for each |rᵢ| ≤ max(μ, 1e-12). A failure to write is logged and nothing more.
void write_iterate_row(DumpContext& diagnostics, const VozizData& data,
                       const VozizCalculatedQuantities& cq);

}  // namespace tarsel
