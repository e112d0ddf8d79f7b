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
