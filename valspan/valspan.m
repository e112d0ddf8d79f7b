%VALSPAN  Minimum and maximum of a matrix in one pass.
%   [LO, HI] = VALSPAN(MTX) returns the smallest element LO and the largest
%   element HI of the real double matrix MTX, reading it once in storage
%   (column-major) order. Each result is one of the elements of MTX, returned
%   unchanged, as a 1 x 1 double.
%
%   Inputs
%     MTX   real, full, double matrix of any size (also N-D).
%
%   Outputs
%     LO    the minimum: the first element, in storage order, of the
%           smallest value.
%     HI    the maximum, likewise.
%
%   Rules
%     - NaN elements are skipped, except a NaN as the first element: it
%       seeds both results, and both are NaN.
%     - Among equal values the first one met wins; this shows for zeros:
%       valspan([0 -0]) gives +0 twice, valspan([-0 0]) gives -0 twice.
%     - -Inf and +Inf are ordinary values.
%     - An MTX with no elements gives two 0 x 0 empty results, as min([])
%       does.
%     - With one output (or none) only the minimum is returned.
%
%   Errors
%     "requires 1 argument."                       not exactly one input
%     "MTX arg must be a real non-sparse matrix."  complex, sparse, single,
%                                                  integer, logical or char
%     "MTX arg must have fewer than 2^31 elements."
%     "Error allocating result matrix"
%
%   Example
%     [lo, hi] = valspan([3 1; NaN 2])    % lo = 1, hi = 3
%
%   See also MIN, MAX, ZUDIR.
%
%   mextoolbox @MEXTOOLBOX_VERSION@

% Tests, run in GNU Octave by `test valspan` (and by `pkg test mextoolbox`).
%!test
%! [lo, hi] = valspan ([3 1 2]);
%! assert ([lo, hi], [1, 3]);
%! [lo, hi] = valspan ([3; 1; 2]);
%! assert ([lo, hi], [1, 3]);
%! [lo, hi] = valspan ([3 1; NaN 2]);
%! assert ([lo, hi], [1, 3]);
%!test
%! ## Equal values: the first met in column order wins, which shows in the
%! ## sign of a zero result.
%! [lo, hi] = valspan ([0 -0]);
%! assert (1 ./ [lo, hi], [Inf, Inf]);
%! [lo, hi] = valspan ([-0 0]);
%! assert (1 ./ [lo, hi], [-Inf, -Inf]);
%! [lo, hi] = valspan ([1 0; -0 2]);
%! assert (1 ./ lo, -Inf);
%! assert (hi, 2);
%!test
%! ## NaN is skipped, unless it comes first; infinities are ordinary values.
%! [lo, hi] = valspan ([NaN 1 2]);
%! assert (isnan (lo) && isnan (hi));
%! [lo, hi] = valspan ([1 NaN 0]);
%! assert ([lo, hi], [0, 1]);
%! [lo, hi] = valspan ([-Inf 5 Inf]);
%! assert ([lo, hi], [-Inf, Inf]);
%!test
%! ## Any shape, read in storage order; the result is an element, unchanged.
%! x = reshape ([7, -2.5, 1e300, pi, -1e-310, 4, 0, 8], 2, 2, 2);
%! [lo, hi] = valspan (x);
%! assert ([lo, hi], [-2.5, 1e300]);
%! x = rand (300, 301) - 0.5;
%! [lo, hi] = valspan (x);
%! assert ([lo, hi], [min(x(:)), max(x(:))]);
%! assert (valspan (x), min (x(:)));
%!test
%! [lo, hi] = valspan (zeros (0, 3));
%! assert (size (lo), [0, 0]);
%! assert (size (hi), [0, 0]);
%!error <^valspan: requires 1 argument\.$> valspan ()
%!error <^valspan: requires 1 argument\.$> valspan (1, 2)
%!error <^valspan: MTX arg must be a real non-sparse matrix\.$> valspan ([1 2i])
%!error <^valspan: MTX arg must be a real non-sparse matrix\.$> valspan (sparse ([1 2]))
%!error <^valspan: MTX arg must be a real non-sparse matrix\.$> valspan (single ([1 2]))
%!error <^valspan: MTX arg must be a real non-sparse matrix\.$> valspan (int32 ([1 2]))
%!error <^valspan: MTX arg must be a real non-sparse matrix\.$> valspan ('ab')
