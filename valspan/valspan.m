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
