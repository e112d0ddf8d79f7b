%CENTROIDPASS  One k-means iteration over the columns of a matrix.
%   [CXNEW, SSD] = CENTROIDPASS(X, CX) gives every column (point) of X to its
%   nearest centre, a column of CX, by squared Euclidean distance, then makes
%   each new centre the mean of the points given to it. SSD is the total of
%   the points' squared distances to the centres of CX they were given to.
%   Exactly two inputs and two outputs.
%
%   Inputs
%     X     d x n real double matrix, one point per column.
%     CX    d x k real double matrix, one centre per column, same d as X.
%
%   Outputs
%     CXNEW  d x k new centres. A centre that got no point becomes the zero
%            vector (not its old value).
%     SSD    1 x 1 sum of squared distances, measured against CX.
%
%   Rules
%     - Each distance is summed over the rows in order, in double precision;
%       ties go to the centre with the lowest index.
%     - A point whose every distance is NaN, or not below the largest finite
%       double (1.7976931348623157e308, overflow included), goes to centre 1
%       and adds exactly 1.7976931348623157e308 to SSD.
%     - n = 0 gives zero centres and SSD = 0; d = 0 gives a 0 x k CXNEW. Either
%       way no working memory is taken, so zeros(0, 3) with zeros(0, 2^31-1)
%       gives its empty 0 x 2147483647 result at once.
%
%   Speed
%     With enough rows and centres (d >= 5, k >= 24, d*k >= 512, n >= 256) a
%     fast single-precision pass bounds every distance, with a rigorous
%     bound on its rounding and on that of the exact sums, and only the
%     centres that could be nearest (ties included) get the exact distance:
%     about 3 times faster at d = 128, k = 256 and 1.6 times on the demo's
%     superpixels (d = 5, k = 384), with the same bits. Points with NaN, Inf
%     or magnitudes beyond the bound's range take the exact path.
%
%   Errors, in the order checked
%     "two input arguments expected."
%     "two output arguments expected."
%     "input 1 (X) must be a real double matrix"          (also 3-D arrays)
%     "input 2 (CX) must be a real double matrix compatible with input 1 (X)"
%     "input 1 (X) must be a full matrix, not sparse"
%     "input 2 (CX) must be a full matrix, not sparse"
%     "input 1 (X) must have fewer than 2^31 rows"
%     "input 1 (X) must have fewer than 2^31 columns"
%     "input 1 (X) must have fewer than 2^31 elements"
%     "input 2 (CX) must have fewer than 2^31 columns"
%     "input 2 (CX) must have fewer than 2^31 elements"
%     "input 2 (CX) must have at least one column when input 1 (X) has columns"
%     "Error allocating result matrix", "Error allocating working memory"
%   The rows and columns messages name a dimension that 32-bit counts
%   cannot hold, even in an array with no elements (zeros(2^31, 0)).
%
%   Example
%     [c, ssd] = centroidpass([1 2 9 10], [0 10])   % c = [1.5 9.5], ssd = 6
%
%   See also ZONEFUSE.
%
%   mextoolbox @MEXTOOLBOX_VERSION@

% Tests, run in GNU Octave by `test centroidpass` (and by `pkg test mextoolbox`).
%!test
%! [c, ssd] = centroidpass ([1 2 9 10], [0 10]);
%! assert (c, [1.5 9.5]);
%! assert (ssd, 6);
%!test
%! ## Points in two dimensions, one per column; SSD against the old centres.
%! x = [0 0 10 10 4; 0 1 0 1 9];
%! [c, ssd] = centroidpass (x, [0 10 5; 0 0 10]);
%! assert (c, [0 10 4; 0.5 0.5 9]);
%! assert (ssd, 0 + 1 + 0 + 1 + 2);
%!test
%! ## A tie goes to the lower index; a centre with no point becomes zero.
%! [c, ssd] = centroidpass (5, [4 6]);
%! assert (c, [5 0]);
%! assert (ssd, 1);
%! [c, ssd] = centroidpass ([1 2], [0 100]);
%! assert (c, [1.5 0]);
%! assert (ssd, 5);
%!test
%! ## No finite distance: centre 1, and the largest double added to SSD.
%! [c, ssd] = centroidpass (NaN, [1 2]);
%! assert (c, [NaN 0]);
%! assert (ssd, realmax);
%! [c, ssd] = centroidpass (1e200, [0 3]);
%! assert (c, [1e200 0]);
%! assert (ssd, realmax);
%!test
%! ## Against a plain k-means step on random data.
%! x = rand (3, 500);
%! cx = x(:, 1:7);
%! [c, ssd] = centroidpass (x, cx);
%! d = zeros (7, 500);
%! for k = 1:7
%!   d(k, :) = sum ((x - cx(:, k)) .^ 2, 1);
%! end
%! [dmin, idx] = min (d, [], 1);
%! assert (ssd, sum (dmin), 1e-12 * sum (dmin));
%! for k = 1:7
%!   assert (c(:, k), mean (x(:, idx == k), 2), 1e-12);
%! end
%!test
%! [c, ssd] = centroidpass (zeros (2, 0), ones (2, 3));
%! assert (c, zeros (2, 3));
%! assert (ssd, 0);
%!error <^centroidpass: two input arguments expected\.$> [c, s] = centroidpass ([1 2])
%!error <^centroidpass: two input arguments expected\.$> c = centroidpass ([1 2], [0 1], 3)
%!error <^centroidpass: two output arguments expected\.$> c = centroidpass ([1 2], [0 1])
%!error <^centroidpass: input 1 \(X\) must be a real double matrix$> [c, s] = centroidpass (single ([1 2]), [0 1])
%!error <^centroidpass: input 2 \(CX\) must be a real double matrix compatible with input 1 \(X\)$> [c, s] = centroidpass ([1 2], [0 1; 0 1])
%!error <^centroidpass: input 1 \(X\) must be a full matrix, not sparse$> [c, s] = centroidpass (sparse ([1 2]), [0 1])
