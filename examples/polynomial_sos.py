"""A polynomial problem: both global minimizers of the six-hump camel function, with a proof."""

import tarsel

# A polynomial is a list of (exponents, coefficient): 4x² - 2.1x⁴ + x⁶/3 + xy - 4y² + 4y⁴.
camel = [((2, 0), 4), ((4, 0), -2.1), ((6, 0), 1 / 3), ((1, 1), 1), ((0, 2), -4), ((0, 4), 4)]

result = tarsel.sos_minimize(2, camel)
print(result["status"], f"lower bound: {result['lower_bound']:.4f}", "exact:", result["is_exact"])
for minimizer in result["minimizers"]:
    print("minimizer:", minimizer.round(3))
