%ZUDIR  Histogram on equally spaced bins fitted to the data.
%   COUNTS = ZUDIR(MTX) counts the elements of MTX into 101 bins whose grid
%   passes through the mean of MTX and covers its minimum and maximum.
%   COUNTS = ZUDIR(MTX, NBINS_OR_BINSIZE) uses NBINS_OR_BINSIZE bins (rounded,
%   halves up) when it is zero or positive, and bins of width
%   -NBINS_OR_BINSIZE when it is negative.
%   [COUNTS, CENTRES] = ZUDIR(MTX, NBINS_OR_BINSIZE, BIN_CENTER) makes the grid
%   pass through BIN_CENTER instead of the mean, and also returns the bin
%   centres.
%
%   Inputs
%     MTX               real, full, double matrix (read in column order).
%     NBINS_OR_BINSIZE  real double scalar; default 101 bins.
%     BIN_CENTER        real double scalar; default the mean of MTX.
%
%   Outputs
%     COUNTS   1 x nbins counts (whole numbers as doubles).
%     CENTRES  1 x nbins bin centres (first centre plus a running sum of the
%              width).
%
%   An element x goes into bin floor-toward-zero((x - f)/w + 0.5), f being
%   the first centre and w the width, so an element on a border counts in
%   the upper bin. Each element outside every bin prints one console line
%   "ZUDIR warning: value ... outside of range [...]" and is not counted.
%   At most 20000 bins.
%
%   Beyond the usual inputs
%     - NaN and infinite elements take no part in fitting the grid and are
%       reported on the warning line, not counted.
%     - All elements equal with a bin count: the width becomes 1, e.g.
%       zudir([5 5 5], 4) gives [3 0 0 0] with centres [5 6 7 8].
%     - A centre at or just below the maximum with a bin count: the centre is
%       taken as the last bin's centre, so the bins still cover the data.
%     - Bin counts beyond 32 bits, +Inf bins, or with a bin width a centre
%       more widths away from the data than a double can count, fail the
%       bin limit (the count printed is then 2147483647).
%     - A grid far from the data is fitted as long as the values the grid is
%       computed from stay in the double range: with a bin width, the span
%       of the data and the centre's distance to the maximum are never
%       formed, e.g. [n, c] = zudir([0 1e308], -1e307, -1e308) gives 11 bins,
%       n = [1 0 0 0 0 0 0 0 0 0 1], c = [0 1e307 2e307 ... 9.999999999999998e307].
%
%   Errors, in the order they are checked
%     "requires at least 1 argument."
%     "MTX arg must be a real non-sparse matrix."
%     "BIN_CENTER arg must be a real scalar."   (class)
%     "BIN_CENTER must be a real scalar."       (not one element)
%     "NBINS_OR_BINSIZE arg must be a real scalar."   (class)
%     "NBINS_OR_BINSIZE must be a real scalar."       (not one element)
%     "NBINS must be greater than zero."
%     "Number of histo bins has exceeded maximum"  after the console line
%         "nbins: N,  MAXBINS: 20000"   (here for a bin count; for a bin
%         width once the grid is fitted)
%     "MTX arg must not be empty."
%     "MTX arg must have fewer than 2^31 elements."
%     "MTX arg has no finite element."
%     "BIN_CENTER must be finite."
%     "NBINS_OR_BINSIZE must not be NaN."
%     "BINSIZE must be finite."
%     "Cannot fit the bin grid: values out of range."   (a value the grid
%         is computed from leaves the double range)
%     "Error allocating result matrix"
%   The third input is checked before the second; the checks of inputs
%   outside the usual ones (from "MTX arg must not be empty." on) come after
%   every check of the usual ones.
%
%   Example
%     [n, c] = zudir([1 2 3 4], -1)   % n = [0 1 1 1 1], c = [0.5 1.5 ... 4.5]
%
%   See also VALSPAN, LUTWARP, HISTC.
%
%   mextoolbox @MEXTOOLBOX_VERSION@

% Tests, run in GNU Octave by `test zudir` (and by `pkg test mextoolbox`).
%!test
%! [n, c] = zudir ([1 2 3], -1);
%! assert (n, [1 1 1]);
%! assert (c, [1 2 3]);
%!test
%! ## The grid passes through the mean 2.5; the minimum 1 lies on the border
%! ## of the first two bins and counts in the upper one.
%! [n, c] = zudir ([1 2 3 4], -1);
%! assert (n, [0 1 1 1 1]);
%! assert (c, [0.5 1.5 2.5 3.5 4.5]);
%!test
%! [n, c] = zudir ([0 10], -1, 0.25);
%! assert (n, [1 0 0 0 0 0 0 0 0 0 1]);
%! assert (c, 0.25:10.25);
%!test
%! ## Ten bins through 0: the width is widened so the bins reach 10.
%! [n, c] = zudir ([0 10], 10, 0);
%! assert (n, [1 0 0 0 0 0 0 0 0 1]);
%! assert (c, (0:9) * 10 / 9.49999, 1e-12);
%!test
%! ## Default: 101 bins; a matrix counts as its elements in column order.
%! x = magic (6);
%! [n, c] = zudir (x);
%! assert (size (n), [1 101]);
%! assert (size (c), [1 101]);
%! assert (sum (n), 36);
%! assert (zudir (x, 7), zudir (x(:)', 7));
%!test
%! ## An element outside every bin prints a line and is not counted.
%! text = evalc ('n = zudir ([0 10], 10, 100);');
%! assert (sum (n), 1);
%! assert (n(1), 1);
%! assert (strncmp (text, 'ZUDIR warning: value 10.000000 outside of range [', 48));
%! assert (sum (text == "\n"), 1);
%!test
%! text = evalc ('try, zudir ([0 1], 20001); catch err, end');
%! assert (text, "nbins: 20001,  MAXBINS: 20000\n");
%! assert (err.message, 'zudir: Number of histo bins has exceeded maximum');
%! assert (numel (zudir ([0 1], 20000)), 20000);
%!error <^zudir: requires at least 1 argument\.$> zudir ()
%!error <^zudir: MTX arg must be a real non-sparse matrix\.$> zudir (int32 ([1 2]))
%!error <^zudir: NBINS must be greater than zero\.$> zudir ([0 1], 0.4)
%!error <^zudir: NBINS_OR_BINSIZE must be a real scalar\.$> zudir ([0 1], [1 2])
%!error <^zudir: BIN_CENTER must be a real scalar\.$> zudir ([0 1], 10, [1 2])
%!error <^zudir: BIN_CENTER arg must be a real scalar\.$> zudir ([0 1], 'x', single (0))
