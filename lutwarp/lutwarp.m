%LUTWARP  Map an image through an interpolated lookup table.
%   OUT = LUTWARP(IMAGE, LUT, ORIGIN, INCREMENT) replaces every element x of
%   IMAGE by the value of the function sampled in LUT: entry i (from 0) is
%   the value at ORIGIN + i*INCREMENT. Between entries the value is
%   interpolated linearly; beyond either end it is extrapolated along the
%   line through the two end entries. OUT has the rows of IMAGE and, as its
%   columns, the product of IMAGE's other dimensions: a matrix IMAGE gives an
%   OUT of its shape, a 2-by-3-by-4 IMAGE a 2-by-12 OUT (reshape(OUT,
%   size(IMAGE)) gives it the shape of IMAGE again).
%   OUT = LUTWARP(IMAGE, LUT, ORIGIN, INCREMENT, WARNINGS) with WARNINGS 0
%   (after truncation toward zero) silences the extrapolation warnings.
%
%   Inputs
%     IMAGE      real, full, double array of any size.
%     LUT        real double row or column vector, the table (n entries).
%     ORIGIN     real double scalar: the input value of entry 0.
%     INCREMENT  real double scalar: the spacing of the entries.
%     WARNINGS   real double scalar, default 1.
%
%   With p = (x - ORIGIN)/INCREMENT and i = p truncated toward zero and
%   clamped to 0..n-2, the result is (LUT(i+2) - LUT(i+1)) * (p - i) + LUT(i+1).
%   An INCREMENT of zero, negative or NaN maps every element to LUT(1).
%   "Warning: Extrapolating to left of lookup table..." (p <= -1) and
%   "Warning: Extrapolating to right of lookup table..." (p >= n-1) are each
%   printed at most once per call, in the order the elements meet them.
%
%   Beyond the usual inputs
%     - An empty IMAGE gives an empty result of its shape; LUT is not read.
%     - A NaN position (NaN element or ORIGIN) gives NaN, with no warning.
%     - Positions beyond the 32-bit range follow the same end lines, so
%       +-Inf elements map to +-Inf (or NaN where the end slope is 0).
%     - A NaN WARNINGS leaves the warnings on.
%
%   Errors, in the order checked
%     "requres  at least 4 args."
%     "IMAGE arg must be a real non-sparse matrix."
%     "LUT arg must be a real non-sparse matrix."
%     "Lookup table must be a row or column vector."
%     "ORIGIN arg must be a real scalar."
%     "INCREMENT arg must be a real scalar."
%     "WARINGS arg must be a real scalar."    (WARNINGS not a real double)
%     "WARNINGS arg must be a real scalar."   (WARNINGS not one element)
%     "IMAGE arg must have fewer than 2^31 elements."
%     "LUT arg must have fewer than 2^31 elements."
%     "LUT arg must have at least one entry."              (IMAGE not empty)
%     "LUT arg must have at least two entries when INCREMENT is positive."
%     "Cannot allocate result matrix"
%   The checks of element counts and table lengths come after all the checks
%   of the arguments' classes and shapes.
%
%   Example
%     lutwarp([0.5 1 2 3], [0 10 20], 0, 1)   % [5 10 20 30], right warning
%
%   See also INTERP1, ZUDIR.
%
%   mextoolbox @MEXTOOLBOX_VERSION@

% Tests, run in GNU Octave by `test lutwarp` (and by `pkg test mextoolbox`).
%!test
%! text = evalc ('out = lutwarp ([0.5 1 2 3], [0 10 20], 0, 1);');
%! assert (out, [5 10 20 30]);
%! assert (text, "Warning: Extrapolating to right of lookup table...\n");
%!test
%! ## WARNINGS 0 (after truncation toward zero) silences the warnings only.
%! for w = [0 0.5 -0.9]
%!   text = evalc ('out = lutwarp ([0.5 1 2 3], [0 10 20], 0, 1, w);');
%!   assert (out, [5 10 20 30]);
%!   assert (text, '');
%! end
%!test
%! ## Each warning at most once per call, in the order met.
%! text = evalc ('out = lutwarp ([-2 5 -3 6], [0 10 20], 0, 1);');
%! assert (out, [-20 50 -30 60]);
%! assert (text, ["Warning: Extrapolating to left of lookup table...\n", ...
%!                "Warning: Extrapolating to right of lookup table...\n"]);
%! text = evalc ('out = lutwarp (-0.5, [0 10 20], 0, 1);');
%! assert (out, -5);
%! assert (text, '');
%!test
%! ## Origin and increment; the shape of the image is kept; a row or a
%! ## column table acts alike.
%! assert (lutwarp ([4 2.5], [0 10 20], 1, 2), [15 7.5]);
%! img = [0 0.25; 1.5 2; 0.75 1];
%! assert (lutwarp (img, [0 10 20], 0, 1, 0), 10 * img);
%! assert (lutwarp (img, [0; 10; 20], 0, 1, 0), 10 * img);
%! assert (size (lutwarp (zeros (0, 3), [0 1], 0, 1)), [0 3]);
%!test
%! ## Against interp1 inside the table.
%! lut = cumsum (rand (1, 256));
%! x = 255 * rand (40, 50);
%! assert (lutwarp (x, lut, 0, 1), interp1 (0:255, lut, x), 1e-12);
%!test
%! ## An increment of zero or less maps everything to the first entry.
%! assert (lutwarp ([1 2; 3 4], [7 8 9], 0, 0), 7 * ones (2));
%! assert (lutwarp ([1 2; 3 4], [7 8 9], 0, -1), 7 * ones (2));
%!error <^lutwarp: requres  at least 4 args\.$> lutwarp (1, [0 1], 0)
%!error <^lutwarp: IMAGE arg must be a real non-sparse matrix\.$> lutwarp (single (1), [0 1], 0, 1)
%!error <^lutwarp: Lookup table must be a row or column vector\.$> lutwarp (1, [0 1; 2 3], 0, 1)
%!error <^lutwarp: ORIGIN arg must be a real scalar\.$> lutwarp (1, [0 1], [0 0], 1)
%!error <^lutwarp: WARINGS arg must be a real scalar\.$> lutwarp (1, [0 1], 0, 1, 1i)
%!error <^lutwarp: WARNINGS arg must be a real scalar\.$> lutwarp (1, [0 1], 0, 1, [1 1])
