#pragma once

#include "orvex/dense/kernels/elimination.h"
#include "orvex/dense/kernels/extend_add.h"
#include "orvex/dense/kernels/schur_update.h"
#include "orvex/dense/kernels/substitution.h"

namespace orvex::kernels {

/// Every kernel, instantiated for one instruction set. Include this inside its target region.
template <class Isa, class Rounded = SchurUpdate<Isa, false>, class Fused = SchurUpdate<Isa, true>>
inline constexpr Kernels kTable = {
    .name = Isa::kName,
    .rounded = {Rounded::block, Rounded::column, Rounded::row},
    .fused = {Fused::block, Fused::column, Fused::row},
    .largest_magnitude = Rounded::largest_magnitude,
    .eliminate_1x1 = Elimination<Isa>::single,
    .eliminate_2x2 = Elimination<Isa>::pair,
    .extend_add = ExtendAdd<Isa>::add_stored,
    .extend_add_rank_one = ExtendAdd<Isa>::add_rank_one,
    .copy_block = ExtendAdd<Isa>::copy_stored,
    .forward = Substitution<Isa>::forward,
    .backward = Substitution<Isa>::backward,
};

}  // namespace orvex::kernels
