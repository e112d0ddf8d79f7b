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
