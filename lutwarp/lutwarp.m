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
