%ZONEFUSE  Merge a region adjacency graph into coarser segmentations.
%   LABELS = ZONEFUSE(PAIRS, SIMILARITY, NUMSUPERPIXEL, SCALES, SIZES) merges
%   the regions (superpixels) of an over-segmentation, once per scale value:
%   edges are visited from the most to the least similar pair, and an edge
%   joins the two segments it touches when its dissimilarity 1 - SIMILARITY
%   is no larger than the threshold of both (the largest dissimilarity that
%   built the segment plus SCALE / segment size, in single precision). A
%   sweep then joins every segment smaller than 300 to a neighbour, one pass
%   over the edges in the same order.
%
%   Inputs
%     PAIRS          nadj x 2, one-based region numbers of adjacent regions.
%     SIMILARITY     nadj rows (first column used), similarity of each pair.
%     NUMSUPERPIXEL  R, the number of regions (whole, 0 <= R < 2^31).
%     SCALES         any shape; one segmentation per value, column order.
%     SIZES          at least R values: the size of each region (pixels),
%                    truncated toward zero to a 32-bit integer. Negative and
%                    fractional sizes are taken so (-0.5 counts as 0); a
%                    segment's size is the sum of its regions' sizes.
%
%   Output
%     LABELS   R x numel(SCALES). Column k holds, for every region, the
%              zero-based index of one region of its segment at SCALES(k)
%              (the root of its set); labels are not renumbered.
%
%   Equal dissimilarities keep their input order, so labels are the same on
%   every build. Segment sizes are summed in 64 bits, so sizes may add up to
%   more than 2^31 - 1: where a 32-bit sum would overflow (and wrap to a
%   wrong, often negative size), the true size is used. The Linux build
%   prints three diagnostic lines: "nadj: ...", "m: ..., n: ..." and
%   "numSuperpixel: ..., numSegmentation: ...".
%
%   Errors (every input is checked before anything is allocated or printed)
%     "Error in merging adjacent regions: invalid input"
%         PAIRS without 2 columns, or SIMILARITY with other than nadj rows;
%         once both are given, this check comes first, whatever else is
%         wrong.
%     "Error in merging adjacent regions: <what is wrong>" for the rest, in
%     this order: fewer than five inputs; an input that is not a real, full
%     double array; PAIRS with 2^31 rows or more; SIMILARITY without
%     columns; NUMSUPERPIXEL not a whole scalar in 0..2^31-1; SCALES with
%     2^31 rows, columns or elements or more; LABELS of 2^31 elements or
%     more; SIZES with fewer than R values, or a size that is NaN, infinite
%     or outside -2^31..2^31-1 once truncated; region numbers not whole or
%     outside 1..NUMSUPERPIXEL; NaN similarities. Also: out of memory.
%
%   Example
%     labels = zonefuse([1 2; 2 3], [0.9; 0.2], 3, [0 1000], [400 400 500])
%     % labels = [0 1; 1 1; 2 1]
%
%   See also CENTROIDPASS.
%
%   mextoolbox @MEXTOOLBOX_VERSION@

% Tests, run in GNU Octave by `test zonefuse` (and by `pkg test mextoolbox`).
%!test
%! text = evalc ('labels = zonefuse ([1 2; 2 3], [0.9; 0.2], 3, [0 1000], [400 400 500]);');
%! assert (labels, [0 1; 1 1; 2 1]);
%! ## The diagnostic lines of the Linux builds, or nothing.
%! if (! isempty (text))
%!   assert (text, "nadj: 2\nm: 1, n: 2\nnumSuperpixel: 3.0, numSegmentation: 2\n");
%! end
%!test
%! ## The sweep joins sets smaller than 300 to a neighbour, in one pass.
%! evalc ('a = zonefuse ([1 2; 2 3], [0.9; 0.2], 3, 0, [400 100 500]);');
%! evalc ('b = zonefuse ([1 2; 2 3], [0.9; 0.2], 3, 0, [100 100 500]);');
%! evalc ('c = zonefuse ([1 2], 0.5, 2, [0 1e6], [100 100]);');
%! assert ([a, b], [1 1; 1 1; 2 1]);
%! assert (c, [1 1; 1 1]);
%!test
%! ## One column per scale value, in column order; no pairs: every region
%! ## is its own segment.
%! evalc ('labels = zonefuse (zeros (0, 2), zeros (0, 1), 4, [0 1; 2 3], [300 300 300 300]);');
%! assert (labels, repmat ((0:3)', 1, 4));
%! evalc ('labels = zonefuse ([1 2], 0.5, 2, [], [400 400]);');
%! assert (size (labels), [2 0]);
%!test
%! ## Every label names a region of its own segment (a root labels itself),
%! ## and each segment is connected through the pairs inside it. With every
%! ## dissimilarity below SCALE / total size, all regions merge.
%! n = 60;
%! pairs = [(1:n-1)', (2:n)'; (1:n-10)', (11:n)'];
%! sim = rand (rows (pairs), 1);
%! evalc ('labels = zonefuse (pairs, sim, n, [10 1e5], 300 * ones (1, n));');
%! for s = 1:2
%!   lab = labels(:, s);
%!   roots = unique (lab);
%!   assert (lab(roots + 1), roots);
%!   inside = pairs(lab(pairs(:, 1)) == lab(pairs(:, 2)), :);
%!   reach = (1:n)';
%!   do
%!     old = reach;
%!     m = min (reach(inside(:, 1)), reach(inside(:, 2)));
%!     reach = min (reach, accumarray (inside(:), [m; m], [n 1], @min, Inf));
%!   until (isequal (reach, old))
%!   assert (numel (unique (reach)), numel (roots));
%! end
%! assert (numel (unique (labels(:, 1))) > 1);
%! assert (numel (unique (labels(:, 2))), 1);
%!error <^zonefuse: Error in merging adjacent regions: invalid input$> zonefuse ([1 2 3], 0.5, 3, 0, [400 400 400])
%!error <^zonefuse: Error in merging adjacent regions: invalid input$> zonefuse ([1 2; 2 3], [0.5; 0.5; 0.5], 3, 0, [400 400 400])
%!error <^zonefuse: Error in merging adjacent regions: five inputs are required$> zonefuse ([1 2], 0.5, 2, 0)
%!error <^zonefuse: Error in merging adjacent regions: pairs must hold whole region numbers from 1 to numSuperpixel$> zonefuse ([1 4], 0.5, 3, 0, [400 400 400])
%!error <^zonefuse: Error in merging adjacent regions: similarity must not be NaN$> zonefuse ([1 2], NaN, 2, 0, [400 400])
