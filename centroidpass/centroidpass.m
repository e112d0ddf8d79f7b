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
%     - n = 0 gives zero centres and SSD = 0; d = 0 gives a 0 x k CXNEW.
%
%   Errors
%     "two input arguments expected."
%     "two output arguments expected."
%     "input 1 (X) must be a real double matrix"          (also 3-D arrays)
%     "input 2 (CX) must be a real double matrix compatible with input 1 (X)"
%     "input 1 (X) must be a full matrix, not sparse"
%     "input 2 (CX) must be a full matrix, not sparse"
%     "input 1 (X) must have fewer than 2^31 elements"
%     "input 2 (CX) must have fewer than 2^31 elements"
%     "input 2 (CX) must have at least one column when input 1 (X) has columns"
%     "Error allocating result matrix", "Error allocating working memory"
%
%   Example
%     [c, ssd] = centroidpass([1 2 9 10], [0 10])   % c = [1.5 9.5], ssd = 6
%
%   See also ZONEFUSE.
