#pragma once

namespace tarsel {

/// The multiples of the identity that regularize the four diagonal blocks of the KKT matrix.
struct PdPerturbation {
  double delta_x = 0.0;
  double delta_s = 0.0;
  double delta_c = 0.0;
  double delta_d = 0.0;
};

}  // namespace tarsel
